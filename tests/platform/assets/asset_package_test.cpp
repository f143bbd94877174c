/*
 * Builds small packages in memory, opens them and checks what the loaders return, what outlives
 * unload() and how broken archives fail. mixedPackage supplies the common archive, which tests
 * open whole, cut in half or with one bit flipped; rawZip goes round PackageWriter to make entries
 * that the writer would refuse. Bad archives must fail on opening, while damaged entry data must
 * let the package open and fail only when that entry is read. Both sets run from tables of cases,
 * with the failing file or entry named in the message. The last test holds the streaming writer to
 * the in-memory writer's output, byte for byte.
 */
#include "platform/assets/asset_package.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>

#include "platform/assets/package_file_writer.h"
#include "platform/assets/scrambled_package.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "support/test_support.h"

namespace velmo {
namespace {

// Reads the whole file unchanged. The stream is not checked, so a sample file that cannot be
// opened gives an empty vector and the trouble shows up in the caller.
std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A package with one entry of each kind, from real files.
std::vector<uint8_t> mixedPackage() {
    PackageWriter writer;
    writer.setName("Mixed");
    EXPECT_TRUE(writer.add("Config.txt", std::string_view("a,b")));
    // Holds 0 and 255 so that the comparison after loading would catch a loader that stops at a
    // zero byte or treats the content as text.
    EXPECT_TRUE(writer.add("Assets/Models/Mixed/Data/a.bytes", std::vector<uint8_t>{0, 1, 2, 255}));
    EXPECT_TRUE(writer.add("BGImage.png", fileBytes(test::dataDir() / "gltf/Duck_separate/DuckCM.png")));
    EXPECT_TRUE(writer.add("Mixed.mp3", fileBytes(test::dataDir() / "sounds/select_006.mp3")));
    // The upper-case extension is deliberate input: the kind must come out as a sound clip
    // whatever the case of the letters.
    EXPECT_TRUE(writer.add("click.WAV", fileBytes(test::dataDir() / "sounds/click_002.wav")));
    EXPECT_TRUE(writer.add("Mixed.objt", std::string_view(R"({"name": "Mixed", "children": [{"name": "child"}]})")));
    auto bytes = writer.finish();
    EXPECT_TRUE(bytes) << bytes.message();
    return bytes.value();
}

TEST(AssetPackage, EntriesHaveKindsByExtensionAndTheStoredName) {
    auto package = AssetPackage::openMemory(mixedPackage(), "mixed.asset");
    ASSERT_TRUE(package) << package.message();
    AssetPackage& p = *package.value();
    EXPECT_EQ(p.name(), "Mixed");
    // Six entries were added, so the name given to setName does not appear as one of them.
    ASSERT_EQ(p.entries().size(), 6u);
    EXPECT_EQ(p.find("Config.txt")->kind, AssetKind::text);
    EXPECT_EQ(p.find("BGImage.png")->kind, AssetKind::picture);
    EXPECT_EQ(p.find("Mixed.mp3")->kind, AssetKind::soundClip);
    EXPECT_EQ(p.find("click.WAV")->kind, AssetKind::soundClip);
    EXPECT_EQ(p.find("Mixed.objt")->kind, AssetKind::objectTemplate);

    EXPECT_EQ(p.textAsset("Config.txt")->text(), "a,b");
    EXPECT_EQ(p.textAsset("Assets/Models/Mixed/Data/a.bytes")->bytes, (std::vector<uint8_t>{0, 1, 2, 255}));
    auto picture = p.picture("BGImage.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->info.format, PictureFormat::png);
    EXPECT_GT(picture->info.width, 0u);
    EXPECT_EQ(p.soundClip("Mixed.mp3")->format, SoundFormat::mp3);
    EXPECT_EQ(p.soundClip("click.WAV")->format, SoundFormat::wav);
    Ref<SceneObject> root = p.objectTemplate("Mixed.objt");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name(), "Mixed");
    EXPECT_EQ(root->child(0)->name(), "child");
    // The second request must give the same object as the first, not a second template built from
    // the same text.
    EXPECT_EQ(p.objectTemplate("Mixed.objt"), root) << "a template is read once";
}

// The kind given by the extension decides which loader serves an entry, not its content:
// Mixed.objt holds plain JSON text, yet textAsset does not return it. Absent names and wrong kinds
// both give an empty result.
TEST(AssetPackage, MissingNamesAndOtherKindsAreAbsent) {
    LogCapture log;
    auto package = AssetPackage::openMemory(mixedPackage(), "mixed.asset");
    ASSERT_TRUE(package);
    AssetPackage& p = *package.value();
    EXPECT_FALSE(p.textAsset("Nope.txt"));
    EXPECT_FALSE(p.objectTemplate("Nope.objt"));
    EXPECT_FALSE(p.picture("Mixed.mp3")) << "a sound is not a picture";
    EXPECT_FALSE(p.objectTemplate("Config.txt"));
    EXPECT_FALSE(p.soundClip("BGImage.png"));
    EXPECT_FALSE(p.textAsset("Mixed.objt"));
}

// Holds package contents in four ways to tell their lifetimes apart: a Ref to a template, a shared
// picture, a weak pointer to a clip, and a live copy of the template.
TEST(AssetPackage, UnloadReleasesTemplatesButSharedContentsLiveOn) {
    auto package = AssetPackage::openMemory(mixedPackage(), "mixed.asset");
    ASSERT_TRUE(package);
    auto p = package.value();
    Ref<SceneObject> root = p->objectTemplate("Mixed.objt");
    std::shared_ptr<const Picture> picture = p->picture("BGImage.png");
    // The shared pointer returned here dies at the end of the statement, so expiry after unload()
    // shows that the package itself let the clip go.
    std::weak_ptr<const SoundClipData> clip = p->soundClip("Mixed.mp3");
    ManualClock clock;
    Scene live(SceneRole::live, clock);
    SceneObject& copy = live.instantiate(*root);

    p->unload();
    EXPECT_FALSE(p->loaded());
    EXPECT_FALSE(root) << "templates go with the package";
    EXPECT_TRUE(clip.expired()) << "nobody else held the clip";
    EXPECT_FALSE(picture->encoded.empty()) << "a holder keeps its picture";
    EXPECT_EQ(copy.name(), "Mixed");
    // Steps the live scene once the template is gone, so the copy must manage without it.
    live.step(0.1);
    EXPECT_FALSE(p->textAsset("Config.txt"));
    p->unload();  // twice is harmless
}

TEST(AssetPackage, OpensFromAFileAndAsAnAwaitedRequest) {
    test::TempDir dir;
    const auto bytes = mixedPackage();
    // The temporary stream closes at the end of this statement, so the file is complete before
    // anything opens it.
    std::ofstream(dir.file("m.asset"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    // A component whose routine awaits the package and notes the frame in which it continued. The
    // -1 would remain if it never did. The path is a member, so it is still there when the routine
    // resumes.
    struct Loader : CopyableComponent<Loader> {
        std::string path;
        std::shared_ptr<AssetPackage> package;
        int64_t resumedFrame = -1;
        Routine load() {
            auto opened = co_await AssetPackage::openFileAsync(path);
            resumedFrame = scene().time().frameCount;
            if (opened) package = opened.value();
        }
    };
    ManualClock clock;
    Scene scene(SceneRole::live, clock);
    auto& loader = scene.createObject("loader").addComponent<Loader>();
    loader.path = dir.file("m.asset");
    loader.startRoutine(loader.load());
    // Starting the routine takes it only as far as the co_await. The single step below then
    // resumes it, which is why the frame noted is 1.
    EXPECT_FALSE(loader.package) << "the routine resumes on a later frame";
    scene.step(0.1);
    ASSERT_TRUE(loader.package);
    EXPECT_EQ(loader.resumedFrame, 1);
    EXPECT_EQ(loader.package->name(), "Mixed");
}

TEST(AssetPackage, SharedBytesAreInPlaceForStoredEntriesAndOutliveUnload) {
    auto package = AssetPackage::openMemory(mixedPackage(), "mixed.asset");
    ASSERT_TRUE(package);
    auto p = package.value();
    // shareBytes and readBytes must agree for stored and deflated entries alike; the archive holds
    // both kinds, as checked after the loop.
    for (const EntryInfo& entry : p->entries()) {
        auto shared = p->shareBytes(entry.name);
        ASSERT_TRUE(shared) << shared.message();
        auto copied = p->readBytes(entry.name);
        ASSERT_TRUE(copied);
        EXPECT_TRUE(std::equal(shared->bytes.begin(), shared->bytes.end(), copied->begin(), copied->end())) << entry.name;
    }
    EXPECT_TRUE(p->find("BGImage.png")->stored) << "pictures are stored";
    EXPECT_FALSE(p->find("Config.txt")->stored) << "text is deflated";
    SharedBytes picture = p->shareBytes("BGImage.png").value();
    // A copy in its own memory, taken before the package goes, so that the last comparison does
    // not check the shared bytes against themselves.
    const std::vector<uint8_t> expected(picture.bytes.begin(), picture.bytes.end());
    // The package is unloaded, then the Result and p give up their pointers, leaving the
    // SharedBytes as the test's only hold on the data.
    p->unload();
    package = Error{};
    p.reset();
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), picture.bytes.begin(), picture.bytes.end())) << "the owner keeps the bytes";
}

// --- bad archives ------------------------------------------------------------------------

// An archive written by libzip directly, so names the writer refuses can be made.
std::vector<uint8_t> rawZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    // libzip writes to a path here, so the archive goes through a temporary folder and is read
    // back as bytes.
    test::TempDir dir;
    const std::string path = dir.file("raw.zip");
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, content] : entries) {
        // The final 0 tells libzip not to free the buffer. It does not copy it either: the data is
        // read during zip_close, so the entries must stay alive until then, as the caller's
        // argument does.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    // This call writes the file; reading it any earlier would find no archive.
    zip_close(archive);
    return fileBytes(path);
}

// bytes is a function so that an archive is built when its test runs, not while the table is
// initialised. name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores. reason is a piece of the expected message.
struct BadArchiveCase {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
    const char* reason;
};

// GoogleTest finds this by argument type and prints the name for a failing case instead of the
// struct's raw bytes.
void PrintTo(const BadArchiveCase& c, std::ostream* out) { *out << c.name; }

class BadArchives : public testing::TestWithParam<BadArchiveCase> {};

TEST_P(BadArchives, FailWithTheFileAndTheReason) {
    PackageLimits limits;
    // 1 << 20 is 1048576, the number quoted in the ZipBomb case's message. That case unpacks to 3
    // << 20, or 3145728 bytes, though its run of one letter compresses to very little.
    limits.maxTotalUncompressed = 1 << 20;
    auto opened = AssetPackage::openMemory(GetParam().bytes(), "bad.asset", limits);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.message().find("bad.asset"), std::string::npos) << opened.message();
    EXPECT_NE(opened.message().find(GetParam().reason), std::string::npos) << opened.message();
}

// A zip's directory is found from a record at its end, so the halved archive has lost it and is no
// package at all. DotDotInside begins with an ordinary folder, but one step down and two up still
// end above the root. Backslash covers the same climb with the other separator.
const BadArchiveCase badArchives[] = {
    {"Empty", [] { return std::vector<uint8_t>{}; }, "not a package"},
    {"NotAZip", [] { return std::vector<uint8_t>(2000, 'x'); }, "not a package"},
    {"Truncated", [] { auto b = mixedPackage(); b.resize(b.size() / 2); return b; }, "not a package"},
    {"DotDot", [] { return rawZip({{"../evil.txt", "x"}}); }, "unsafe entry name"},
    {"DotDotInside", [] { return rawZip({{"a/../../evil.txt", "x"}}); }, "unsafe entry name"},
    {"Absolute", [] { return rawZip({{"/etc/evil", "x"}}); }, "unsafe entry name"},
    {"Backslash", [] { return rawZip({{"a\\..\\evil", "x"}}); }, "unsafe entry name"},
    {"ZipBomb", [] { return rawZip({{"big.txt", std::string(3 << 20, 'a')}}); }, "more than 1048576 bytes"},
};
INSTANTIATE_TEST_SUITE_P(Cases, BadArchives, testing::ValuesIn(badArchives),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(AssetPackage, CorruptEntryDataIsAnErrorNotCrash) {
    std::string text(5000, 'q');
    // 7919 leaves 15 when divided by 26, so the text runs a, p, e, t and so on, and repeats after
    // 26 letters. That repetition lets it shrink under deflate.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7919) % 26);
    auto bytes = rawZip({{"note.txt", text}});
    // Flip bytes in the middle of the deflated data (after the 30-byte local header + name).
    for (size_t i = 60; i < 80; ++i) bytes[i] ^= 0x5A;
    auto opened = AssetPackage::openMemory(bytes, "corrupt.asset");
    ASSERT_TRUE(opened) << "the directory is intact";
    // Opening reads no entry data, so the damage comes to light only here, and the message has to
    // name the entry.
    auto read = opened.value()->readBytes("note.txt");
    ASSERT_FALSE(read);
    EXPECT_NE(read.message().find("note.txt"), std::string::npos) << read.message();
}

// --- the CRC check ---------------------------------------------------------------------

// The central directory record of `name` (its offset in the archive).
size_t centralRecord(const std::vector<uint8_t>& archive, const std::string& name) {
    // The record that ends a zip takes at least 22 bytes, so the search works backwards from
    // there; an archive shorter than that would wrap the unsigned offset. The test comes before
    // the decrement, so offset 0 is still tried and the body never sees a wrapped value.
    for (size_t at = archive.size() - 22; at-- > 0;) {
        // A central record starts with these four signature bytes, has the low byte of the name's
        // length at 28 and the name itself at 46. Comparing the length as well keeps a search for
        // "a.txt" from stopping at "a.txt.bak". One byte of length is enough for names under 256
        // bytes.
        if (archive[at] == 0x50 && archive[at + 1] == 0x4b && archive[at + 2] == 1 && archive[at + 3] == 2 &&
            std::equal(name.begin(), name.end(), archive.begin() + static_cast<std::ptrdiff_t>(at + 46)) &&
            archive[at + 28] == name.size()) {
            return at;
        }
    }
    ADD_FAILURE() << "no record for " << name;
    return 0;
}

// One entry and the loader to try on it. load returns a plain Status so that loaders with
// different result types fit in one table.
struct DamageCase {
    const char* entry;
    bool stored;  // damaged data in place (stored) or a wrong declared CRC (deflated)
    std::function<Status(AssetPackage&)> load;
};
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.entry; }

class DamagedEntries : public testing::TestWithParam<DamageCase> {};

// Every loader reads through the CRC check: one changed byte of a stored entry, or a
// deflated entry whose declared CRC is wrong, fails with the entry's name.
TEST_P(DamagedEntries, FailTheCrcCheckInEveryLoader) {
    const DamageCase& c = GetParam();
    std::vector<uint8_t> bytes = mixedPackage();
    {
        // Loading from the undamaged bytes first shows that the later failure comes from the
        // flipped bit alone. The opened package also tells where the entry's data lies.
        auto intact = AssetPackage::openMemory(bytes, "intact.asset");
        ASSERT_TRUE(intact);
        ASSERT_TRUE(c.load(*intact.value())) << "loads while intact";
        const EntryInfo* entry = intact.value()->find(c.entry);
        ASSERT_EQ(entry->stored, c.stored);
        if (c.stored) {
            bytes[entry->dataOffset + entry->size / 2] ^= 0x01;  // deep inside: no header check sees it
        } else {
            // Offset 16 of a central record is the lowest byte of the declared CRC-32. The
            // deflated data stays intact and still unpacks, so only the comparison of checksums
            // can fail.
            bytes[centralRecord(bytes, c.entry) + 16] ^= 0x01;
        }
    }
    auto package = AssetPackage::openMemory(bytes, "damaged.asset");
    ASSERT_TRUE(package) << "the directory is intact";
    const Status status = c.load(*package.value());
    ASSERT_FALSE(status);
    EXPECT_NE(status.message().find(c.entry), std::string::npos) << status.message();
    EXPECT_NE(status.message().find("CRC mismatch"), std::string::npos) << status.message();
    // Asked after the loader has already failed: the failed check must not count as done, and both
    // ways to the raw bytes must refuse as well.
    EXPECT_FALSE(package.value()->shareBytes(c.entry));
    EXPECT_FALSE(package.value()->readBytes(c.entry));
}

// Keeps a Result's error and drops its value; an empty Status means success.
template <class R>
Status statusOf(const R& result) {
    if (result) return {};
    return result.error();
}

// Two stored entries and two deflated ones, each through the loader for its kind. The stored flag
// must match what the writer does with that kind, which the test asserts before it picks the byte
// to damage.
const DamageCase damageCases[] = {
    {"BGImage.png", true, [](AssetPackage& p) { return statusOf(p.loadPicture("BGImage.png")); }},
    {"Mixed.mp3", true, [](AssetPackage& p) { return statusOf(p.loadSoundClip("Mixed.mp3")); }},
    {"Config.txt", false, [](AssetPackage& p) { return statusOf(p.loadTextAsset("Config.txt")); }},
    {"Mixed.objt", false, [](AssetPackage& p) { return statusOf(p.loadObjectTemplate("Mixed.objt")); }},
};
// Named by index because the entry names contain dots, which GoogleTest does not accept in a test
// name.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedEntries, testing::ValuesIn(damageCases),
                         [](const auto& c) { return std::to_string(c.index); });

TEST(AssetPackage, StoredGlbIsCheckedAndParsedInPlace) {
    PackageWriter writer;
    ASSERT_TRUE(writer.add("Box.glb", fileBytes(test::dataDir() / "gltf/Box.glb")));
    std::vector<uint8_t> bytes = writer.finish().value();
    auto intact = AssetPackage::openMemory(bytes, "box.asset");
    ASSERT_TRUE(intact);
    ASSERT_TRUE(intact.value()->gltfModel("Box.glb"));
    const EntryInfo entry = *intact.value()->find("Box.glb");
    ASSERT_TRUE(entry.stored);
    // A GLB has its header and JSON first, so a bit changed eight bytes from the end leaves the
    // structure readable. The error must therefore come from the checksum, not from the parser.
    bytes[entry.dataOffset + entry.size - 8] ^= 0x40;  // inside the last vertex floats
    auto damaged = AssetPackage::openMemory(bytes, "box.asset");
    ASSERT_TRUE(damaged);
    auto model = damaged.value()->gltfModel("Box.glb");
    ASSERT_FALSE(model);
    EXPECT_NE(model.message().find("CRC mismatch"), std::string::npos) << model.message();
}

// The refused names cover a parent step, an absolute path, a backslash, an empty part, a "." part,
// a drive-like prefix and no name at all. The writer must still accept a good name after these
// refusals, and take that name only once, even when the content differs.
TEST(PackageWriter, RefusesUnsafeAndDuplicateNames) {
    PackageWriter writer;
    for (const char* name : {"../x", "/x", "a\\b", "a//b", "./a", "C:x", ""}) EXPECT_FALSE(writer.add(name, std::string_view("1"))) << name;
    EXPECT_TRUE(writer.add("a/b.txt", std::string_view("1")));
    EXPECT_FALSE(writer.add("a/b.txt", std::string_view("2")));
}

// The streaming writer makes the same bytes as the one in memory, plain and scrambled, from
// files and from bytes alike, and refuses what the other refuses.
TEST(PackageFileWriter, WritesWhatPackageWriterBuilds) {
    test::TempDir dir;
    const std::string glb = (test::dataDir() / "gltf/Fox.glb").string();
    const std::string text = R"({"name": "Fox", "gltf": "Fox.glb"})";
    PackageWriter memory;
    memory.setName("Fox");
    // The entries go in here in the same order as in the streaming writer below, since the two
    // results are compared byte for byte.
    ASSERT_TRUE(memory.add("Fox.glb", test::bytesOf(test::slurp(glb))));
    ASSERT_TRUE(memory.add("Fox.objt", std::string_view(text)));
    const std::vector<uint8_t> expected = memory.finish().value();

    for (const bool scrambledFile : {false, true}) {
        SCOPED_TRACE(scrambledFile);
        const std::string path = dir.file(scrambledFile ? "Fox.dat" : "Fox.asset");
        PackageFileOptions options{"Fox", std::nullopt, std::string(scrambled::builtInKey())};
        // Scrambling depends on the length of the file's name, so the value is taken from the same
        // path here and in the pack call that makes the expected bytes. In the plain pass the
        // option stays empty.
        if (scrambledFile) options.scrambledNameUnits = scrambled::nameLength(path);
        auto writer = PackageFileWriter::create(path, options);
        ASSERT_TRUE(writer) << writer.message();
        ASSERT_TRUE(writer->addFile("Fox.glb", glb));
        // These three refusals come between two good entries on purpose: the expected archive was
        // made without them, so any trace they left in the output would break the final
        // comparison.
        EXPECT_FALSE(writer->add("Fox.glb", test::bytesOf("again"))) << "a second entry of one name";
        EXPECT_FALSE(writer->addFile("../x", glb));
        EXPECT_FALSE(writer->addFile("missing", dir.file("nothing here")));
        ASSERT_TRUE(writer->add("Fox.objt", test::bytesOf(text)));
        EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is in place before finish()";
        ASSERT_TRUE(writer->finish());
        const std::vector<uint8_t> made = test::bytesOf(test::slurp(path));
        // The plain file must equal the in-memory archive itself; the scrambled one must equal
        // that same archive after scrambled::pack.
        EXPECT_EQ(made, scrambledFile ? scrambled::pack(expected, scrambled::nameLength(path)).value() : expected);
    }
}

}  // namespace
}  // namespace velmo

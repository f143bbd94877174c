/*
 * Runs the packing tool through the shell and judges it by its exit status, its printed text and
 * the files it leaves. Each test starts with a small source folder in its own temporary directory,
 * usually builds a package from it or from a folder of its own, and hands that package to list,
 * extract or check. A name ending in .dat gives a scrambled package, which opens only with the
 * right key and file name length, while .asset gives a plain one. Archives with awkward names or
 * entry orders are written with libzip directly.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "support/process.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The tool's exit status and its standard output and error together (in `out`).
using ToolRun = velmo::test::CommandOutput;

// Standard error is merged into standard output, so a test can search `out` for an error message.
// The arguments reach the shell unquoted.
ToolRun velmoPack(const std::string& arguments) {
    return velmo::test::runCapturing(std::string(VELMO_PACK_PATH) + " " + arguments + " 2>&1");
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Makes missing parent folders and replaces an existing file. The stream is a temporary, closed at
// the end of its statement, so a tool started next sees the full content.
void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}
// A file that cannot be opened reads as empty, so a missing file shows up as a mismatch only when
// the expected content is not empty.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// googletest makes a new object for each test, so a test may add to or damage `source` without
// affecting another.
class VelmoPack : public testing::Test {
protected:
    void SetUp() override {
        source = dir.path() / "source";
        // The comma expression creates the models folder before it yields the destination path;
        // copy_file does not create folders itself.
        fs::copy_file(velmo::test::dataDir() / "gltf/Fox.glb", (fs::create_directories(source / "models"), source / "models/Fox.glb"));
        writeFile(source / "Fox.objt", R"({"name": "Fox", "gltf": "models/Fox.glb", "components": [{"type": "Animation"}]})");
        writeFile(source / "Config.txt", "a,b");
        // The folder and file names are Chinese, spelled as UTF-8 bytes, to show that such names
        // survive packing and extraction.
        writeFile(source / "\xE7\x8C\xAB/\xE8\xAF\xB4\xE6\x98\x8E.txt", "chinese names survive");
    }
    velmo::test::TempDir dir;
    fs::path source;
};

TEST_F(VelmoPack, BuildListExtractRoundTripsAFolderPlainAndScrambled) {
    // The last name is one Chinese character: 7 bytes with its extension but 5 UTF-16 units.
    // Scrambling depends on the length in UTF-16 units, so this name tells the two ways of
    // counting apart.
    for (const char* name : {"Fox.asset", "Fox.dat", "\xE7\x8B\x90.dat"}) {
        const fs::path package = dir.path() / name;
        ToolRun built = velmoPack("build " + quoted(source) + " -o " + quoted(package));
        ASSERT_EQ(built.code, 0) << built.out;
        ToolRun listed = velmoPack("list " + quoted(package));
        ASSERT_EQ(listed.code, 0) << listed.out;
        EXPECT_NE(listed.out.find("template\t"), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find("\tmodels/Fox.glb"), std::string::npos) << listed.out;
        const fs::path out = dir.path() / (std::string(name) + ".out");
        ToolRun extracted = velmoPack("extract " + quoted(package) + " -o " + quoted(out));
        ASSERT_EQ(extracted.code, 0) << extracted.out;
        // The walk goes over the source, so each source file must come back byte for byte; an
        // extra file in the extracted folder would not be noticed.
        for (const auto& entry : fs::recursive_directory_iterator(source)) {
            if (!entry.is_regular_file()) continue;
            const fs::path relative = fs::relative(entry.path(), source);
            EXPECT_EQ(readFile(out / relative), readFile(entry.path())) << relative;
        }
        EXPECT_EQ(velmoPack("check " + quoted(package)).code, 0);
    }
    EXPECT_NE(velmoPack("list " + quoted(dir.path() / "Fox.asset")).out.find("package name: Fox"), std::string::npos);
}

TEST_F(VelmoPack, ScrambledPackagesNeedTheirNameLengthAndKey) {
    const fs::path package = dir.path() / "Cat.dat";
    ASSERT_EQ(velmoPack("build " + quoted(source) + " -o " + quoted(package) + " --key OtherKey12").code, 0);
    EXPECT_EQ(velmoPack("list " + quoted(package)).code, 1) << "the built-in key does not open it";
    EXPECT_EQ(velmoPack("list " + quoted(package) + " --key OtherKey12").code, 0);
    // The same bytes under a longer name: Cat.dat has 7 UTF-16 units and Lion.dat has 8, so even
    // the right key no longer opens it.
    fs::copy_file(package, dir.path() / "Lion.dat");
    ToolRun renamed = velmoPack("list " + quoted(dir.path() / "Lion.dat") + " --key OtherKey12");
    EXPECT_EQ(renamed.code, 1);
    EXPECT_NE(renamed.out.find("Lion.dat"), std::string::npos) << renamed.out;
}

TEST_F(VelmoPack, RefusesADatUnder1024BytesAndExplainsWhy) {
    const fs::path tiny = dir.path() / "tiny";
    writeFile(tiny / "a.txt", "x");
    ToolRun run = velmoPack("build " + quoted(tiny) + " -o " + quoted(dir.path() / "T.dat"));
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.out.find("at least 1024 bytes"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(dir.path() / "T.dat"));
    // The same folder builds as .asset, so the lower limit belongs to scrambling and not to
    // packages in general.
    EXPECT_EQ(velmoPack("build " + quoted(tiny) + " -o " + quoted(dir.path() / "T.asset")).code, 0) << "plain packages may be small";
}

// A failed build (here: a scrambled file that would be too small) leaves the earlier file as
// it was, and no temporary beside it.
TEST_F(VelmoPack, AFailedBuildKeepsTheEarlierFile) {
    // The package gets a folder of its own, so that the listing at the end shows it and any
    // leftover temporary and nothing else.
    const fs::path package = dir.path() / "out" / "Fox.dat";
    fs::create_directories(package.parent_path());
    ASSERT_EQ(velmoPack("build " + quoted(source) + " -o " + quoted(package)).code, 0);
    const std::string before = readFile(package);
    const fs::path tiny = dir.path() / "tiny";
    writeFile(tiny / "a.txt", "x");
    EXPECT_EQ(velmoPack("build " + quoted(tiny) + " -o " + quoted(package)).code, 1);
    EXPECT_EQ(readFile(package), before);
    EXPECT_EQ(velmo::test::entries(package.parent_path()), std::vector<std::string>{"Fox.dat"});
}

// The peak resident memory, in kilobytes, of one run of the shell command (its output thrown
// away), and its exit status.
std::pair<long, int> peakOf(const std::string& command) {
    // fork and wait4 are used because wait4 reports the usage of this one child. getrusage for
    // children would give the largest peak of all those waited for so far, and a small run after a
    // big one would look big.
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", (command + " >/dev/null 2>&1").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Both are filled by wait4 once the child has ended. On Linux ru_maxrss is in kilobytes, the
    // unit the limit in the streaming test relies on.
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    // A child ended by a signal has no exit status and gives -1, which the callers' check for 0
    // refuses.
    return {usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The folder is streamed into the package: a 64 MB picture costs the tool a few megabytes
// more than a folder of one small file does, not the picture (or the package) in memory.
TEST_F(VelmoPack, BuildStreamsAFolderInsteadOfHoldingIt) {
    const fs::path tiny = dir.path() / "tiny";
    writeFile(tiny / "a.txt", std::string(2000, 'x'));
    // The baseline: what the shell and the tool cost with next to nothing to pack. Later peaks are
    // compared with it, not with a fixed figure.
    const auto [small, smallCode] = peakOf(std::string(VELMO_PACK_PATH) + " build " + quoted(tiny) + " -o " + quoted(dir.path() / "T.asset"));
    ASSERT_EQ(smallCode, 0);
    {
        // The enclosing braces close the stream before the builds start; otherwise the last
        // buffered bytes might not yet be in the file.
        std::ofstream big(source / "big.jpg", std::ios::binary);
        std::string block(1 << 20, '\0');
        // The product is taken before the shift, then cut to its low byte: i = 1 gives 2654435761
        // >> 13 = 324027, whose low byte is 187. The block is thus varied, not a run of zeros.
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 13);
        // 64 blocks of 1,048,576 bytes make 67,108,864, the size that list must print below.
        for (int i = 0; i < 64; ++i) big << block;
    }
    for (const char* name : {"Big.asset", "Big.dat"}) {
        const auto [peak, code] = peakOf(std::string(VELMO_PACK_PATH) + " build " + quoted(source) + " -o " + quoted(dir.path() / name));
        ASSERT_EQ(code, 0) << name;
        // The margin is 32 MB, half the picture, so holding the whole picture in memory would
        // exceed it.
        EXPECT_LT(peak - small, 32 * 1024) << name << ": kilobytes beyond the small build's peak";
    }
    // peakOf throws the output away, so seeing the progress text takes another build.
    ToolRun built = velmoPack("build " + quoted(source) + " -o " + quoted(dir.path() / "Again.dat"));
    EXPECT_NE(built.out.find("packed"), std::string::npos) << "progress on a large folder: " << built.out;
    ToolRun listed = velmoPack("list " + quoted(dir.path() / "Big.dat"));
    EXPECT_NE(listed.out.find("picture\t67108864\tbig.jpg"), std::string::npos) << listed.out;
}

// Check reads every entry as the module would: what the module refuses, check names.
TEST_F(VelmoPack, CheckNamesTheEntryTheModuleWouldRefuse) {
    const std::string png = readFile(velmo::test::dataDir() / "pictures/fox_crop_8bit.png");
    const std::string jpeg = readFile(velmo::test::dataDir() / "pictures/chessboard_grey.jpg");
    const std::string mp3 = readFile(velmo::test::dataDir() / "sounds/tone440_mono.mp3");
    // One broken file: its path in the folder, its bytes, and text that check's report must
    // contain.
    struct Case {
        const char* entry;
        std::string content;
        const char* problem;
    };
    const Case cases[] = {
        {"models/Broken.glb", "glTF\x02\x00\x00\x00 truncated", ""},
        {"BGImage.png", png.substr(0, 100), "truncated PNG data"},
        {"photo.jpg", jpeg.substr(0, jpeg.size() / 2), "truncated JPEG data"},
        {"Fox.mp3", "ID3" + std::string(4000, 'g'), "Fox.mp3"},
        {"Fox_voice.mp3", mp3.substr(0, mp3.size() / 2), "truncated"},
        {"models/Textured.gltf", R"({"asset": {"version": "2.0"}, "images": [{"uri": "tex.bin"}]})", "image 0"},
    };
    for (const Case& c : cases) {
        const fs::path folder = dir.path() / "case";
        // Removes the previous case's broken file, which check might otherwise name instead of
        // this one's.
        fs::remove_all(folder);
        fs::copy(source, folder, fs::copy_options::recursive);
        writeFile(folder / c.entry, c.content);
        // The picture that Textured.gltf refers to, cut short. It is there in every case, yet the
        // report must name the case's own entry, so for the glTF case the fault is laid on the
        // model that uses the picture.
        writeFile(folder / "models/tex.bin", png.substr(0, 200));
        const fs::path package = dir.path() / "Case.asset";
        // The build has to succeed with broken content in the folder; finding it is left to check.
        ASSERT_EQ(velmoPack("build " + quoted(folder) + " -o " + quoted(package)).code, 0) << c.entry;
        ToolRun run = velmoPack("check " + quoted(package));
        EXPECT_EQ(run.code, 1) << c.entry << ": " << run.out;
        EXPECT_NE(run.out.find(std::string("entry \"") + c.entry + "\": "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.problem), std::string::npos) << c.entry << ": " << run.out;
    }
}

// Entries are checked in parallel; the problem named is the first in the package's order,
// whichever was found first, and every broken entry counts.
TEST_F(VelmoPack, CheckNamesTheFirstBrokenEntryInThePackagesOrder) {
    const std::string png = readFile(velmo::test::dataDir() / "pictures/fox_crop_8bit.png");
    const std::string jpeg = readFile(velmo::test::dataDir() / "pictures/chessboard_grey.jpg");
    writeFile(source / "pictures/b_broken.jpg", jpeg.substr(0, jpeg.size() / 2));
    // Eight sound pictures between the two broken ones give parallel workers something to do, so
    // the later problem may well be found first.
    for (int i = 0; i < 8; ++i) writeFile(source / ("pictures/c_fine" + std::to_string(i) + ".png"), png);
    writeFile(source / "pictures/d_broken.png", png.substr(0, 100));
    const fs::path package = dir.path() / "Two.asset";
    ASSERT_EQ(velmoPack("build " + quoted(source) + " -o " + quoted(package)).code, 0);
    ToolRun listed = velmoPack("list " + quoted(package));
    // Establishes the package's order from the listing instead of assuming that entries are sorted
    // by name.
    ASSERT_LT(listed.out.find("b_broken.jpg"), listed.out.find("d_broken.png")) << listed.out;
    // Repeated because thread timing varies: a result that depended on which worker finished first
    // could pass a single run.
    for (int run = 0; run < 3; ++run) {
        ToolRun checked = velmoPack("check " + quoted(package));
        EXPECT_EQ(checked.code, 1);
        EXPECT_NE(checked.out.find("entry \"pictures/b_broken.jpg\": "), std::string::npos) << checked.out;
        EXPECT_EQ(checked.out.find("d_broken"), std::string::npos) << checked.out;
    }
    // With the first problem gone, check must name the second. This shows that d_broken.png was a
    // real problem all along and was left out above only because of its place.
    fs::remove(source / "pictures/b_broken.jpg");
    ASSERT_EQ(velmoPack("build " + quoted(source) + " -o " + quoted(package)).code, 0);
    ToolRun later = velmoPack("check " + quoted(package));
    EXPECT_EQ(later.code, 1);
    EXPECT_NE(later.out.find("entry \"pictures/d_broken.png\": "), std::string::npos) << later.out;
}

TEST_F(VelmoPack, ExtractRefusesEntriesThatWouldLeaveTheFolder) {
    const fs::path evil = dir.path() / "evil.asset";
    const std::string path = evil.string();
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // libzip does not copy the buffer and reads it in zip_close, so it must live until then. The
    // length 6 leaves out the terminating zero, and the final 0 tells libzip not to free it.
    static const char content[] = "gotcha";
    zip_file_add(archive, "ok.txt", zip_source_buffer(archive, content, 6, 0), 0);
    zip_file_add(archive, "../escaped.txt", zip_source_buffer(archive, content, 6, 0), 0);
    zip_close(archive);
    ToolRun run = velmoPack("extract " + quoted(evil) + " -o " + quoted(dir.path() / "out"));
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.out.find("../escaped.txt"), std::string::npos) << run.out;
    // From the folder "out", "../escaped.txt" would land here, directly in the temporary
    // directory.
    EXPECT_FALSE(fs::exists(dir.path() / "escaped.txt"));
}

// An archive written by libzip directly, so names our writer refuses can be made.
void rawZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, content] : entries) {
        // The contents are borrowed, not copied; `entries` outlives the zip_close below, which
        // reads them. Entries are added in the order given, which the test with the .part names
        // needs.
        zip_file_add(archive, name.c_str(), zip_source_buffer(archive, content.data(), content.size(), 0), 0);
    }
    zip_close(archive);
}

TEST_F(VelmoPack, ExtractWritesNothingThroughALinkPlantedBesideItsTarget) {
    const fs::path victim = dir.path() / "victim.txt";
    writeFile(victim, "precious");
    const fs::path out = dir.path() / "out";
    fs::create_directories(out);
    // Likely names for a temporary file of Config.txt, each a link to the victim. Opening one for
    // writing in the ordinary way would follow the link and overwrite the victim.
    for (const char* planted : {"Config.txt.part", ".Config.txt.tmp", "Config.txt.tmp"}) fs::create_symlink(victim, out / planted);
    const fs::path package = dir.path() / "p.asset";
    ASSERT_EQ(velmoPack("build " + quoted(source) + " -o " + quoted(package)).code, 0);
    ToolRun run = velmoPack("extract " + quoted(package) + " -o " + quoted(out));
    ASSERT_EQ(run.code, 0) << run.out;
    // Both halves matter: the victim is untouched, and Config.txt is still extracted in full.
    EXPECT_EQ(readFile(victim), "precious");
    EXPECT_EQ(readFile(out / "Config.txt"), "a,b");
}

TEST_F(VelmoPack, EntriesNamedLikeEachOthersTemporariesBothSurvive) {
    const fs::path package = dir.path() / "p.asset";
    rawZip(package, {{"x.txt.part", "part"}, {"x.txt", "plain"}});  // in this order: x.txt's temporary was x.txt.part
    const fs::path out = dir.path() / "out";
    ToolRun run = velmoPack("extract " + quoted(package) + " -o " + quoted(out));
    ASSERT_EQ(run.code, 0) << run.out;
    // Writing x.txt by way of a temporary called x.txt.part would replace the entry already
    // extracted there and then rename it away, so the second check would find nothing.
    EXPECT_EQ(readFile(out / "x.txt"), "plain");
    EXPECT_EQ(readFile(out / "x.txt.part"), "part");
}

TEST_F(VelmoPack, NamesOf251To255BytesBuildAndExtract) {
    const fs::path folder = dir.path() / "long";
    // Each length gets its own letter, from 251 times 'a' to 255 times 'e', and its length as
    // content. File systems commonly allow 255 bytes in a name, so a temporary made by adding
    // ".part" would not fit even at 251, which would become 256.
    for (size_t length = 251; length <= 255; ++length) writeFile(folder / std::string(length, 'a' + static_cast<char>(length - 251)), std::to_string(length));
    const fs::path package = dir.path() / "long.asset";
    ToolRun built = velmoPack("build " + quoted(folder) + " -o " + quoted(package));
    ASSERT_EQ(built.code, 0) << built.out;
    const fs::path out = dir.path() / "out";
    ToolRun extracted = velmoPack("extract " + quoted(package) + " -o " + quoted(out));
    ASSERT_EQ(extracted.code, 0) << extracted.out;
    for (size_t length = 251; length <= 255; ++length) {
        EXPECT_EQ(readFile(out / std::string(length, 'a' + static_cast<char>(length - 251))), std::to_string(length));
    }
}

TEST_F(VelmoPack, ANamePartTooLongForAFileSystemIsSaidSo) {
    const fs::path package = dir.path() / "toolong.asset";
    // 256 letters and ".txt" make 260 bytes. The limit is for each part between slashes, so "dir/"
    // does not count.
    rawZip(package, {{"dir/" + std::string(256, 'n') + ".txt", "x"}});
    ToolRun run = velmoPack("extract " + quoted(package) + " -o " + quoted(dir.path() / "out"));
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.out.find("has a name part of 260 bytes; file systems allow at most 255"), std::string::npos) << run.out;
    // Such a name is too long but does not leave the folder, so the message must not give that as
    // the reason.
    EXPECT_EQ(run.out.find("outside"), std::string::npos) << run.out;
}

TEST_F(VelmoPack, ScrambledErrorsSayWhatOpensThePackage) {
    const fs::path package = dir.path() / "Cat.dat";
    ASSERT_EQ(velmoPack("build " + quoted(source) + " -o " + quoted(package) + " --key OtherKey12").code, 0);
    // "short" has 5 bytes where a key has 10, as OtherKey12 does. The message gives both numbers,
    // not just a failure to open.
    ToolRun shortKey = velmoPack("list " + quoted(package) + " --key short");
    EXPECT_EQ(shortKey.code, 1);
    EXPECT_NE(shortKey.out.find("the key must be 10 bytes, not 5"), std::string::npos) << shortKey.out;

    fs::copy_file(package, dir.path() / "Lion.dat");
    ToolRun renamed = velmoPack("list " + quoted(dir.path() / "Lion.dat") + " --key OtherKey12");
    EXPECT_EQ(renamed.code, 1);
    // The 7 is the length of Cat.dat, the name the package was built under, and not the 8 of
    // Lion.dat, so the message tells the user what to rename it to.
    EXPECT_NE(renamed.out.find("a scrambled package opens only under a file name of 7 UTF-16 units and with its key"), std::string::npos)
        << renamed.out;
    // libzip's own words for a package that was not unscrambled would mislead the user here.
    EXPECT_EQ(renamed.out.find("Not a zip archive"), std::string::npos) << renamed.out;

    // The name is right this time but no key is given, so the built-in one is tried and the same
    // explanation must appear.
    ToolRun wrongKey = velmoPack("check " + quoted(package));
    EXPECT_EQ(wrongKey.code, 1);
    EXPECT_NE(wrongKey.out.find("a scrambled package opens only under a file name of"), std::string::npos) << wrongKey.out;
}

TEST_F(VelmoPack, CheckParsesGltfEntriesWhateverTheExtensionsCase) {
    writeFile(source / "models/BROKEN.GLB", "glTF\x02\x00\x00\x00 truncated");
    const fs::path package = dir.path() / "Broken.asset";
    ASSERT_EQ(velmoPack("build " + quoted(source) + " -o " + quoted(package)).code, 0);
    ToolRun run = velmoPack("check " + quoted(package));
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_NE(run.out.find("models/BROKEN.GLB"), std::string::npos) << run.out;
}

TEST_F(VelmoPack, ListShowsControlCharactersEscaped) {
    const fs::path package = dir.path() / "ctl.asset";
    // The name holds the terminal sequence that clears the screen and a carriage return, which
    // would let the rest of the name overwrite the start of its line.
    rawZip(package, {{"a\x1b[2Jb\rc.txt", "x"}});
    ToolRun run = velmoPack("list " + quoted(package));
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_NE(run.out.find("a\\x1b[2Jb\\x0dc.txt"), std::string::npos) << run.out;
    // Finding the escaped text is not enough: the raw bytes must not be printed anywhere else in
    // the output either.
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
}

// A plain TEST, since help needs no source folder. It has its own suite name because googletest
// does not allow TEST and TEST_F in one suite.
TEST(VelmoPackHelp, EverySubcommandHasHelp) {
    for (const char* command : {"", "build ", "list ", "extract ", "check "}) {
        ToolRun run = velmoPack(std::string(command) + "--help");
        EXPECT_EQ(run.code, 0) << command;
        EXPECT_NE(run.out.find("Usage"), std::string::npos) << command << run.out;
    }
}

}  // namespace

/*
 * Checks the scrambled package format from both ends: pack turns an ordinary archive into a file,
 * and unscrambleInPlace or openScrambledPackage must give the same archive back. A file is a
 * prefix of n + 256 bytes followed by the package, where n is the length of the file's own name in
 * UTF-16 units, so the name takes part in decoding. The archives come from PackageWriter through
 * packageOfAbout. The edge tests work on raw byte vectors, while the ScrambledFiles tests start
 * from one packed file made in SetUp.
 */
#include "platform/assets/scrambled_package.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/clock.h"
#include "platform/scene.h"
#include "support/test_support.h"

namespace velmo {
namespace {

using scrambled::Failure;

// The key byte checks below take indexes modulo 10, so they hold only while this is ten characters
// long.
const std::string key = "VelmoPack1";

// A real archive of exactly `size` bytes (one stored entry of filler, grown or shrunk to fit).
std::vector<uint8_t> archiveWithFiller(size_t filler) {
    PackageWriter writer;
    writer.setName("Sample");
    std::vector<uint8_t> bytes(filler);
    // Bits 24 to 31 of the product step by 0x9E or 0x9F from one byte to the next, so data that
    // comes back shifted by one does not compare equal.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    EXPECT_TRUE(writer.add("blob.png", std::move(bytes)));  // pictures are stored, not deflated
    auto archive = writer.finish();
    EXPECT_TRUE(archive) << archive.message();
    return std::move(archive.value());
}
std::vector<uint8_t> packageOfAbout(size_t size) {
    // A stored entry adds its bytes one for one, so an archive with one byte of filler, less that
    // byte, is the fixed cost. A size at or below that cost still gets one byte of filler, and the
    // result is then larger than asked.
    const size_t overhead = archiveWithFiller(1).size() - 1;
    return archiveWithFiller(size > overhead ? size - overhead : 1);
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a caller opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct NameCase {
    const char* text;
    size_t units;
};

// Only what follows the last slash counts, in units rather than bytes: the Chinese name is 7 bytes
// but 1 + 4 = 5 units. A path ending in a slash has an empty final piece and counts 0.
TEST(ScrambledNameLength, CountsUtf16UnitsOfTheFinalPiece) {
    const NameCase cases[] = {
        {"Cat.dat", 7},
        {"/sdcard/models/Cat.dat", 7},
        {"/a/b/", 0},
        {"\xE7\x8C\xAB.dat", 5},                // one Chinese character
        {"\xF0\x9F\x90\xB1.dat", 6},            // outside the BMP: a surrogate pair
        {"\xED\xA0\xBD\xED\xB0\xB1.dat", 6},    // the same in modified UTF-8 (two 3-byte halves)
        {"a\xC0\x80" "b.dat", 7},               // modified UTF-8 NUL counts one
        {"\xFF\xFE.dat", 6},                    // invalid bytes count one each
        {"\xE7\x8C", 2},                        // truncated sequence: one per byte
    };
    for (const auto& c : cases) EXPECT_EQ(scrambled::nameLength(c.text), c.units) << c.text;
}

struct RoundTripCase {
    size_t packageSize;
    std::string name;
};

void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.packageSize << " bytes as " << c.name; }

class ScrambledRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(ScrambledRoundTrip, PackThenUnscrambleGivesThePackageBack) {
    const auto& param = GetParam();
    const std::vector<uint8_t> package = packageOfAbout(param.packageSize);
    const size_t units = scrambled::nameLength(param.name);
    auto file = scrambled::pack(package, units, key);
    ASSERT_EQ(package.size(), param.packageSize);
    ASSERT_TRUE(file) << file.message();
    ASSERT_EQ(file->size(), units + 256 + package.size());
    // Head and tail are really scrambled, the last 38 bytes are plain.
    EXPECT_NE(0, std::memcmp(file->data() + units + 256, package.data(), 68));
    // The scrambled tail is 218 bytes starting 256 before the end, which leaves 256 - 218 = 38 as
    // they were.
    EXPECT_EQ(0, std::memcmp(file->data() + file->size() - 38, package.data() + package.size() - 38, 38));

    auto unscrambled = scrambled::unscrambleInPlace(file.value(), units, key);
    ASSERT_EQ(unscrambled.failure, Failure::none);
    EXPECT_TRUE(std::equal(package.begin(), package.end(), unscrambled.package.begin(), unscrambled.package.end()));

    // And through a real file with that name, opened as a package.
    test::TempDir dir;
    // The first copy was unscrambled in place above, so the disk needs a freshly packed one.
    auto again = scrambled::pack(package, units, key);
    writeFile(dir.file(param.name), again.value());
    auto opened = scrambled::openScrambledPackage(dir.file(param.name), key);
    ASSERT_TRUE(opened) << opened.error;
    EXPECT_EQ(opened.package->name(), "Sample");
    auto copied = opened.package->readBytes("blob.png");
    ASSERT_TRUE(copied) << copied.message();
    auto inPlace = opened.package->shareBytes("blob.png");  // starts inside the unscrambled head
    ASSERT_TRUE(inPlace);
    EXPECT_TRUE(std::equal(copied->begin(), copied->end(), inPlace->bytes.begin(), inPlace->bytes.end()));
    EXPECT_EQ(readFile(dir.file(param.name)), again.value()) << "the file on disk must not change";
}

std::vector<RoundTripCase> roundTripCases() {
    std::vector<RoundTripCase> cases;
    for (const char* name : {"Cat.dat", "A.dat", "\xE7\x8C\xAB.dat", "a_rather_long_model_name_for_a_package.hd.dat"}) {
        // The smallest package that still makes a 1024-byte file: for Cat.dat, 1024 - 256 - 7 =
        // 761.
        const size_t smallest = 1024 - 256 - scrambled::nameLength(name);
        for (size_t size : {smallest, smallest + 1, size_t{4096}, size_t{65537}, size_t{3u << 20}}) cases.push_back({size, name});
    }
    return cases;
}
INSTANTIATE_TEST_SUITE_P(SizesAndNames, ScrambledRoundTrip, testing::ValuesIn(roundTripCases()));

TEST(ScrambledEdges, SmallestFileIsExactly1024AndOneLessIsTooShort) {
    const size_t units = 7;
    std::vector<uint8_t> file(1024, 0x55);
    auto layout = scrambled::layoutFor(file.size(), units);
    EXPECT_EQ(layout.failure, Failure::none);
    std::vector<uint8_t> shorter(1023, 0x55);
    const auto before = shorter;
    EXPECT_EQ(scrambled::unscrambleInPlace(shorter, units, key).failure, Failure::tooShort);
    EXPECT_EQ(shorter, before) << "a too-short file is not touched";
}

// An all-zero file comes out as the key bytes themselves, which shows where each region begins and
// ends. In the head the key index follows the file offset, so 3 + 323 = 326 gives key[6]; in the
// tail it restarts at 0. The lengths tell the two apart: counting on by offset, 1024 - 256 = 768
// would give key[8] at the tail start.
TEST(ScrambledEdges, KeyByteAtTailStartIsK0ForAnyLength) {
    for (size_t length : {size_t{1024}, size_t{1025}, size_t{1033}, size_t{5000}}) {
        std::vector<uint8_t> file(length, 0);
        ASSERT_EQ(scrambled::unscrambleInPlace(file, 3, key).failure, Failure::none);
        EXPECT_EQ(file[length - 256], key[0]) << length;
        EXPECT_EQ(file[length - 256 + 217], key[217 % 10]) << length;
        EXPECT_EQ(file[length - 256 + 218], 0) << "the tail is 218 bytes";
        EXPECT_EQ(file[3 + 323], key[(3 + 323) % 10]);
        EXPECT_EQ(file[3 + 324], 0) << "the head is n + 324 bytes";
    }
}

TEST(ScrambledEdges, NameTooLongForTheFileIsNotAPackageAndNothingIsTouched) {
    // The head may not run into the tail, which starts at 768 in a 1024-byte file. 445 + 324 = 769
    // overlaps by one byte, 1000 puts the end of the head past the file, and 5000 is longer than
    // the file itself.
    for (size_t units : {size_t{445}, size_t{1000}, size_t{5000}}) {
        std::vector<uint8_t> file(1024, 0x11);
        const auto before = file;
        EXPECT_EQ(scrambled::unscrambleInPlace(file, units, key).failure, Failure::notAPackage) << units;
        EXPECT_EQ(file, before);
    }
    std::vector<uint8_t> file(1024, 0);
    EXPECT_EQ(scrambled::unscrambleInPlace(file, 444, key).failure, Failure::none) << "444 still fits 1024 bytes";
    // Packing: the head reaches the tail exactly when the package is under 324 bytes.
    const std::vector<uint8_t> tiny(100, 1);
    // 900 units keep the total above 1024, so the overlap alone decides. With 100 bytes the head
    // would end at 1224 and the tail start at 1000; with 324 bytes both meet at 1224.
    EXPECT_FALSE(scrambled::pack(tiny, 900, key));
    EXPECT_TRUE(scrambled::pack(std::vector<uint8_t>(324, 1), 900, key));
}

// The result would be 7 + 256 + 300 = 563 bytes. Head and tail would overlap here too, so the
// message check pins down which refusal is reported.
TEST(ScrambledEdges, PackRefusesResultsUnder1024Bytes) {
    const auto package = packageOfAbout(300);
    auto packed = scrambled::pack(package, 7, key);
    ASSERT_FALSE(packed);
    EXPECT_NE(packed.message().find("at least 1024"), std::string::npos) << packed.message();
}

// Holds a valid file packed for a seven-unit name. openAs writes the current bytes under a chosen
// name, replacing any earlier file there, so a test can vary name, key and contents separately.
class ScrambledFiles : public testing::Test {
protected:
    void SetUp() override {
        auto file = scrambled::pack(packageOfAbout(5000), scrambled::nameLength("Cat.dat"), key);
        ASSERT_TRUE(file);
        bytes = file.value();
    }
    Failure openAs(const std::string& name, const std::string& withKey = key) {
        writeFile(dir.file(name), bytes);
        return scrambled::openScrambledPackage(dir.file(name), withKey).failure;
    }
    test::TempDir dir;
    std::vector<uint8_t> bytes;
};

// The name itself is not compared, only its length counts. Lion.dat has 8 units, so the package is
// looked for at 8 + 256 = 264 although it starts at 263.
TEST_F(ScrambledFiles, RenameKeepsWorkingOnlyForTheSameNameLength) {
    EXPECT_EQ(openAs("Cat.dat"), Failure::none);
    EXPECT_EQ(openAs("Dog.dat"), Failure::none);
    EXPECT_EQ(openAs("Lion.dat"), Failure::notAPackage);
}

TEST_F(ScrambledFiles, WrongKeyPlainPackageShortAndMissingFilesFailByKind) {
    EXPECT_EQ(openAs("Cat.dat", "OtherKey12"), Failure::notAPackage);
    bytes = packageOfAbout(5000);  // a plain package stored under a .dat name
    EXPECT_EQ(openAs("Cat.dat"), Failure::notAPackage);
    bytes.assign(1023, 0);
    EXPECT_EQ(openAs("Cat.dat"), Failure::tooShort);
    auto missing = scrambled::openScrambledPackage(dir.file("none.dat"), key);
    EXPECT_EQ(missing.failure, Failure::unreadable);
    EXPECT_NE(missing.error.find("none.dat"), std::string::npos) << missing.error;
}

TEST_F(ScrambledFiles, OpensAsAnAwaitedRequestResumingOnALaterFrame) {
    writeFile(dir.file("Cat.dat"), bytes);
    struct Loader : CopyableComponent<Loader> {
        std::string path;
        scrambled::Opened opened;
        bool resumed = false;
        Routine load() {
            opened = co_await scrambled::openScrambledPackageAsync(path, "VelmoPack1");
            resumed = true;
        }
    };
    ManualClock clock;
    Scene scene(SceneRole::live, clock);
    auto& loader = scene.createObject("loader").addComponent<Loader>();
    loader.path = dir.file("Cat.dat");
    loader.startRoutine(loader.load());
    // The routine is still suspended at its co_await, even though the file is already on disk; one
    // scene step must be enough to resume it.
    EXPECT_FALSE(loader.resumed);
    scene.step(0.1);
    ASSERT_TRUE(loader.resumed);
    EXPECT_TRUE(loader.opened) << loader.opened.error;
}

TEST_F(ScrambledFiles, OpensFromMemoryTheSameWay) {
    auto memory = std::make_shared<std::vector<uint8_t>>(bytes);
    // Nothing is written at this path: it only supplies a name of the right length, 7 units. The
    // buffer is a copy, so the fixture's bytes stay scrambled.
    auto opened = scrambled::openScrambledPackage(memory, "/x/Dog.dat", key);
    ASSERT_TRUE(opened) << opened.error;
    EXPECT_TRUE(opened.package->contains("blob.png"));
}

}  // namespace
}  // namespace velmo

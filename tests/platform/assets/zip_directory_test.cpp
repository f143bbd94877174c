/*
 * Feeds zipdir::read a small archive from PackageWriter, first as written and then with fields
 * falsified or bytes cut off, and checks what it reports. twoEntries builds the good archive,
 * centralRecord finds a directory record in it, and put32 overwrites a field there. Each LieCase
 * pairs its damage with a piece of the expected message, so a refusal for a different reason fails
 * the test too.
 */
#include "platform/assets/zip_directory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/assets/asset_package.h"

namespace velmo {
namespace {

// A package of one stored and one deflated entry, written by our writer.
std::vector<uint8_t> twoEntries() {
    PackageWriter writer;
    writer.setName("Two");
    EXPECT_TRUE(writer.add("a.png", std::vector<uint8_t>(300, 1)));
    EXPECT_TRUE(writer.add("b.txt", std::string(5000, 'b')));
    return writer.finish().value();
}

size_t centralRecord(const std::vector<uint8_t>& b, size_t which) {
    size_t found = 0;
    for (size_t at = 0; at + 4 <= b.size(); ++at) {
        // The && chain reaches found++ only on a full signature match, so records are counted from
        // 0 in file order.
        if (b[at] == 'P' && b[at + 1] == 'K' && b[at + 2] == 1 && b[at + 3] == 2 && found++ == which) return at;
    }
    ADD_FAILURE() << "no central record " << which;
    return 0;
}

// Copies in host byte order, which matches ZIP's little-endian fields on a little-endian machine.
// The caller must leave four bytes from the offset on.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

TEST(ZipDirectory, ReadsNamesMethodsSizesAndWhereTheDataIs) {
    const auto bytes = twoEntries();
    auto directory = zipdir::read(bytes, 16);
    ASSERT_TRUE(directory) << directory.message();
    ASSERT_EQ(directory->entries.size(), 2u);
    EXPECT_EQ(directory->comment, "velmo-package:Two");
    const zipdir::Entry& a = directory->entries[0];
    EXPECT_EQ(a.name, "a.png");
    EXPECT_EQ(a.method, zipdir::Method::stored);
    EXPECT_EQ(a.size, 300u);
    EXPECT_EQ(bytes[a.dataOffset], 1);
    EXPECT_EQ(directory->entries[1].method, zipdir::Method::deflated);
    EXPECT_LT(directory->entries[1].compressedSize, 5000u);
}

struct LieCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* reason;
};
void PrintTo(const LieCase& c, std::ostream* out) { *out << c.name; }

class LyingDirectories : public testing::TestWithParam<LieCase> {};

TEST_P(LyingDirectories, AreRefusedBeforeAnythingIsAllocatedOrRead) {
    auto bytes = twoEntries();
    GetParam().damage(bytes);
    auto directory = zipdir::read(bytes, 16);
    ASSERT_FALSE(directory);
    EXPECT_NE(directory.message().find(GetParam().reason), std::string::npos) << directory.message();
}

// In a central record the flags are at 8, the method at 10, the compressed size at 20, the full
// size at 24 and the local header offset at 42. The end record is 22 bytes plus the 17-byte
// comment velmo-package:Two. StoredDataPastTheEnd raises both sizes together, so they still agree
// and the bounds check is what refuses. An offset of 0xFFFFFFF0 plus a 30-byte header would wrap
// to 14 in 32 bits.
const LieCase lies[] = {
    {"DeflatedSizeBeyondWhatItsBytesCanMake", [](auto& b) { put32(b, centralRecord(b, 1) + 24, 0x40000000); }, "compressed bytes can hold"},
    {"StoredSizesDiffer", [](auto& b) { put32(b, centralRecord(b, 0) + 24, 301); }, "is stored but declares"},
    {"StoredDataPastTheEnd", [](auto& b) { put32(b, centralRecord(b, 0) + 20, 0x3FFFFFFF); put32(b, centralRecord(b, 0) + 24, 0x3FFFFFFF); }, "runs past the end"},
    {"LocalHeaderOffsetWraps", [](auto& b) { put32(b, centralRecord(b, 0) + 42, 0xFFFFFFF0); }, "no local header"},
    {"LocalNameDiffers", [](auto& b) { b[30] = 'z'; }, "does not match"},
    {"Encrypted", [](auto& b) { b[centralRecord(b, 0) + 8] |= 1; }, "encrypted"},
    {"UnknownMethod", [](auto& b) { b[centralRecord(b, 1) + 10] = 12; }, "compression method 12"},
    {"DirectoryOutsideTheFile", [](auto& b) { put32(b, b.size() - 22 - 17 + 16, 0xFFFFFF00); }, "outside the archive"},
    {"TruncatedEndRecord", [](auto& b) { b.resize(b.size() - 10); }, "no end of central directory"},
};
INSTANTIATE_TEST_SUITE_P(Cases, LyingDirectories, testing::ValuesIn(lies), [](const auto& c) { return std::string(c.param.name); });

TEST(ZipDirectory, TheEntryLimitIsCheckedBeforeAnyRecordIsRead) {
    auto directory = zipdir::read(twoEntries(), 1);
    ASSERT_FALSE(directory);
    EXPECT_NE(directory.message().find("more than the limit 1"), std::string::npos) << directory.message();
}

TEST(ZipDirectory, FitsNeverWraps) {
    EXPECT_TRUE(zipdir::fits(0, 10, 10));
    EXPECT_FALSE(zipdir::fits(1, 10, 10));
    // UINT64_MAX - 3 + 8 wraps to 4, which a plain sum would accept as within 100. The last case
    // refuses even an empty range when it starts past the end.
    EXPECT_FALSE(zipdir::fits(UINT64_MAX - 3, 8, 100));
    EXPECT_FALSE(zipdir::fits(8, UINT64_MAX - 3, 100));
    EXPECT_FALSE(zipdir::fits(11, 0, 10));
}

}  // namespace
}  // namespace velmo

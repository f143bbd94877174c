#include "platform/assets/mapped_file.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include "platform/files.h"
#include "support/test_support.h"

namespace velmo {
namespace {

// Ranges across block edges (blocks are 128 KiB), whole blocks, and the last partial block,
// checked against the CRC of the bytes in memory, for a mapped and for a read file, before
// and after bytes are changed in place.
TEST(MappedFile, CrcOfAnyRangeMatchesTheBytesInMemoryForMappedAndReadFiles) {
    test::TempDir dir;
    std::vector<uint8_t> content((3 << 17) + 777);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    const std::string path = dir.file("f.bin");
    ASSERT_TRUE(writeAllAtomic(path, content));
    const std::pair<uint64_t, uint64_t> ranges[] = {{0, content.size()}, {0, 1 << 17}, {5, (1 << 17) - 5}, {(1 << 17) - 3, 10},
                                                    {1 << 17, 2 << 17}, {100, (3 << 17) + 600}, {(3 << 17), 777}, {42, 0}};
    for (auto open : {MappedFile::open, MappedFile::read}) {
        auto file = open(path);
        ASSERT_TRUE(file) << file.message();
        std::span<uint8_t> bytes = file.value()->bytes();
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& [offset, length] : ranges) {
                auto crc = file.value()->crc32(offset, length);
                ASSERT_TRUE(crc) << crc.message();
                EXPECT_EQ(crc.value(), libdeflate_crc32(0, bytes.data() + offset, length)) << offset << "+" << length << " pass " << pass;
            }
            // Changed in place, as unscrambling does: the check must see the new bytes.
            for (uint64_t at : {uint64_t{3}, uint64_t{(1 << 17) + 9}}) {
                bytes[at] ^= 0xFF;
                file.value()->markWritten(at, 1);
            }
        }
    }
}

}  // namespace
}  // namespace velmo

/*
 * Compares CRC-32 results with known check values and shows that a checksum can be carried on from
 * one piece of data to the next.
 */
#include "platform/crc32.h"

#include <gtest/gtest.h>

#include <string_view>

#include "support/test_support.h"

namespace velmo {
namespace {

std::span<const uint8_t> asBytes(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }

// The check values zip tools and zlib agree on.
TEST(Crc32, KnownValues) {
    EXPECT_EQ(crc32({}), 0u);
    EXPECT_EQ(crc32(asBytes("123456789")), 0xCBF43926u);
    EXPECT_EQ(crc32(asBytes("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
}

TEST(Crc32, PiecesChainToTheWhole) {
    const std::string_view text = "The quick brown fox jumps over the lazy dog";
    // Cuts at 0 and at the full length leave one piece empty, which must not change the running
    // value.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{20}, text.size()}) {
        EXPECT_EQ(crc32(asBytes(text.substr(cut)), crc32(asBytes(text.substr(0, cut)))), crc32(asBytes(text))) << cut;
    }
}

}  // namespace
}  // namespace velmo

// CRC-32: the checksum zip archives and target data files carry (the zlib polynomial,
// reflected, starting from all ones and inverted at the end), computed by libdeflate.
//
// One function for every reader and writer of those files, so they all agree on the
// checksum and none of them keeps a table of its own. Pure and thread-safe; nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velmo {

// The CRC-32 of bytes. To checksum a run in pieces, pass the previous piece's result as
// `previous` (0 for the first): crc32(b, crc32(a)) equals the CRC-32 of a then b.
uint32_t crc32(std::span<const uint8_t> bytes, uint32_t previous = 0);

}  // namespace velmo

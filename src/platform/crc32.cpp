/*
 * Hands the span and the running checksum to libdeflate, running checksum first.
 */
#include "platform/crc32.h"

#include <libdeflate.h>

namespace velmo {

uint32_t crc32(std::span<const uint8_t> bytes, uint32_t previous) {
    return static_cast<uint32_t>(libdeflate_crc32(previous, bytes.data(), bytes.size()));
}

}  // namespace velmo

// Reads arbitrary bytes as a target data file (.etd): it must refuse them with an error or
// read a target that writes back to bytes reading the same, and never crash, hang or read
// out of bounds.
//
// The first byte chooses how the rest is used: even, as the whole file; odd, as the file's
// body behind a valid header (right magic, version, size and checksum), so that the fuzzer
// reaches the field checks behind the checksum.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/crc32.h"
#include "platform/tracking/target_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmo::tracking;
    if (size == 0) return 0;
    std::vector<uint8_t> bytes;
    if (data[0] % 2 == 0) {
        bytes.assign(data + 1, data + size);
    } else {
        bytes = {'V', 'E', 'T', 'D', static_cast<uint8_t>(targetDataVersion), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        bytes.insert(bytes.end(), data + 1, data + size);
        const uint32_t total = static_cast<uint32_t>(bytes.size());
        const uint32_t crc = velmo::crc32(std::span<const uint8_t>(bytes).subspan(16));
        for (int i = 0; i < 4; ++i) {
            bytes[8 + i] = static_cast<uint8_t>(total >> (8 * i));
            bytes[12 + i] = static_cast<uint8_t>(crc >> (8 * i));
        }
    }
    velmo::Result<ImageTarget> target = decodeTargetData(bytes);
    if (!target) return 0;
    const std::vector<uint8_t> again = encodeTargetData(*target);
    velmo::Result<ImageTarget> reread = decodeTargetData(again);
    if (!reread || reread->keypoints.size() != target->keypoints.size() || encodeTargetData(*reread) != again) std::abort();
    return 0;
}

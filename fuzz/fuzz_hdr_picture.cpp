// Radiance .hdr sky pictures: any bytes decode to a picture or an error, never a crash,
// and never more pixel memory than the limits allow; a picture has its size's worth of
// finite, non-negative values.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/assets/hdr_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmo::PictureLimits limits;
    limits.maxSide = 4096;
    limits.maxPixels = 1u << 22;
    auto image = velmo::decodeRadianceHdr(std::span<const uint8_t>(data, size), "fuzz.hdr", limits);
    if (!image) return 0;
    if (image->rgb.size() != static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 3) __builtin_trap();
    for (float v : image->rgb) {
        if (!std::isfinite(v) || v < 0.0f) __builtin_trap();
    }
    return 0;
}

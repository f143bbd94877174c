// Fuzzes the picture decoder (PNG and JPEG) with whole files as input; the channel count
// asked for follows from the input's size. A picture that decodes is encoded as PNG and
// decoded again, which must give the same pixels, and encoded as JPEG, which must decode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/assets/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static constexpr int channelChoices[3] = {4, 3, 1};
    const int channels = channelChoices[size % 3];
    // Small limits keep each input fast; the limit logic itself is the same at any size.
    const velmo::PictureLimits limits{1024, 256u * 1024u, 16u * 256u * 1024u};
    // The header alone: the checked reading agrees with the raw one.
    const std::span<const uint8_t> bytes(data, size);
    if (auto checked = velmo::inspectPicture(bytes)) {
        auto raw = velmo::readPictureHeader(bytes);
        if (!raw || raw->width != checked->width || raw->height != checked->height) std::abort();
    }
    auto image = velmo::decodePicture(bytes, "fuzz", channels, limits);
    if (!image) return 0;
    if (image->pixels.size() != size_t(image->width) * size_t(image->height) * size_t(channels)) std::abort();
    auto png = velmo::encodePng(*image);
    if (!png) std::abort();
    auto again = velmo::decodePicture(*png, "fuzz.png", channels, limits);
    if (!again || again->pixels != image->pixels) std::abort();
    auto jpeg = velmo::encodeJpeg(*image, 80);
    if (!jpeg || !velmo::decodePicture(*jpeg, "fuzz.jpg", channels, limits)) std::abort();
    return 0;
}

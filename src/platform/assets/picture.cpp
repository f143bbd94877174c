#include "platform/assets/picture.h"

#include <algorithm>
#include <string>

namespace velmo {
namespace {

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint32_t bigEndian16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | uint32_t{p[1]}; }

Result<PictureInfo> checked(PictureInfo info) {
    if (info.width == 0 || info.height == 0 || info.width > maxPictureSide || info.height > maxPictureSide) {
        return fail("picture size ", std::to_string(info.width), "x", std::to_string(info.height),
                    " is outside 1..", std::to_string(maxPictureSide));
    }
    return info;
}

Result<PictureInfo> inspectPng(std::span<const uint8_t> b) {
    // Signature (8), then the IHDR chunk: length (4) "IHDR" (4) width (4) height (4).
    if (b.size() < 24) return fail("truncated PNG header");
    if (bigEndian32(&b[8]) != 13 || b[12] != 'I' || b[13] != 'H' || b[14] != 'D' || b[15] != 'R') {
        return fail("PNG without an IHDR chunk first");
    }
    return checked({PictureFormat::png, bigEndian32(&b[16]), bigEndian32(&b[20])});
}

Result<PictureInfo> inspectJpeg(std::span<const uint8_t> b) {
    size_t at = 2;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF) return fail("JPEG marker expected at byte ", std::to_string(at));
        const uint8_t marker = b[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        const uint32_t length = bigEndian16(&b[at + 2]);
        if (length < 2) return fail("JPEG segment with length ", std::to_string(length));
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || at + 9 > b.size()) return fail("truncated JPEG frame header");
            return checked({PictureFormat::jpeg, bigEndian16(&b[at + 7]), bigEndian16(&b[at + 5])});
        }
        if (marker == 0xD9 || marker == 0xDA) break;  // end, or scan data before any frame
        at += 2 + length;
    }
    return fail("JPEG without a frame header");
}

}  // namespace

Result<PictureInfo> inspectPicture(std::span<const uint8_t> bytes) {
    static constexpr uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes.size() >= 8 && std::equal(pngSignature, pngSignature + 8, bytes.begin())) return inspectPng(bytes);
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return inspectJpeg(bytes);
    return fail("neither a PNG nor a JPEG picture");
}

}  // namespace velmo

namespace velmo {

Result<PixelImage> decodePicture(std::span<const uint8_t>, const std::string& name, int, const PictureLimits&) {
    return fail(name, ": picture decoding is not built yet");
}
Result<std::vector<uint8_t>> encodePng(const PixelImage&) { return fail("PNG encoding is not built yet"); }
Result<std::vector<uint8_t>> encodeJpeg(const PixelImage&, int) { return fail("JPEG encoding is not built yet"); }
Result<PixelImage> makePixelImage(int width, int height, int channels, const PictureLimits& limits) {
    if (width <= 0 || height <= 0 || uint64_t(width) > limits.maxSide || uint64_t(height) > limits.maxSide ||
        uint64_t(width) * uint64_t(height) > limits.maxPixels || (channels != 1 && channels != 3 && channels != 4)) {
        return fail("cannot make a picture of ", std::to_string(width), "x", std::to_string(height));
    }
    PixelImage image{width, height, channels, {}};
    image.pixels.assign(size_t(width) * size_t(height) * size_t(channels), 0);
    return image;
}

}  // namespace velmo

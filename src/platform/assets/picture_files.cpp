#include "platform/assets/picture_files.h"

#include <span>
#include <string>

#include "platform/files.h"

namespace velmo {
namespace {

// A PNG's size is in its first 24 bytes; a JPEG's frame header follows its metadata
// segments (EXIF, ICC profiles), which rarely come to more than this.
constexpr size_t kHeadBytes = 256 * 1024;

// The most bytes an honest picture of this many pixels takes: 16-bit RGBA stored without
// compression (8 bytes a pixel), plus room for metadata such as ICC profiles.
uint64_t honestBytes(uint64_t pixels) { return pixels * 8u + (uint64_t{16} << 20); }

}  // namespace

Result<PixelImage> readPictureFile(const std::string& path, int channels, const PictureLimits& limits) {
    auto bytes = readAllChecked(path, kHeadBytes, [&](uint64_t size, std::span<const uint8_t> head) -> Status {
        uint64_t most = honestBytes(limits.maxPixels);
        std::string forWhat;
        if (Result<PictureInfo> info = readPictureHeader(head)) {
            if (auto s = checkPictureSize(info->width, info->height, limits); !s) return fail(path, ": ", s.message());
            most = honestBytes(uint64_t{info->width} * info->height);
            forWhat = " for a picture of " + std::to_string(info->width) + "x" + std::to_string(info->height);
        } else if (head.size() == size) {
            return {};  // all of it is here: the decoder says what is wrong with it
        }
        if (size > most) {
            return fail(path, ": picture file too large (", std::to_string(size), " bytes", forWhat, ", at most ",
                        std::to_string(most), ")");
        }
        return {};
    });
    if (!bytes) return bytes.error();
    return decodePicture(*bytes, path, channels, limits);
}

Status writePngFile(const std::string& path, const PixelImage& image) {
    auto png = encodePng(image);
    if (!png) return fail("cannot write ", path, ": ", png.message());
    return writeAllAtomic(path, *png);
}

Status writeJpegFile(const std::string& path, const PixelImage& image, int quality) {
    auto jpeg = encodeJpeg(image, quality);
    if (!jpeg) return fail("cannot write ", path, ": ", jpeg.message());
    return writeAllAtomic(path, *jpeg);
}

}  // namespace velmo

#include "platform/assets/picture_files.h"

#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace velmo {

Result<PixelImage> readPictureFile(const std::string& path, int channels, const PictureLimits& limits) {
    // 16-bit RGBA stored without compression is the largest a picture within the limits can
    // honestly be (8 bytes a pixel); the slack covers metadata such as ICC profiles.
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    const uint64_t maxBytes = limits.maxPixels * 8u + (uint64_t{16} << 20);
    if (!error && size > maxBytes) {
        return fail(path, ": picture file too large (", std::to_string(size), " bytes, the limit is ", std::to_string(maxBytes), ")");
    }
    auto bytes = readAll(path);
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

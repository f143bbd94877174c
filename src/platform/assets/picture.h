// Picture: an encoded PNG or JPEG image as it came from a package, a glTF file or a host
// file, with its size read from the header, and the one decoder that turns such bytes into
// pixels (and pixels back into PNG or JPEG bytes).
//
// inspectPicture() reads only the header (PNG IHDR, JPEG SOFn) and refuses anything else,
// a truncated header, or a size outside 1..maxPictureSide per side.
//
// decodePicture() is the single path from encoded bytes to pixels: PNG through libspng,
// JPEG through TurboJPEG. It reads the declared size first and refuses a picture above the
// caller's PictureLimits before any pixel memory is allocated, so a 40-byte file that claims
// 100000 x 100000 costs nothing. The result has the channel count the caller asked for
// (1 grey, 3 RGB, 4 RGBA); palette, grey, grey+alpha and 16-bit PNGs are converted to it
// (16 bits are reduced to 8, PNG transparency becomes alpha), colour to grey by BT.601
// luma, and CMYK JPEGs to RGB. Not applied: JPEG EXIF orientation (pixels come out in
// stored order), PNG gamma and ICC colour profiles. Errors name the picture and what is
// wrong with it: truncated (also a PNG cut after its image data, or a JPEG whose data ends
// early), not a picture, too large (with the declared size), too much work (with the scan
// count and size), corrupt data. Sizes and scans are read from the file's own markers before
// the decoder sees it, so even a size the decoder itself cannot take (65535 x 65535) is
// refused by name. A JPEG with a recoverable oddity (extra bytes before a marker) decodes.
//
// encodePng() / encodeJpeg() turn a PixelImage (or borrowed pixels, PixelView) back into
// file bytes; they refuse an image whose pixel buffer does not match its size.
// makePixelImage() is the one way to make a blank image from a caller's width and height:
// sizes that are not positive or exceed the limits are an error, not an allocation.
//
// Thread safety: immutable values; pure functions, any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/assets/shared_bytes.h"
#include "platform/result.h"

namespace velmo {

enum class PictureFormat { png, jpeg };

inline constexpr uint32_t maxPictureSide = 16384;

struct PictureInfo {
    PictureFormat format = PictureFormat::png;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct Picture {
    std::string name;
    PictureInfo info;
    SharedBytes encoded;  // in place in a package's mapped file where the entry is stored
};

Result<PictureInfo> inspectPicture(std::span<const uint8_t> bytes);
// The same without the size check: the format and the size as declared (0 and beyond
// maxPictureSide included), for readers that judge the size against limits of their own.
Result<PictureInfo> readPictureHeader(std::span<const uint8_t> bytes);

// Decoded pixels: rows top-down, tightly packed (width * channels bytes a row), 8 bits per
// channel; 1 = grey (R8), 3 = RGB, 4 = RGBA.
struct PixelImage {
    int width = 0;
    int height = 0;
    int channels = 4;
    std::vector<uint8_t> pixels;
};

// The largest picture decodePicture() and makePixelImage() accept: per side, and in total;
// and the most decoding work a JPEG may ask for, counted as its scans times its pixels (a
// progressive JPEG passes over the whole picture once per scan: a few hundred bytes of scan
// headers could otherwise keep the decoder busy for seconds). The default lets a picture of
// the largest size have 32 scans (encoders write 1 to about 12).
struct PictureLimits {
    uint32_t maxSide = 8192;
    uint64_t maxPixels = 8192ull * 8192ull;
    uint64_t maxDecodeWork = 32ull * 8192ull * 8192ull;
};

// The size check decodePicture() applies to a declared size, for readers that know the size
// before they have the bytes (a file's header): "picture too large: WxH declared, ...".
Status checkPictureSize(uint32_t width, uint32_t height, const PictureLimits& limits = {});

// `name` is only used in error messages (a file name or "model.glb image 3").
Result<PixelImage> decodePicture(std::span<const uint8_t> bytes, const std::string& name, int channels = 4,
                                 const PictureLimits& limits = {});

// The same for a picture loaded from a package or a glTF file (its name goes into errors).
Result<PixelImage> decodePicture(const Picture& picture, int channels = 4, const PictureLimits& limits = {});

// Pixels in the PixelImage layout that belong to someone else (a frame read back into a
// buffer, a mapped file): the encoders take them without a copy.
struct PixelView {
    int width = 0;
    int height = 0;
    int channels = 4;
    std::span<const uint8_t> pixels;
};
inline PixelView viewOf(const PixelImage& image) { return {image.width, image.height, image.channels, image.pixels}; }

Result<std::vector<uint8_t>> encodePng(const PixelImage& image);
Result<std::vector<uint8_t>> encodePng(const PixelView& pixels);

// quality 1..100 (clamped); 4:2:0 chroma subsampling and the accurate DCT, as `cjpeg` does
// by default (grey pictures stay grey).
Result<std::vector<uint8_t>> encodeJpeg(const PixelImage& image, int quality);
Result<std::vector<uint8_t>> encodeJpeg(const PixelView& pixels, int quality);

// A zero-filled image; refuses non-positive or too-large sizes and channel counts other
// than 1, 3 or 4.
Result<PixelImage> makePixelImage(int width, int height, int channels, const PictureLimits& limits = {});

}  // namespace velmo

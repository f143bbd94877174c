#include "platform/assets/picture.h"

#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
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

constexpr uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t jpegStart[3] = {0xFF, 0xD8, 0xFF};

enum class Sniffed { png, jpeg, empty, truncatedPng, truncatedJpeg, other };

// A file cut short inside its signature is a truncated picture, not "some other file".
Sniffed sniff(std::span<const uint8_t> b) {
    if (b.empty()) return Sniffed::empty;
    const size_t png = std::min(b.size(), sizeof pngSignature);
    if (std::equal(pngSignature, pngSignature + png, b.begin())) return png == sizeof pngSignature ? Sniffed::png : Sniffed::truncatedPng;
    const size_t jpeg = std::min(b.size(), sizeof jpegStart);
    if (std::equal(jpegStart, jpegStart + jpeg, b.begin())) return jpeg == sizeof jpegStart ? Sniffed::jpeg : Sniffed::truncatedJpeg;
    return Sniffed::other;
}

Result<PictureInfo> inspectPng(std::span<const uint8_t> b) {
    // Signature (8), then the IHDR chunk: length (4) "IHDR" (4) width (4) height (4).
    if (b.size() < 24) return fail("truncated PNG header");
    if (bigEndian32(&b[8]) != 13 || b[12] != 'I' || b[13] != 'H' || b[14] != 'D' || b[15] != 'R') {
        return fail("PNG without an IHDR chunk first");
    }
    return PictureInfo{PictureFormat::png, bigEndian32(&b[16]), bigEndian32(&b[20])};
}

// What the markers of a JPEG say before any decoding: the size its first frame header
// declares and, unless the walk stops at that frame, how many scans follow. Entropy-coded
// data is skipped by looking for the next marker (0xFF not followed by a stuffed 0x00 or a
// restart marker). A walk that cannot go on says why in `problem`.
struct JpegLayout {
    bool frame = false;
    uint32_t width = 0, height = 0;
    uint64_t scans = 0;
    std::string problem;
};

JpegLayout jpegLayout(std::span<const uint8_t> b, bool stopAtFrame) {
    JpegLayout out;
    size_t at = 2;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF) {
            out.problem = "JPEG marker expected at byte " + std::to_string(at);
            return out;
        }
        const uint8_t marker = b[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (marker == 0xD9) break;
        const uint32_t length = bigEndian16(&b[at + 2]);
        if (length < 2) {
            out.problem = "JPEG segment with length " + std::to_string(length);
            return out;
        }
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && !out.frame) {
            if (length < 7 || at + 9 > b.size()) {
                out.problem = "truncated JPEG frame header";
                return out;
            }
            out.frame = true;
            out.height = bigEndian16(&b[at + 5]);
            out.width = bigEndian16(&b[at + 7]);
            if (stopAtFrame) return out;
        }
        at += 2 + length;
        if (marker != 0xDA) continue;
        if (!out.frame) break;  // scan data before any frame
        ++out.scans;
        while (at + 1 < b.size()) {
            const auto* ff = static_cast<const uint8_t*>(std::memchr(&b[at], 0xFF, b.size() - at));
            if (ff == nullptr) return out;
            at = static_cast<size_t>(ff - b.data());
            if (at + 1 >= b.size()) return out;
            const uint8_t next = b[at + 1];
            if (next != 0x00 && (next < 0xD0 || next > 0xD7)) break;
            at += 2;
        }
    }
    return out;
}

Result<PictureInfo> inspectJpeg(std::span<const uint8_t> b) {
    const JpegLayout layout = jpegLayout(b, true);
    if (layout.frame) return PictureInfo{PictureFormat::jpeg, layout.width, layout.height};
    if (!layout.problem.empty()) return fail(layout.problem);
    return fail("JPEG without a frame header");
}

}  // namespace

Result<PictureInfo> inspectPicture(std::span<const uint8_t> bytes) {
    Result<PictureInfo> header = readPictureHeader(bytes);
    if (!header) return header.error();
    return checked(*header);
}

Result<PictureInfo> readPictureHeader(std::span<const uint8_t> bytes) {
    switch (sniff(bytes)) {
        case Sniffed::png: return inspectPng(bytes);
        case Sniffed::jpeg: return inspectJpeg(bytes);
        case Sniffed::empty: return fail("empty picture (0 bytes)");
        case Sniffed::truncatedPng: return fail("truncated PNG header");
        case Sniffed::truncatedJpeg: return fail("truncated JPEG header");
        case Sniffed::other: break;
    }
    return fail("neither a PNG nor a JPEG picture");
}

}  // namespace velmo

// --- decoding and encoding -------------------------------------------------------------

namespace velmo {
namespace {

struct SpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngFree>;

struct TjFree {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjFree>;

// Ancillary chunks (text, ICC profiles, EXIF) are held in memory by libspng; a hostile file
// could declare gigabytes of them. Pictures we show need none of that much.
constexpr size_t maxPngChunkBytes = size_t{16} << 20;
constexpr size_t maxPngChunkCache = size_t{32} << 20;

std::string sizeText(uint64_t width, uint64_t height) { return std::to_string(width) + "x" + std::to_string(height); }

bool validChannels(int channels) { return channels == 1 || channels == 3 || channels == 4; }

// The size check every pixel allocation passes first. `bytes` is set to the buffer size.
Status checkSize(uint64_t width, uint64_t height, int channels, const PictureLimits& limits, size_t* bytes) {
    if (width == 0 || height == 0) return fail("picture size ", sizeText(width, height), " is empty");
    if (width > limits.maxSide || height > limits.maxSide || width * height > limits.maxPixels ||
        width * height > std::numeric_limits<size_t>::max() / 4) {
        return fail("picture too large: ", sizeText(width, height), " declared, the limit is ",
                    std::to_string(limits.maxSide), " per side and ", std::to_string(limits.maxPixels), " pixels");
    }
    *bytes = static_cast<size_t>(width * height) * static_cast<size_t>(channels);
    return {};
}

// ITU-R BT.601 luma, the weights TurboJPEG uses for its grey output too.
uint8_t luma(uint8_t r, uint8_t g, uint8_t b) { return static_cast<uint8_t>((77u * r + 150u * g + 29u * b + 128u) >> 8); }

std::vector<uint8_t> rgbaToGrey(const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> grey(rgba.size() / 4);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = luma(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]);
    return grey;
}

std::string spngProblem(int code) {
    switch (code) {
        case SPNG_EOF:
        case SPNG_IO_EOF:
        case SPNG_EIDAT_TOO_SHORT: return "truncated PNG data";
        default: return std::string("corrupt PNG data (") + spng_strerror(code) + ")";
    }
}

// libspng stops reading where the image data ends, so a file cut off after that (its last
// checksum or the end chunk missing) would pass as whole. The chunk list tells.
bool endsWithIend(std::span<const uint8_t> b) {
    size_t at = sizeof pngSignature;
    while (at + 12 <= b.size()) {
        const uint64_t length = bigEndian32(&b[at]);
        if (b[at + 4] == 'I' && b[at + 5] == 'E' && b[at + 6] == 'N' && b[at + 7] == 'D') return true;
        if (length > b.size() - at - 12) return false;
        at += 12 + static_cast<size_t>(length);
    }
    return false;
}

Result<PixelImage> decodePng(std::span<const uint8_t> bytes, int channels, const PictureLimits& limits) {
    SpngContext ctx(spng_ctx_new(0));
    if (!ctx) return fail("out of memory for a PNG decoder");
    spng_set_chunk_limits(ctx.get(), maxPngChunkBytes, maxPngChunkCache);
    // The buffer is only read; libspng's API is not const-correct.
    if (int e = spng_set_png_buffer(ctx.get(), const_cast<uint8_t*>(bytes.data()), bytes.size())) return fail(spngProblem(e));

    spng_ihdr ihdr{};
    if (int e = spng_get_ihdr(ctx.get(), &ihdr)) {
        if (e == SPNG_EWIDTH || e == SPNG_EHEIGHT || e == SPNG_EUSER_WIDTH || e == SPNG_EUSER_HEIGHT) {
            const uint64_t w = bytes.size() >= 24 ? bigEndian32(&bytes[16]) : 0;
            const uint64_t h = bytes.size() >= 24 ? bigEndian32(&bytes[20]) : 0;
            return fail("PNG header declares an invalid size ", sizeText(w, h));
        }
        return fail(spngProblem(e));
    }
    size_t outBytes = 0;
    if (auto s = checkSize(ihdr.width, ihdr.height, channels, limits, &outBytes); !s) return s.error();

    // libspng converts any colour type and bit depth to RGBA8 / RGB8; to grey only from
    // grey PNGs of at most 8 bits. Everything else reaches grey through RGBA.
    const bool directGrey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && ihdr.bit_depth <= 8;
    int format = SPNG_FMT_RGBA8;
    int flags = SPNG_DECODE_TRNS;
    if (channels == 3) {
        format = SPNG_FMT_RGB8;
    } else if (channels == 1 && directGrey) {
        format = SPNG_FMT_G8;
        flags = 0;  // transparency does not apply to a G8 output
    }
    size_t decodedBytes = 0;
    if (int e = spng_decoded_image_size(ctx.get(), format, &decodedBytes)) return fail(spngProblem(e));
    if (!endsWithIend(bytes)) return fail("truncated PNG data (no end chunk)");
    const size_t expected = channels == 1 && !directGrey ? outBytes * 4 : outBytes;
    if (decodedBytes != expected) return fail("PNG decoder reports ", std::to_string(decodedBytes), " bytes for ", sizeText(ihdr.width, ihdr.height));

    PixelImage image{static_cast<int>(ihdr.width), static_cast<int>(ihdr.height), channels, {}};
    image.pixels.resize(decodedBytes);
    if (int e = spng_decode_image(ctx.get(), image.pixels.data(), image.pixels.size(), format, flags)) return fail(spngProblem(e));
    if (channels == 1 && !directGrey) image.pixels = rgbaToGrey(image.pixels);
    return image;
}

// Adobe's CMYK JPEGs store the inks inverted, so an ink value is already "how much light".
std::vector<uint8_t> cmykTo(const std::vector<uint8_t>& cmyk, int channels) {
    const size_t count = cmyk.size() / 4;
    std::vector<uint8_t> out(count * static_cast<size_t>(channels));
    for (size_t i = 0; i < count; ++i) {
        const unsigned k = cmyk[4 * i + 3];
        const auto r = static_cast<uint8_t>(cmyk[4 * i] * k / 255), g = static_cast<uint8_t>(cmyk[4 * i + 1] * k / 255),
                   b = static_cast<uint8_t>(cmyk[4 * i + 2] * k / 255);
        uint8_t* o = &out[i * static_cast<size_t>(channels)];
        if (channels == 1) {
            o[0] = luma(r, g, b);
        } else {
            o[0] = r, o[1] = g, o[2] = b;
            if (channels == 4) o[3] = 255;
        }
    }
    return out;
}

Result<PixelImage> decodeJpeg(std::span<const uint8_t> bytes, int channels, const PictureLimits& limits) {
    // The declared size and the work asked for, before the decoder sees anything.
    const JpegLayout layout = jpegLayout(bytes, false);
    if (layout.frame) {
        if (layout.width == 0 || layout.height == 0) {
            return fail("JPEG header declares an invalid size ", sizeText(layout.width, layout.height));
        }
        size_t declaredBytes = 0;
        if (auto s = checkSize(layout.width, layout.height, channels, limits, &declaredBytes); !s) return s.error();
        const uint64_t pixels = uint64_t{layout.width} * layout.height;
        if (layout.scans > limits.maxDecodeWork / pixels) {
            return fail("picture too costly to decode: ", std::to_string(layout.scans), " scans over ",
                        sizeText(layout.width, layout.height), " pixels declared; the limit is ",
                        std::to_string(limits.maxDecodeWork), " scans x pixels");
        }
    }
    TjHandle tj(tjInitDecompress());
    if (!tj) return fail("cannot start a JPEG decoder: ", tjGetErrorStr2(nullptr));
    // TurboJPEG takes an unsigned long size; a span beyond that cannot be a picture we accept.
    if (bytes.size() > std::numeric_limits<unsigned long>::max()) return fail("JPEG data too large");
    const auto size = static_cast<unsigned long>(bytes.size());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.get(), bytes.data(), size, &width, &height, &subsampling, &colorspace) != 0) {
        return fail("corrupt or truncated JPEG header (", tjGetErrorStr2(tj.get()), ")");
    }
    size_t outBytes = 0;
    if (auto s = checkSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height), channels, limits, &outBytes); !s) {
        return s.error();
    }
    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;  // no direct CMYK to RGB in TurboJPEG
    const int format = cmyk ? TJPF_CMYK : channels == 1 ? TJPF_GRAY : channels == 3 ? TJPF_RGB : TJPF_RGBA;
    PixelImage image{width, height, channels, {}};
    image.pixels.resize(cmyk ? outBytes / static_cast<size_t>(channels) * 4 : outBytes);
    // LIMITSCANS: a progressive file with thousands of tiny scans would take minutes.
    if (tjDecompress2(tj.get(), bytes.data(), size, image.pixels.data(), width, 0, height, format, TJFLAG_LIMITSCANS) != 0) {
        const std::string problem = tjGetErrorStr2(tj.get());
        // libjpeg reports the first warning. A cut-off file or damaged entropy data decodes
        // to grey or garbled rows, which nobody wants to see; extra bytes before a marker
        // (some cameras write them) and other oddities leave a whole picture.
        if (tjGetErrorCode(tj.get()) == TJERR_FATAL) return fail("corrupt JPEG data (", problem, ")");
        if (problem.find("Premature end") != std::string::npos) return fail("truncated JPEG data (", problem, ")");
        if (problem.find("Corrupt JPEG data") != std::string::npos && problem.find("extraneous bytes") == std::string::npos) {
            return fail("corrupt JPEG data (", problem, ")");
        }
    }
    if (cmyk) image.pixels = cmykTo(image.pixels, channels);
    return image;
}

Status checkImage(const PixelView& image) {
    if (!validChannels(image.channels)) return fail("cannot encode a picture with ", std::to_string(image.channels), " channels");
    if (image.width <= 0 || image.height <= 0) return fail("cannot encode an empty picture of ", sizeText(image.width > 0 ? uint64_t(image.width) : 0, image.height > 0 ? uint64_t(image.height) : 0));
    const uint64_t needed = uint64_t(image.width) * uint64_t(image.height) * uint64_t(image.channels);
    if (image.pixels.size() != needed) {
        return fail("picture of ", sizeText(uint64_t(image.width), uint64_t(image.height)), "x", std::to_string(image.channels), " holds ",
                    std::to_string(image.pixels.size()), " bytes instead of ", std::to_string(needed));
    }
    return {};
}

}  // namespace

Status checkPictureSize(uint32_t width, uint32_t height, const PictureLimits& limits) {
    size_t bytes = 0;
    return checkSize(width, height, 1, limits, &bytes);
}

Result<PixelImage> decodePicture(std::span<const uint8_t> bytes, const std::string& name, int channels,
                                 const PictureLimits& limits) {
    const std::string who = name.empty() ? std::string("picture") : name;
    if (!validChannels(channels)) return fail(who, ": cannot decode to ", std::to_string(channels), " channels (1, 3 or 4)");
    Result<PixelImage> image = fail("");
    switch (sniff(bytes)) {
        case Sniffed::png: image = decodePng(bytes, channels, limits); break;
        case Sniffed::jpeg: image = decodeJpeg(bytes, channels, limits); break;
        case Sniffed::empty: return fail(who, ": empty file (0 bytes), not a picture");
        case Sniffed::truncatedPng: return fail(who, ": truncated PNG header (", std::to_string(bytes.size()), " bytes)");
        case Sniffed::truncatedJpeg: return fail(who, ": truncated JPEG header (", std::to_string(bytes.size()), " bytes)");
        case Sniffed::other: return fail(who, ": not a picture (neither a PNG nor a JPEG file)");
    }
    if (!image) return fail(who, ": ", image.message());
    return image;
}

Result<PixelImage> decodePicture(const Picture& picture, int channels, const PictureLimits& limits) {
    return decodePicture(picture.encoded, picture.name, channels, limits);
}

Result<std::vector<uint8_t>> encodePng(const PixelImage& image) { return encodePng(viewOf(image)); }

Result<std::vector<uint8_t>> encodePng(const PixelView& image) {
    if (auto s = checkImage(image); !s) return s.error();
    SpngContext ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return fail("out of memory for a PNG encoder");
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(image.width);
    ihdr.height = static_cast<uint32_t>(image.height);
    ihdr.bit_depth = 8;
    ihdr.color_type = image.channels == 1   ? SPNG_COLOR_TYPE_GRAYSCALE
                      : image.channels == 3 ? SPNG_COLOR_TYPE_TRUECOLOR
                                            : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (int e = spng_set_ihdr(ctx.get(), &ihdr)) return fail("PNG encoder refuses the header: ", spng_strerror(e));
    // The encoder only reads the pixels; its API is not const-correct.
    if (int e = spng_encode_image(ctx.get(), const_cast<uint8_t*>(image.pixels.data()), image.pixels.size(), SPNG_FMT_PNG,
                                  SPNG_ENCODE_FINALIZE)) {
        return fail("PNG encoding failed: ", spng_strerror(e));
    }
    size_t length = 0;
    int error = 0;
    std::unique_ptr<void, decltype(&std::free)> png(spng_get_png_buffer(ctx.get(), &length, &error), &std::free);
    if (!png || error) return fail("PNG encoding failed: ", spng_strerror(error));
    const auto* begin = static_cast<const uint8_t*>(png.get());
    return std::vector<uint8_t>(begin, begin + length);
}

Result<std::vector<uint8_t>> encodeJpeg(const PixelImage& image, int quality) { return encodeJpeg(viewOf(image), quality); }

Result<std::vector<uint8_t>> encodeJpeg(const PixelView& image, int quality) {
    if (auto s = checkImage(image); !s) return s.error();
    TjHandle tj(tjInitCompress());
    if (!tj) return fail("cannot start a JPEG encoder: ", tjGetErrorStr2(nullptr));
    const int format = image.channels == 1 ? TJPF_GRAY : image.channels == 3 ? TJPF_RGB : TJPF_RGBA;
    const int subsampling = image.channels == 1 ? TJSAMP_GRAY : TJSAMP_420;
    unsigned char* jpeg = nullptr;
    unsigned long length = 0;
    // The accurate integer DCT, as cjpeg and libjpeg use by default (TurboJPEG's own default
    // for compression is the fast one, which loses a little more at high qualities).
    const int result = tjCompress2(tj.get(), image.pixels.data(), image.width, 0, image.height, format, &jpeg, &length, subsampling,
                                   std::clamp(quality, 1, 100), TJFLAG_ACCURATEDCT);
    std::unique_ptr<unsigned char, decltype(&tjFree)> owned(jpeg, &tjFree);
    if (result != 0) return fail("JPEG encoding failed: ", tjGetErrorStr2(tj.get()));
    return std::vector<uint8_t>(jpeg, jpeg + length);
}

Result<PixelImage> makePixelImage(int width, int height, int channels, const PictureLimits& limits) {
    if (!validChannels(channels)) {
        return fail("cannot make a picture of ", std::to_string(width), "x", std::to_string(height), " with ", std::to_string(channels),
                    " channels (1, 3 or 4)");
    }
    if (width <= 0 || height <= 0) {
        return fail("cannot make a picture of ", std::to_string(width), "x", std::to_string(height), ": sizes must be positive");
    }
    size_t bytes = 0;
    if (auto s = checkSize(uint64_t(width), uint64_t(height), channels, limits, &bytes); !s) {
        return fail("cannot make a picture of ", std::to_string(width), "x", std::to_string(height), ": ", s.message());
    }
    PixelImage image{width, height, channels, {}};
    image.pixels.assign(bytes, 0);
    return image;
}

}  // namespace velmo

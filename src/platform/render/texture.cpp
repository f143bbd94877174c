#include "platform/render/texture.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace velmo {

std::shared_ptr<const Texture> Texture::fromImage(PixelImage image, bool srgb, TextureSampling sampling) {
    const bool mipmaps = sampling.filter == TextureFilter::trilinear && image.width > 0 && image.height > 0 &&
                         image.pixels.size() == static_cast<size_t>(image.width) * static_cast<size_t>(image.height) *
                                                    static_cast<size_t>(std::max(image.channels, 0));
    return fromDecoded(std::make_shared<const DecodedPicture>(makeDecodedPicture(std::move(image), {}, srgb, mipmaps)), sampling);
}

std::shared_ptr<const Texture> Texture::fromDecoded(std::shared_ptr<const DecodedPicture> picture, TextureSampling sampling) {
    auto texture = std::make_shared<Texture>(Key{});
    texture->width_ = picture->width;
    texture->height_ = picture->height;
    texture->channels_ = picture->channels;
    texture->srgb_ = picture->srgb;
    texture->sampling_ = sampling;
    texture->pixels_ = std::move(picture);
    return texture;
}

const std::vector<uint8_t>& Texture::bytes() const {
    static const std::vector<uint8_t> none;
    return pixels_ && !pixels_->levels.empty() ? pixels_->levels[0] : none;
}

Result<std::shared_ptr<const Texture>> Texture::fromFloatRgb(int width, int height, std::vector<float> rgb,
                                                             TextureSampling sampling) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 ||
        rgb.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3) {
        return fail("float texture of ", std::to_string(width), "x", std::to_string(height), " with ",
                    std::to_string(rgb.size()), " values");
    }
    auto texture = std::make_shared<Texture>(Key{});
    texture->width_ = width;
    texture->height_ = height;
    texture->channels_ = 3;
    texture->srgb_ = false;
    texture->sampling_ = sampling;
    texture->floats_ = std::move(rgb);
    return std::shared_ptr<const Texture>(std::move(texture));
}

Result<std::shared_ptr<const Texture>> Texture::decode(std::span<const uint8_t> encoded, const std::string& name,
                                                       bool srgb, TextureSampling sampling) {
    Result<PixelImage> image = decodePicture(encoded, name, 4);
    if (!image) return image.error();
    return fromImage(std::move(image.value()), srgb, sampling);
}

Result<std::shared_ptr<const Texture>> Texture::decodeHdr(std::span<const uint8_t> bytes, const std::string& name) {
    Result<HdrImage> image = decodeRadianceHdr(bytes, name);
    if (!image) return image.error();
    // Skies wrap around horizontally and end at the poles.
    return fromFloatRgb(image->width, image->height, std::move(image->rgb),
                        TextureSampling{TextureWrap::repeat, TextureWrap::clamp, TextureFilter::trilinear});
}

namespace {

void rgbeToFloat(const uint8_t* rgbe, float* out) {
    if (rgbe[3] == 0) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    const float scale = std::ldexp(1.0f, static_cast<int>(rgbe[3]) - (128 + 8));
    out[0] = (static_cast<float>(rgbe[0]) + 0.5f) * scale;
    out[1] = (static_cast<float>(rgbe[1]) + 0.5f) * scale;
    out[2] = (static_cast<float>(rgbe[2]) + 0.5f) * scale;
}

}  // namespace

Result<HdrImage> decodeRadianceHdr(std::span<const uint8_t> bytes, const std::string& name, const PictureLimits& limits) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!text.starts_with("#?")) return fail(name, ": not a Radiance HDR picture");
    // Header lines up to an empty line, then the resolution line "-Y h +X w".
    size_t pos = 0;
    bool rgbe = false;
    while (true) {
        const size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) return fail(name, ": truncated HDR header");
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) break;
        if (line.starts_with("FORMAT=")) {
            if (line != "FORMAT=32-bit_rle_rgbe") return fail(name, ": unsupported HDR format ", std::string(line));
            rgbe = true;
        }
    }
    (void)rgbe;  // files without a FORMAT line are RGBE too
    const size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) return fail(name, ": truncated HDR resolution line");
    const std::string resolution(text.substr(pos, end - pos));
    pos = end + 1;
    long w = 0, h = 0;
    char ybuf[3] = {}, xbuf[3] = {};
    if (std::sscanf(resolution.c_str(), "%2s %ld %2s %ld", ybuf, &h, xbuf, &w) != 4 || std::strcmp(ybuf, "-Y") != 0 ||
        std::strcmp(xbuf, "+X") != 0) {
        return fail(name, ": unsupported HDR orientation \"", resolution, "\" (only -Y H +X W)");
    }
    if (w <= 0 || h <= 0 || static_cast<uint64_t>(w) > limits.maxSide || static_cast<uint64_t>(h) > limits.maxSide ||
        static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > limits.maxPixels) {
        return fail(name, ": HDR picture of ", std::to_string(w), "x", std::to_string(h), " is too large");
    }
    HdrImage image;
    image.width = static_cast<int>(w);
    image.height = static_cast<int>(h);
    image.rgb.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
    const uint8_t* p = bytes.data() + pos;
    const uint8_t* const stop = bytes.data() + bytes.size();
    for (long y = 0; y < h; ++y) {
        if (stop - p < 4) return fail(name, ": truncated HDR pixels");
        const bool rle = w >= 8 && w < 32768 && p[0] == 2 && p[1] == 2 && (p[2] & 0x80) == 0;
        if (rle) {
            if (((p[2] << 8) | p[3]) != w) return fail(name, ": corrupt HDR scanline");
            p += 4;
            for (int c = 0; c < 4; ++c) {
                long x = 0;
                while (x < w) {
                    if (p >= stop) return fail(name, ": truncated HDR pixels");
                    int count = *p++;
                    if (count > 128) {
                        count -= 128;
                        if (x + count > w) return fail(name, ": corrupt HDR run");
                        if (p >= stop) return fail(name, ": truncated HDR pixels");
                        const uint8_t value = *p++;
                        for (int i = 0; i < count; ++i) row[static_cast<size_t>(x++) * 4 + static_cast<size_t>(c)] = value;
                    } else {
                        if (count == 0 || x + count > w) return fail(name, ": corrupt HDR run");
                        if (stop - p < count) return fail(name, ": truncated HDR pixels");
                        for (int i = 0; i < count; ++i) row[static_cast<size_t>(x++) * 4 + static_cast<size_t>(c)] = *p++;
                    }
                }
            }
        } else {
            // Flat pixels (old run-length forms are not written by current tools).
            const size_t need = static_cast<size_t>(w) * 4;
            if (static_cast<size_t>(stop - p) < need) return fail(name, ": truncated HDR pixels");
            std::memcpy(row.data(), p, need);
            p += need;
        }
        float* out = image.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 3;
        for (long x = 0; x < w; ++x) rgbeToFloat(&row[static_cast<size_t>(x) * 4], out + x * 3);
    }
    return image;
}

}  // namespace velmo

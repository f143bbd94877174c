#include "platform/render/texture.h"

namespace velmo {

std::shared_ptr<const Texture> Texture::fromImage(PixelImage image, bool srgb, TextureSampling sampling) {
    auto texture = std::make_shared<Texture>(Key{});
    texture->width_ = image.width;
    texture->height_ = image.height;
    texture->channels_ = image.channels;
    texture->srgb_ = srgb;
    texture->sampling_ = sampling;
    texture->bytes_ = std::move(image.pixels);
    return texture;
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

}  // namespace velmo

/*
 * Builds textures that hold their pixels in one of two forms: 8-bit pictures behind a shared
 * DecodedPicture, or a vector of linear floats. The 8-bit path runs from decode through fromImage
 * to fromDecoded, while decodeHdr ends in fromFloatRgb; the object is filled in before it is
 * handed out as const.
 */
#include "platform/render/texture.h"

namespace velmo {

std::shared_ptr<const Texture> Texture::fromImage(PixelImage image, bool srgb, TextureSampling sampling) {
    // Levels are asked for only when the buffer holds exactly width * height * channels bytes, 2 *
    // 2 * 4 = 16 for instance. A negative channel count is taken as 0, since the cast would turn
    // it into a huge number.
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
    // Moved last, after the fields above have been read through it; picture must not be null.
    texture->pixels_ = std::move(picture);
    return texture;
}

const std::vector<uint8_t>& Texture::bytes() const {
    // A function-local static gives float textures an empty vector whose reference stays valid
    // after the return.
    static const std::vector<uint8_t> none;
    return pixels_ && !pixels_->levels.empty() ? pixels_->levels[0] : none;
}

Result<std::shared_ptr<const Texture>> Texture::fromFloatRgb(int width, int height, std::vector<float> rgb,
                                                             TextureSampling sampling) {
    // The sides are checked before the product, so negative ones never reach the casts; 2 by 1
    // needs 6 values.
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
    // pixels_ stays null on this path, which is why bytes() has to test it.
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

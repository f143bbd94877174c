/*
 * Moves each frame's RGBA bytes into a new texture and keeps only the newest sprite, shared with
 * whoever still shows it.
 */
#include "ar/frame_texture.h"

#include "platform/render/components.h"
#include "platform/render/texture.h"

namespace velmo {

std::shared_ptr<const Sprite> FrameTexture::update(std::vector<uint8_t>& rgba, int width, int height) {
    PixelImage image;
    image.width = width;
    image.height = height;
    image.channels = 4;
    image.pixels = std::move(rgba);
    // A moved-from vector has unspecified contents, so clearing it gives the caller a known empty
    // one.
    rgba.clear();
    const TextureSampling sampling{TextureWrap::clamp, TextureWrap::clamp, TextureFilter::linear};
    sprite_ = Sprite::make(Texture::fromImage(std::move(image), true, sampling));
    return sprite_;
}

}  // namespace velmo

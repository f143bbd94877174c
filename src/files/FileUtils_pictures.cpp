// FileUtils' picture operations: files to textures and sprites, textures and frames to PNG.
#include "files/FileUtils.h"

#include <algorithm>
#include <cmath>

#include "platform/assets/picture_files.h"
#include "platform/render/renderer.h"

namespace velmo {
namespace {

// Maps 0..1 to 0..255, rounding to nearest: 0.5 gives 127.5, which lround takes away from zero to
// 128. The range tests come before the conversion, so infinities and out-of-range values never
// reach lround.
uint8_t toByte(float value) {
    if (!(value > 0.0f)) return 0;  // NaN too
    if (value >= 1.0f) return 255;
    return static_cast<uint8_t>(std::lround(value * 255.0f));
}

// The texture's pixels as 8-bit RGBA: grey is spread over red, green and blue, a missing
// alpha is opaque, floating-point channels are clamped to 0..1.
PixelImage rgbaPixels(const Texture& texture) {
    PixelImage image;
    image.width = texture.width();
    image.height = texture.height();
    image.channels = 4;
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    // Everything starts at 255, so a missing alpha needs no write of its own, and the early
    // returns for absent or short data hand back an opaque white image of the texture's size.
    image.pixels.assign(count * 4, 255);
    // An empty texture leaves here, because count divides the number of floats below.
    if (count == 0) return image;
    if (texture.isFloat()) {
        const std::vector<float>& floats = texture.floats();
        // Derived from the data: 12 floats for 4 pixels make 3 channels. Fewer floats than pixels
        // give 0, and the loop then writes nothing.
        const size_t channels = floats.size() / count;
        for (size_t i = 0; i < count && channels > 0; ++i) {
            for (size_t c = 0; c < std::min<size_t>(channels, 4); ++c) {
                image.pixels[i * 4 + c] = toByte(floats[i * channels + c]);
            }
            if (channels == 1) image.pixels[i * 4 + 1] = image.pixels[i * 4 + 2] = image.pixels[i * 4];
        }
        return image;
    }
    const std::vector<uint8_t>& bytes = texture.bytes();
    const size_t channels = static_cast<size_t>(texture.channels());
    // With fewer bytes than the stated size needs, the loop would read past the end.
    if (channels == 0 || bytes.size() < count * channels) return image;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* from = bytes.data() + i * channels;
        uint8_t* to = image.pixels.data() + i * 4;
        // One or two channels are grey with an optional alpha: the bytes 10, 200 become 10, 10,
        // 10, 200.
        if (channels < 3) {
            to[0] = to[1] = to[2] = from[0];
            if (channels == 2) to[3] = from[1];
        } else {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            if (channels == 4) to[3] = from[3];
        }
    }
    return image;
}

}  // namespace

Result<std::shared_ptr<const Texture>> FileUtils::loadTextureFromFile(const std::string& filePath, int32_t spriteW,
                                                                      int32_t spriteH) {
    Result<std::vector<uint8_t>> bytes = getImageByte(filePath);
    if (!bytes) return bytes.error();
    Result<std::shared_ptr<const Texture>> decoded = Texture::decode(*bytes, filePath);
    // spriteW and spriteH count only after this point: a 64 x 64 picture requested as 10 x 10
    // comes back as 64 x 64.
    if (decoded) return decoded;
    // The decoder's outcome is not looked at: bytes that are no picture leave the texture
    // as it was made.
    Result<PixelImage> blank = makePixelImage(spriteW, spriteH, 4);
    if (!blank) return fail("cannot make a texture of ", std::to_string(spriteW), " x ", std::to_string(spriteH),
                            ": ", blank.message());
    return Texture::fromImage(std::move(blank.value()));
}

Result<std::shared_ptr<const Sprite>> FileUtils::loadTexture2Sprite(const std::string& filePath, int32_t spriteW,
                                                                    int32_t spriteH) {
    Result<std::shared_ptr<const Texture>> texture = loadTextureFromFile(filePath, spriteW, spriteH);
    if (!texture) return texture.error();
    const std::shared_ptr<const Texture>& made = texture.value();
    auto sprite = std::make_shared<Sprite>();
    sprite->texture = made;
    // The size is taken from the texture just made, not from spriteW and spriteH, which a decoded
    // picture need not match.
    sprite->rect = glm::vec4(0.0f, 0.0f, static_cast<float>(made->width()), static_cast<float>(made->height()));
    sprite->pivot = glm::vec2(0.5f, 0.5f);
    return std::shared_ptr<const Sprite>(std::move(sprite));
}

Status FileUtils::saveTextureToPng(const std::string& path, const Texture& texture) {
    return writePngFile(path, rgbaPixels(texture));
}

Status FileUtils::saveRenderTextureToPng(const std::string& path, const RenderTexture& texture,
                                         render::Renderer& renderer) const {
    // Only the width and height of texture are used. A failed read returns before writePngFile, so
    // the file at path is not touched.
    Result<PixelImage> frame = renderer.readFrame(render::FrameRect{0, 0, texture.width, texture.height}, 4);
    if (!frame) return frame.error();
    return writePngFile(path, frame.value());
}

}  // namespace velmo

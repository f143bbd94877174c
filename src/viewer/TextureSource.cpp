/*
 * Hands out a texture from one of three places, tried in order: the one held for good, one decoded
 * earlier that someone still holds, and a fresh decode.
 */
#include "viewer/TextureSource.h"

#include "platform/log.h"
#include "platform/render/texture.h"

namespace velmo {

TextureSource TextureSource::holding(std::shared_ptr<const Texture> texture, std::string name) {
    TextureSource slot;
    slot.name_ = std::move(name);
    slot.held_ = std::move(texture);
    return slot;
}

TextureSource TextureSource::decodedOnUse(std::string name, Decoder decode) {
    TextureSource slot;
    slot.name_ = std::move(name);
    slot.decode_ = std::move(decode);
    return slot;
}

std::shared_ptr<const Texture> TextureSource::get() {
    if (held_) return held_;
    // Null both before the first decode and after the last outside holder let go.
    if (auto texture = decoded_.lock()) return texture;
    if (!decode_) return nullptr;
    Result<std::shared_ptr<const Texture>> decoded = decode_();
    // A failure is not remembered: the next call decodes and logs again.
    if (!decoded) {
        logLine("texture unusable:", decoded.message());
        return nullptr;
    }
    decoded_ = decoded.value();
    return decoded.value();
}

}  // namespace velmo

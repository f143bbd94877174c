// TextureSource: one entry of the model viewer's sky and ground texture arrays. A source either
// holds a texture made elsewhere, or names a picture that it decodes the first time the
// texture is asked for. A decoded texture is kept only while something else holds it too
// (the sky material, a terrain layer): panoramas are large, and an environment that is no
// longer shown should not keep its sky in memory; asking again decodes it again.
//
// Failure: get() returns null and logs "texture unusable:" + the reason when the picture
// is missing or does not decode; an empty source returns null silently.
//
// Thread safety: main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/result.h"

namespace velmo {

class Texture;

class TextureSource {
public:
    using Decoder = std::function<Result<std::shared_ptr<const Texture>>()>;

    TextureSource() = default;
    // A texture the source holds for good.
    static TextureSource holding(std::shared_ptr<const Texture> texture, std::string name = {});
    // A texture decoded on first use by `decode`.
    static TextureSource decodedOnUse(std::string name, Decoder decode);

    std::shared_ptr<const Texture> get();
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::shared_ptr<const Texture> held_;
    std::weak_ptr<const Texture> decoded_;
    Decoder decode_;
};

}  // namespace velmo

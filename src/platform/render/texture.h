// Texture: pixels for the GPU as shared, immutable CPU data: 8-bit pictures (PNG/JPEG decoded
// by decodePicture, decoded by a package, or made in code) and floating-point HDR skies.
// An 8-bit texture with trilinear sampling carries its mip levels, built on the CPU when it
// is made (decoded_picture.h), so the upload only copies them: whoever makes it off the main
// thread (a load's worker) takes that work off the frame too. A scene holds textures in
// shared_ptrs (sky material, terrain layers, sprites); the renderer uploads each once, the
// first time something draws it, and frees the GPU copy after the last shared_ptr to the
// Texture is gone. A texture never changes once made: to show other pixels, make a new one.
//
// Colour space: `srgb` textures hold colours as pictures store them (base colour, emissive,
// sprites, skies); they are decoded to linear light when sampled. Data textures (normals,
// metallic-roughness, occlusion, masks) set it false.
//
// Rows are top-down (row 0 is the top of the picture); texture coordinate v = 0 is the top,
// as in glTF.
//
// Thread safety: immutable once made; any thread may read. Failures (bad or oversized
// pictures, impossible sizes) are Results.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/assets/decoded_picture.h"
#include "platform/assets/hdr_picture.h"
#include "platform/assets/picture.h"
#include "platform/result.h"

namespace velmo {

enum class TextureWrap { repeat, clamp, mirror };
enum class TextureFilter { nearest, linear, trilinear };

struct TextureSampling {
    TextureWrap wrapS = TextureWrap::repeat;
    TextureWrap wrapT = TextureWrap::repeat;
    TextureFilter filter = TextureFilter::trilinear;  // trilinear builds mipmaps
};

class Texture {
public:
    // 8-bit pixels (1, 3 or 4 channels); the mip levels are built here when `sampling` is
    // trilinear.
    static std::shared_ptr<const Texture> fromImage(PixelImage image, bool srgb = true, TextureSampling sampling = {});
    // A picture decoded already (a package's, with its levels); its colour space is the
    // picture's. A trilinear texture of a picture without levels gets them from the GPU.
    static std::shared_ptr<const Texture> fromDecoded(std::shared_ptr<const DecodedPicture> picture, TextureSampling sampling = {});
    // Linear RGB floats (HDR), rows top-down; width*height*3 values.
    static Result<std::shared_ptr<const Texture>> fromFloatRgb(int width, int height, std::vector<float> rgb,
                                                               TextureSampling sampling = {});
    // Decodes a PNG or JPEG through the picture decoder (size cap included).
    static Result<std::shared_ptr<const Texture>> decode(std::span<const uint8_t> encoded, const std::string& name,
                                                         bool srgb = true, TextureSampling sampling = {});
    // A Radiance .hdr (RGBE) picture (hdr_picture.h), for skies: wraps across, clamps at the poles.
    static Result<std::shared_ptr<const Texture>> decodeHdr(std::span<const uint8_t> bytes, const std::string& name);

    int width() const { return width_; }
    int height() const { return height_; }
    int channels() const { return channels_; }
    bool isFloat() const { return !floats_.empty(); }
    bool srgb() const { return srgb_; }
    const TextureSampling& sampling() const { return sampling_; }
    // Level 0 of an 8-bit texture (empty for a float one).
    const std::vector<uint8_t>& bytes() const;
    // Every level of an 8-bit texture; null for a float one.
    const std::shared_ptr<const DecodedPicture>& pixels() const { return pixels_; }
    const std::vector<float>& floats() const { return floats_; }

    struct Key {};  // construction goes through the factories above
    explicit Texture(Key) {}

private:
    int width_ = 0, height_ = 0, channels_ = 4;
    bool srgb_ = true;
    TextureSampling sampling_;
    std::shared_ptr<const DecodedPicture> pixels_;
    std::vector<float> floats_;
};

}  // namespace velmo

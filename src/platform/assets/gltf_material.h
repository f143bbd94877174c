// glTF materials as this engine keeps them: the core metallic-roughness model, and each
// material extension a file may add as an optional block of its own (empty when the file's
// material does not use it), so a renderer switches the extension's shading on per material
// and a plain material pays nothing for it. Factors keep the file's values; textures are
// resolved through the file's texture and sampler into a TextureSlot.
//
// Every value is as glTF defines it (linear factors, angles in radians, distances in metres);
// what each channel of a texture holds is said beside it. Defaults are the file format's
// defaults for a member the file leaves out.
//
// Thread safety: plain values.
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <limits>
#include <optional>
#include <string>

namespace velmo {

// KHR_texture_transform on one texture reference: uv' = offset + R * (scale * uv), where R
// turns u toward -v by `rotation` (u' = cos u + sin v, v' = -sin u + cos v): in the picture,
// whose v runs down, the picture turns counter-clockwise on the surface, as the extension's
// test asset (TextureTransformTest) shows.
struct TextureTransform {
    glm::vec2 offset{0.0f};
    float rotation = 0.0f;  // radians
    glm::vec2 scale{1.0f};
    // The 3 x 3 matrix's first two rows (column-major pairs), applied to (u, v, 1).
    glm::vec2 column0() const;
    glm::vec2 column1() const;
    glm::vec2 column2() const { return offset; }
};

// A texture as a material uses it: the picture (resolved through the file's texture), the
// sampler's GL enum values and the UV set.
struct TextureSlot {
    int picture = -1;     // index into GltfModel::pictures, -1 for none
    int texCoord = 0;     // 0: TEXCOORD_0, 1: TEXCOORD_1 (after the transform's override)
    int wrapS = 10497;    // GL_REPEAT, GL_CLAMP_TO_EDGE (33071) or GL_MIRRORED_REPEAT (33648)
    int wrapT = 10497;
    int minFilter = 0;    // 0: the file gives none (the renderer chooses), else a GL filter enum
    int magFilter = 0;
    float scale = 1.0f;   // normalTexture.scale, occlusionTexture.strength, clearcoatNormalTexture.scale
    std::optional<TextureTransform> transform;
    bool present() const { return picture >= 0; }
};

struct Clearcoat {  // KHR_materials_clearcoat
    float factor = 0.0f;
    TextureSlot texture;           // R: coat factor
    float roughnessFactor = 0.0f;
    TextureSlot roughnessTexture;  // G: coat roughness
    TextureSlot normalTexture;     // the coat's own normal map (scale in its slot)
};

struct Sheen {  // KHR_materials_sheen
    glm::vec3 colorFactor{0.0f};
    TextureSlot colorTexture;      // RGB, sRGB
    float roughnessFactor = 0.0f;
    TextureSlot roughnessTexture;  // A
};

struct Specular {  // KHR_materials_specular
    float factor = 1.0f;
    TextureSlot texture;           // A: specular strength
    glm::vec3 colorFactor{1.0f};
    TextureSlot colorTexture;      // RGB, sRGB
};

struct Transmission {  // KHR_materials_transmission
    float factor = 0.0f;
    TextureSlot texture;  // R
};

struct Volume {  // KHR_materials_volume
    float thicknessFactor = 0.0f;  // in the mesh's own space; 0: thin-walled
    TextureSlot thicknessTexture;  // G
    float attenuationDistance = std::numeric_limits<float>::infinity();
    glm::vec3 attenuationColor{1.0f};
};

struct Iridescence {  // KHR_materials_iridescence
    float factor = 0.0f;
    TextureSlot texture;              // R
    float ior = 1.3f;                 // of the thin film
    float thicknessMinimum = 100.0f;  // nanometres
    float thicknessMaximum = 400.0f;
    TextureSlot thicknessTexture;     // G: from minimum (0) to maximum (1)
};

struct Anisotropy {  // KHR_materials_anisotropy
    float strength = 0.0f;
    float rotation = 0.0f;  // radians, counter-clockwise from the tangent
    TextureSlot texture;    // RG: direction in tangent space (0..1 -> -1..1), B: strength
};

struct Material {
    enum class AlphaMode { opaque, mask, blend };
    using TextureSlot = velmo::TextureSlot;
    std::string name;
    glm::vec4 baseColorFactor{1.0f};
    float metallicFactor = 1.0f;
    float roughnessFactor = 1.0f;
    TextureSlot baseColor, metallicRoughness, normal, occlusion, emissive;
    glm::vec3 emissiveFactor{0.0f};
    AlphaMode alphaMode = AlphaMode::opaque;
    float alphaCutoff = 0.5f;
    bool doubleSided = false;
    bool unlit = false;             // KHR_materials_unlit
    float emissiveStrength = 1.0f;  // KHR_materials_emissive_strength: multiplies emissiveFactor
    float ior = 1.5f;               // KHR_materials_ior (1.5 without it)
    std::optional<Clearcoat> clearcoat;
    std::optional<Sheen> sheen;
    std::optional<Specular> specular;
    std::optional<Transmission> transmission;
    std::optional<Volume> volume;
    std::optional<Iridescence> iridescence;
    std::optional<Anisotropy> anisotropy;
};

}  // namespace velmo

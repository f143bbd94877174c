// The mesh programs: one GLSL source (shaders.h, kMeshVertex / kMeshFragment) compiled into
// variants by feature bits, and the uniform blocks every variant reads.
//
// Feature bits. A draw's program is the set of features its material, its primitive, its
// object and its pass need, each bit a #define of the shader source: a plain material
// compiles none of the code of what it does not use (no normal-map lookups without a normal
// map, no skinning without a skin, no shadow taps where no shadow falls). Variants are built
// the first time a draw needs them and kept for the renderer's life.
//
//   from the material   baseColorMap, metallicRoughnessMap, normalMap, occlusionMap,
//                       emissiveMap, alphaMask, alphaBlend, unlit; its extensions:
//                       specular, clearcoat, sheen, textureTransform, transmission (drawn
//                       over a copy of the opaque scene, transmission_pass.h), volume,
//                       iridescence, anisotropy (IOR and emissive strength are factors of
//                       every program, 1.5 and 1 by default)
//   from the primitive  vertexColors, tangents, skinned, morph target count (0..4)
//   from the object     terrain
//   from the pass       receiveShadows (the camera's light has a shadow map this frame),
//                       depthOnly (shadow casters), contact (contact-shadow darkness),
//                       punctualLights (lights besides the main one this frame)
//
// Adding a material extension (clearcoat, sheen, transmission, ...): take the next free
// bit below kFirstPassFeature, set it in materialFeatures() when the material has the
// extension, put its GLSL under #ifdef of its define in kMeshFragment, and append its
// factors to MaterialBlock (and the GLSL block) after the fields that are there; its
// textures take units above unitShadowMap. Materials without the extension keep the
// programs, the block fields they read and the cost they had.
//
// Uniform blocks (std140, bound to fixed binding points, see gl_backend.h):
//   Frame      per camera pass (and per shadow cascade): view-projection, eye, light, sky
//              lighting (its cube's roughest level, turn and SH irradiance, ibl.h), the
//              shadow cascades
//   Material   per material: factors, UV sets, terrain tiling
//   Objects    per draw: one ObjectRecord per instance (the object's world transform as
//              three rows of a 3x4 matrix, and its morph weights), read by gl_InstanceID
//   Joints     per skinned object: the joint palette, three rows per joint
//
// Internal to the renderer. Thread safety: the render thread, context current.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "platform/assets/gltf_model.h"
#include "platform/render/gl.h"
#include "platform/render/renderer.h"

namespace velmo::render {

enum MeshFeature : uint32_t {
    featureSkinned = 1u << 0,
    featureMorphShift = 1,  // bits 1..3: morph target count
    featureMorphMask = 7u << 1,
    featureTerrain = 1u << 4,
    featureBaseColorMap = 1u << 5,
    featureMetallicRoughnessMap = 1u << 6,
    featureNormalMap = 1u << 7,
    featureOcclusionMap = 1u << 8,
    featureEmissiveMap = 1u << 9,
    featureAlphaMask = 1u << 10,
    featureAlphaBlend = 1u << 11,
    featureUnlit = 1u << 12,
    featureVertexColors = 1u << 13,
    featureTangents = 1u << 14,
    // Material extensions take bits 15..23.
    featureSpecular = 1u << 15,          // KHR_materials_specular
    featureClearcoat = 1u << 16,         // KHR_materials_clearcoat
    featureSheen = 1u << 17,             // KHR_materials_sheen
    featureTextureTransform = 1u << 18,  // KHR_texture_transform on any of the core textures
    featureTransmission = 1u << 19,      // KHR_materials_transmission (thin-walled), drawn over the scene's copy
    featureVolume = 1u << 20,            // KHR_materials_volume: attenuation of what is transmitted
    featureIridescence = 1u << 21,       // KHR_materials_iridescence: a thin film's interference
    featureAnisotropy = 1u << 22,        // KHR_materials_anisotropy: highlights stretched along a direction
    kFirstPassFeature = 1u << 24,
    featureReceiveShadows = 1u << 24,
    featureDepthOnly = 1u << 25,
    featureContact = 1u << 26,
    featurePunctualLights = 1u << 27,  // the frame has lights besides the main one
};

inline constexpr int kMaxCascades = 4;

// Features of `material` (nullptr: the glTF default material) on a primitive. Without
// `extensions`, the material is drawn as if it had none of its extensions (for comparisons).
uint32_t materialFeatures(const Material* material, const MeshPrimitive& primitive, bool extensions = true);
// What a depth-only or contact pass keeps of a draw's features: the vertex transform and
// what decides coverage (alpha mask with its base colour).
uint32_t coverageFeatures(uint32_t features);

struct FrameBlock {
    glm::mat4 viewProjection{1.0f};
    glm::vec4 cameraPosition{0.0f};
    glm::vec4 cameraForward{0.0f, 0.0f, 1.0f, 0.0f};
    glm::vec4 lightDirection{0.0f, 1.0f, 0.0f, 0.0f};  // towards the light
    glm::vec4 lightColor{0.0f};
    glm::vec4 environment{0.0f};  // x sky cube level of roughness 1, y intensity, zw cos, sin of the sky's turn
    glm::vec4 iblSh[9]{};         // sky irradiance / PI, real SH l <= 2 (xyz)
    glm::mat4 shadowMatrices[kMaxCascades]{};  // world to shadow map: xy 0..1, z depth 0..1
    glm::vec4 cascadeEnds{0.0f};               // view depth where each cascade ends
    glm::vec4 cascadeTexel{0.0f};              // world size of one shadow texel per cascade
    glm::vec4 shadow{0.0f};   // x cascades, y strength, z fade start, w fade end (view depth)
    glm::vec4 contact{0.0f};  // contact pass: x ground height, y fade height
    glm::vec4 punctualCount{0.0f};  // x lights besides the main one
    // Per light four rows: position and range (0: none); colour times intensity and type
    // (0 directional, 1 point, 2 spot); the direction it shines and the cosine of the outer
    // cone; the cosine of the inner cone.
    glm::vec4 punctual[kMaxPunctualLights * 4]{};
    glm::vec4 viewport{0.0f};  // the camera's pixels: x, y, width, height (the scene's copy covers them)
};
static_assert(sizeof(FrameBlock) == 1152);

struct MaterialBlock {
    glm::vec4 baseColorFactor{1.0f};
    glm::vec4 emissiveFactor{0.0f};
    glm::vec4 surface{1.0f, 1.0f, 1.0f, 0.0f};  // metallic, roughness, normal scale, occlusion strength
    glm::vec4 alpha{0.5f, 0.0f, 0.0f, 0.0f};    // x mask cut-off
    glm::ivec4 uvSets{0};                       // base colour, metallic-roughness, normal, occlusion
    glm::ivec4 uvSets2{0};                      // x emissive
    glm::vec4 tileSize[2]{glm::vec4(10.0f), glm::vec4(10.0f)};  // terrain layers 0..3 as xy pairs
    glm::vec4 terrainOrigin{0.0f};
    // The material extensions (their programs read these; the rest pay nothing).
    glm::vec4 dielectric{0.04f, 1.0f, 1.5f, 0.0f};  // x reflectance at normal incidence (from the IOR), y specular factor, z IOR
    glm::vec4 specularColor{1.0f};                  // rgb KHR_materials_specular colour
    glm::vec4 clearcoat{0.0f};                      // x factor, y roughness
    glm::vec4 sheen{0.0f};                          // rgb colour, a roughness
    glm::vec4 transmission{0.0f};                   // x factor, y thickness, z attenuation distance (0: none)
    glm::vec4 attenuationColor{1.0f};
    glm::vec4 iridescence{0.0f, 1.3f, 400.0f, 0.0f}; // x factor, y film IOR, z film thickness (nm)
    glm::vec4 anisotropy{0.0f, 1.0f, 0.0f, 0.0f};    // x strength, y cos and z sin of the rotation
    // KHR_texture_transform per core texture (base colour, metallic-roughness, normal,
    // occlusion, emissive): two rows of the 2 x 3 matrix applied to (u, v, 1).
    glm::vec4 uvTransform[10]{{1, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0},
                              {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
};
static_assert(sizeof(MaterialBlock) == 432);

struct ObjectRecord {
    glm::vec4 rows[3];       // world transform, rows of a 3x4 matrix
    glm::vec4 morphWeights;  // the first four targets
};
static_assert(sizeof(ObjectRecord) == 64);

// The block of `material`; without `extensions`, its extensions' values left at their defaults.
MaterialBlock materialBlock(const Material* material, bool extensions = true);

// The mesh program variants of one renderer.
class MeshPrograms {
public:
    // `maxInstances`: ObjectRecords in one Objects range (the block size allows).
    explicit MeshPrograms(int maxInstances) : maxInstances_(maxInstances) {}
    // The program for `features`, built on first use; 0 when it does not build (said once).
    GLuint get(uint32_t features);
    int maxInstances() const { return maxInstances_; }
    size_t built() const { return programs_.size(); }

private:
    int maxInstances_;
    std::unordered_map<uint32_t, gl::Program> programs_;
};

std::string meshDefines(uint32_t features, int maxInstances);

}  // namespace velmo::render

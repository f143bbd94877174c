// GltfModel: the CPU-side content of one glTF 2.0 file (.glb, or .gltf with its buffers and
// images): node tree, meshes with their vertex streams, materials, pictures (still encoded),
// skins and animation clips. The renderer uploads meshes and decodes pictures later; the
// animation components play the clips.
//
// loadGltf() parses with tinygltf from memory; it never touches the file system: external
// buffers and images are fetched by relative URI through the caller's resolver (the
// package's sibling entries). Everything an index or an accessor says is checked: accessors
// must lie inside their buffer views and buffers (image views too, checked here before
// anything reads them), indices below the vertex count, node trees must be trees (no
// cycles, one parent each), and every reference must exist; what a file may make is
// bounded by the bytes it has (GltfLimits).
// Sparse accessors and Draco compression are refused. Failure names the file and the reason.
//
// What comes out is in this world's axes, not the file's (platform/world_axes.h): z negated
// in every position, normal, tangent, morph delta, translation, rotation and matrix, tangents'
// handedness flipped, every triangle's winding reversed; nothing is mirrored and a model's
// front faces -z. Triangles the file gives no normals are shaded flat, as glTF asks: each
// triangle gets its own three vertices carrying its face normal. Normal-mapped triangles
// without tangents get MikkTSpace tangents on the normal map's texture coordinates
// (tangent_space.h); a vertex whose corners need different tangents is split. Strips and
// fans arrive as triangle lists.
//
// Ownership: a GltfModel is immutable once loaded and shared (shared_ptr) by the package
// that loaded it and every component that uses its meshes, skins or clips; the aliasing
// constructor of shared_ptr hands out one mesh while keeping the whole model alive.
//
// Thread safety: loadGltf is reentrant; a loaded model may be read from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/picture.h"
#include "platform/result.h"

namespace velmo {

struct MeshPrimitive {
    enum class Topology { points, lines, triangles };
    // One morph target: displacements added to the base streams, weighted by the mesh's
    // (or the node's) weights. Each stream is empty or exactly vertexCount() long.
    struct MorphTarget {
        std::vector<glm::vec3> positions, normals, tangents;
    };
    Topology topology = Topology::triangles;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;        // empty only for points and lines the file gives none
    std::vector<glm::vec4> tangents;       // xyz, and w: bitangent = w * cross(normal, tangent)
    std::vector<glm::vec2> texcoords0;
    std::vector<glm::vec2> texcoords1;
    std::vector<glm::vec4> colors0;        // COLOR_0 as RGBA floats (RGB gets a = 1)
    std::vector<glm::u16vec4> joints0;     // skinned meshes: joint indices into the skin
    std::vector<glm::vec4> weights0;
    std::vector<MorphTarget> targets;
    std::vector<uint32_t> indices;         // empty: draw the vertices in order
    int material = -1;                     // index into GltfModel::materials, -1 for the default
    size_t vertexCount() const { return positions.size(); }
};

using MorphTarget = MeshPrimitive::MorphTarget;

struct Mesh {
    std::string name;
    std::vector<MeshPrimitive> primitives;
    std::vector<float> weights;  // default morph weights, one per target
};

struct Material {
    enum class AlphaMode { opaque, mask, blend };
    // A texture as a material uses it: the picture (resolved through the file's texture),
    // the sampler's GL enum values (0: the file gives none) and the UV set.
    struct TextureSlot {
        int picture = -1;     // index into GltfModel::pictures, -1 for none
        int texCoord = 0;     // 0: TEXCOORD_0, 1: TEXCOORD_1
        int wrapS = 10497;    // GL_REPEAT
        int wrapT = 10497;
        int minFilter = 0;
        int magFilter = 0;
        float scale = 1.0f;   // normalTexture.scale, occlusionTexture.strength
    };
    std::string name;
    glm::vec4 baseColorFactor{1.0f};
    float metallicFactor = 1.0f;
    float roughnessFactor = 1.0f;
    TextureSlot baseColor, metallicRoughness, normal, occlusion, emissive;
    glm::vec3 emissiveFactor{0.0f};
    AlphaMode alphaMode = AlphaMode::opaque;
    float alphaCutoff = 0.5f;
    bool doubleSided = false;
    bool unlit = false;  // KHR_materials_unlit
};

using TextureSlot = Material::TextureSlot;

struct Skin {
    std::string name;
    std::vector<int> joints;                  // node indices
    std::vector<glm::mat4> inverseBindMatrices;  // one per joint (identity when absent)
    int skeleton = -1;
};

struct AnimationChannel {
    enum class Path { translation, rotation, scale, weights };
    enum class Interpolation { step, linear, cubicSpline };
    int node = -1;
    Path path = Path::translation;
    Interpolation interpolation = Interpolation::linear;
    std::vector<float> times;   // seconds, ascending
    std::vector<float> values;  // flattened: components per key (x3 for cubic spline)
    int components = 3;         // 3 (T, S), 4 (R as x, y, z, w), or the morph target count
};

struct AnimationClip {
    std::string name;       // the file's name; "" when unnamed
    float duration = 0.0f;  // the latest key of any channel
    std::vector<AnimationChannel> channels;
};

struct GltfNode {
    std::string name;
    int parent = -1;
    std::vector<int> children;
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
    int mesh = -1;
    int skin = -1;
    std::vector<float> weights;  // morph weights; empty: the mesh's
};

struct GltfPicture {
    std::string name;
    std::string mimeType;
    Picture picture;  // encoded bytes and header size
};

struct GltfModel {
    std::string source;  // the entry or file it came from
    std::vector<GltfNode> nodes;
    std::vector<std::vector<int>> scenes;  // root nodes of each scene
    int defaultScene = 0;                  // falls back to 0 when the file names none
    std::vector<Mesh> meshes;
    std::vector<Material> materials;
    std::vector<GltfPicture> pictures;
    std::vector<Skin> skins;
    std::vector<AnimationClip> animations;

    int findNode(std::string_view name) const;
    int findMesh(std::string_view name) const;
    int findSkin(std::string_view name) const;
    int findAnimation(std::string_view name) const;
};

// Fetches an external resource by its URI relative to the glTF file. Returns the bytes or
// an error; never resolves outside the package.
using GltfResolver = std::function<Result<std::vector<uint8_t>>(const std::string& uri)>;

// Bounds on what a file can make, so that a few hundred bytes cannot claim gigabytes: the
// JSON is bounded before it is parsed, and all vertex, index, key and matrix data made
// (4 bytes per component, accessors read again counted again, zero-filled accessors without
// a buffer view included) may not exceed madePerInputByte times the bytes present (the file
// and its buffers) plus madeSlack. The check comes before each allocation.
struct GltfLimits {
    uint64_t maxVertices = 4u << 20;  // per primitive
    uint64_t maxKeys = 1u << 20;      // per channel
    int maxNodeDepth = 1024;          // scene objects are built and copied by recursion
    int maxJsonDepth = 64;
    uint64_t maxJsonValues = 1u << 20;
    uint64_t madePerInputByte = 16;
    uint64_t madeSlack = 16u << 20;
};

// `name` decides binary (".glb") or JSON form and names the file in errors.
Result<std::shared_ptr<const GltfModel>> loadGltf(std::span<const uint8_t> bytes, const std::string& name,
                                                  const GltfResolver& resolver = {}, const GltfLimits& limits = {});

}  // namespace velmo

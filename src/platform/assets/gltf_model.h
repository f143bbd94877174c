// GltfModel: the CPU-side content of one glTF 2.0 file (.glb, or .gltf with its buffers and
// images): node tree, meshes with their vertex streams, materials (with the material
// extensions, gltf_material.h), pictures (still encoded), skins, animation clips, punctual
// lights and per-node instances. The renderer uploads meshes and decodes pictures later; the
// animation components play the clips.
//
// loadGltf() reads the JSON with simdjson straight into these structures and reads accessor
// data from the file's own bytes where they lie (the .glb's binary chunk, external buffers,
// Draco and meshopt streams once decoded); it never touches the file system: external
// buffers and images are fetched by relative URI (percent-escapes decoded) through the
// caller's resolver (the package's sibling entries). Pictures stay encoded, as views into the
// bytes they came in (a package's mapping keeps them alive; see SharedBytes).
// Everything an index or an accessor says is checked: accessors must lie inside their buffer
// views and buffers (image views too, checked here before anything reads them), indices
// below the vertex count, node trees must be trees (no cycles, one parent each), and every
// reference must exist; what a file may make is bounded by the bytes it has (GltfLimits).
// Sparse accessors are refused. Failure names the file and the reason.
//
// Extensions: the ones listed in gltfSupportedExtensions() are read. A file whose
// "extensionsRequired" names any other fails with "requires the unsupported extension X";
// an unknown extension that is only used is skipped with one log line ("glTF extension
// skipped:"). KHR_draco_mesh_compression and EXT_meshopt_compression are decoded here
// (libdraco, libmeshoptimizer), so what comes out looks like an uncompressed file's.
// KHR_mesh_quantization's integer attributes come out as floats, their normalised values
// scaled into -1..1 or 0..1 (GltfLoadOptions::packQuantized keeps them as the file stores
// them instead, for a renderer that draws them unwidened).
//
// What comes out is in this world's axes, not the file's (platform/world_axes.h): z negated
// in every position, normal, tangent, morph delta, translation, rotation, matrix, instance
// and light direction, tangents' handedness flipped, every triangle's winding reversed;
// nothing is mirrored and a model's front faces -z. Triangles the file gives no normals are
// shaded flat, as glTF asks: each triangle gets its own three vertices carrying its face
// normal. Normal-mapped triangles without tangents get MikkTSpace tangents on the normal
// map's texture coordinates (tangent_space.h); a vertex whose corners need different tangents
// is split. Strips and fans arrive as triangle lists, line strips and loops as line lists.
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

#include "platform/assets/gltf_material.h"
#include "platform/assets/picture.h"
#include "platform/assets/shared_bytes.h"
#include "platform/result.h"

namespace velmo {

// A vertex stream kept as the file stores it (KHR_mesh_quantization), already in this
// world's axes: `components` values of `componentType` (a GL enum: 5120 BYTE, 5121
// UNSIGNED_BYTE, 5122 SHORT, 5123 UNSIGNED_SHORT, 5126 FLOAT) per vertex, tightly packed
// with each vertex padded to a multiple of 4 bytes (`stride`), as GL vertex attributes take
// them; `normalized` as the file says.
struct PackedStream {
    int componentType = 0;  // 0: not packed (the float stream holds the values)
    int components = 0;
    bool normalized = false;
    uint32_t stride = 0;
    std::vector<uint8_t> bytes;
    explicit operator bool() const { return componentType != 0; }
    size_t count() const { return stride ? bytes.size() / stride : 0; }
};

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
    // KHR_materials_variants: the material of each of GltfModel::variants, -1 where the
    // variant keeps `material` (empty: every variant does).
    std::vector<int> variantMaterials;
    // With GltfLoadOptions::packQuantized, 8- and 16-bit integer POSITION, NORMAL, TANGENT and
    // TEXCOORD streams land here and their float streams stay empty, where their type holds
    // this world's mirror (signed ones; unsigned positions, normals and tangents stay float)
    // and the loader makes no streams of its own for the primitive (flat normals, tangents);
    // vertexCount() counts either.
    PackedStream packedPositions, packedNormals, packedTangents, packedTexcoords0, packedTexcoords1;
    size_t vertexCount() const { return packedPositions ? packedPositions.count() : positions.size(); }
};

using MorphTarget = MeshPrimitive::MorphTarget;

struct Mesh {
    std::string name;
    std::vector<MeshPrimitive> primitives;
    std::vector<float> weights;  // default morph weights, one per target
};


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
    int light = -1;              // KHR_lights_punctual: index into GltfModel::lights
    std::vector<float> weights;  // morph weights; empty: the mesh's
    // EXT_mesh_gpu_instancing: the mesh is drawn once per instance, each placed by its own
    // transform inside the node's space (empty: drawn once, as usual).
    struct Instance {
        glm::vec3 translation{0.0f};
        glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
        glm::vec3 scale{1.0f};
    };
    std::vector<Instance> instances;
};

// KHR_lights_punctual. A light shines along its node's +z in this world (the file's -z,
// turned by the import; see world_axes.h). Intensity is candela for point and spot lights,
// lux for directional ones; `range` 0 means no range (the inverse-square falloff alone).
struct PunctualLight {
    enum class Type { directional, point, spot };
    std::string name;
    Type type = Type::point;
    glm::vec3 color{1.0f};
    float intensity = 1.0f;
    float range = 0.0f;
    float innerConeAngle = 0.0f;                 // spot: radians from the axis
    float outerConeAngle = 0.78539816339744831f;  // pi / 4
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
    std::vector<PunctualLight> lights;
    std::vector<std::string> variants;  // KHR_materials_variants names; rendering shows the default

    int findNode(std::string_view name) const;
    int findMesh(std::string_view name) const;
    int findSkin(std::string_view name) const;
    int findAnimation(std::string_view name) const;
};

// Fetches an external resource by its URI relative to the glTF file (percent-escapes already
// decoded). Returns the bytes or an error; never resolves outside the package.
using GltfResolver = std::function<Result<std::vector<uint8_t>>(const std::string& uri)>;
// The same, handing the bytes over in place (a package's stored entry, mapped).
using GltfSharedResolver = std::function<Result<SharedBytes>(const std::string& uri)>;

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

struct GltfLoadOptions {
    bool packQuantized = false;  // see PackedStream
};

// `name` decides binary (".glb") or JSON form and names the file in errors. loadGltfShared
// keeps views into `bytes` and into what the resolver hands over (pictures, through their
// owners) instead of copies; loadGltf copies the bytes it is given first.
Result<std::shared_ptr<const GltfModel>> loadGltfShared(const SharedBytes& bytes, const std::string& name,
                                                        const GltfSharedResolver& resolver, const GltfLimits& limits = {},
                                                        const GltfLoadOptions& options = {});
Result<std::shared_ptr<const GltfModel>> loadGltf(std::span<const uint8_t> bytes, const std::string& name,
                                                  const GltfResolver& resolver = {}, const GltfLimits& limits = {},
                                                  const GltfLoadOptions& options = {});

// The extensions loadGltf reads, in the order of the README's table.
std::span<const std::string_view> gltfSupportedExtensions();

}  // namespace velmo

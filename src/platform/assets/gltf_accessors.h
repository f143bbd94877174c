// Checked reads of glTF accessor data from the bytes where they lie: the file's buffers (views
// into the .glb or the resolver's entries), buffer views (EXT_meshopt_compression ones decoded
// once, on first use) and accessors, each checked to lie inside what it names before anything
// is read. What a read makes (4 bytes per component) counts against the load's budget before
// it is allocated (GltfLimits).
//
// Thread safety: one per load.
#pragma once

#include <cstdint>
#include <glm/vec4.hpp>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/assets/gltf_model.h"
#include "platform/assets/shared_bytes.h"
#include "platform/result.h"

namespace velmo::gltf {

// GL enums of the component types.
enum : int { kByte = 5120, kUnsignedByte = 5121, kShort = 5122, kUnsignedShort = 5123, kUnsignedInt = 5125, kFloat = 5126 };

struct MeshoptView {  // EXT_meshopt_compression on a buffer view
    enum class Mode { attributes, triangles, indices };
    enum class Filter { none, octahedral, quaternion, exponential };
    int buffer = -1;
    uint64_t byteOffset = 0;
    uint64_t byteLength = 0;
    uint64_t byteStride = 0;
    uint64_t count = 0;
    Mode mode = Mode::attributes;
    Filter filter = Filter::none;
};

struct BufferView {
    int buffer = -1;
    uint64_t byteOffset = 0;
    uint64_t byteLength = 0;
    uint64_t byteStride = 0;  // 0: tightly packed
    bool meshopt = false;
    MeshoptView compressed;
};

struct Accessor {
    int bufferView = -1;  // -1: all zeros (or, with Draco, the decoded mesh's)
    uint64_t byteOffset = 0;
    int componentType = 0;
    uint64_t count = 0;
    int type = 0;         // kScalar .. kMat4; 0: unknown
    int components = 0;   // 1 SCALAR, 2..4 VECn, 4 MAT2, 9 MAT3, 16 MAT4
    bool normalized = false;
    bool sparse = false;
};

// Element types as accessors declare them.
enum : int { kScalar = 1, kVec2 = 2, kVec3 = 3, kVec4 = 4, kMat2 = 104, kMat3 = 109, kMat4 = 116 };
int elementType(std::string_view name);  // 0 for an unknown name
inline int componentsOf(int type) { return type > 100 ? type - 100 : type; }

size_t componentSize(int componentType);  // 0 for an unknown type

// The elements of one accessor, checked: `count` elements of `components` components, the
// first at `first`, `stride` bytes apart (0: every element is zeros).
struct Located {
    const uint8_t* first = nullptr;
    size_t count = 0;
    size_t components = 0;
    size_t componentSize = 0;
    size_t stride = 0;
    int componentType = 0;
    bool normalized = false;
};

class Reader {
public:
    std::vector<SharedBytes> buffers;
    std::vector<BufferView> views;
    std::vector<Accessor> accessors;

    // Vertex data made so far may not exceed `budget` bytes (see GltfLimits).
    void setBudget(uint64_t inputBytes, uint64_t budget) {
        inputBytes_ = inputBytes;
        budget_ = budget;
    }
    Status spend(uint64_t bytes, const std::string& what) const;

    // The bytes of a buffer view, checked to lie inside its buffer (a compressed view is
    // decoded first; its bytes then live as long as this reader).
    Result<std::span<const uint8_t>> view(int index, const std::string& what) const;
    // The same as a SharedBytes (in place in its buffer, or owning the decoded bytes).
    Result<SharedBytes> sharedView(int index, const std::string& what) const;

    Result<Located> locate(int index, std::initializer_list<int> types, uint64_t maxCount, bool countSpent = true) const;

    // The accessor's elements as floats (normalised integers scaled to 0..1 / -1..1).
    Result<std::vector<float>> floats(int index, std::initializer_list<int> types, uint64_t maxCount) const;
    // Straight into vectors of V (glm::vec2/3/4): one pass, no intermediate array, nothing
    // zero-filled first. `mirror` brings vectors into this world's axes in the same pass:
    // z negated (points, normals, deltas), for tangents w too (world_axes.h).
    enum class Mirror { none, z, tangent };
    template <class V>
    Status vectors(int index, int type, uint64_t maxCount, std::vector<V>& out, Mirror mirror = Mirror::none) const;
    // RGB or RGBA colours as RGBA (a = 1 for RGB).
    Status colors(int index, uint64_t maxCount, std::vector<glm::vec4>& out) const;
    // Unsigned integers (indices, joints); `highest`, when given, receives the largest value.
    // With `reverseWinding`, each whole triangle's second and third indices come out swapped.
    Result<std::vector<uint32_t>> uints(int index, std::initializer_list<int> types, uint64_t maxCount, uint32_t* highest = nullptr,
                                        bool reverseWinding = false) const;
    Result<size_t> count(int index) const;

    // Writes loc.components floats per element, `outStride` floats apart.
    static void copyFloats(const Located& at, float* out, size_t outStride, bool normalize);

private:
    Result<SharedBytes> decodeMeshopt(int index, const std::string& what) const;

    uint64_t inputBytes_ = 0;
    uint64_t budget_ = UINT64_MAX;
    mutable uint64_t spent_ = 0;
    mutable std::map<int, SharedBytes> decoded_;  // meshopt views by index
};

}  // namespace velmo::gltf

#include "platform/assets/gltf_model.h"

#include "platform/assets/json_limits.h"
#include "platform/assets/tangent_space.h"
#include "platform/assets/zip_directory.h"
#include "platform/entry_name.h"
#include "platform/world_axes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <fstream>  // tiny_gltf.h uses it without including it under TINYGLTF_NO_FS
#include <glm/gtc/type_ptr.hpp>
#include <unordered_map>

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_FS
#include <tiny_gltf.h>

namespace velmo {

namespace {

// Index of the first item with that name, or -1.
template <class Item>
int indexByName(const std::vector<Item>& items, std::string_view name) {
    const auto it = std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.name == name; });
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

}  // namespace

int GltfModel::findNode(std::string_view name) const { return indexByName(nodes, name); }
int GltfModel::findMesh(std::string_view name) const { return indexByName(meshes, name); }
int GltfModel::findSkin(std::string_view name) const { return indexByName(skins, name); }
int GltfModel::findAnimation(std::string_view name) const { return indexByName(animations, name); }

namespace {

// --- tinygltf callbacks: no file system, pictures kept encoded --------------------------

struct CallbackContext {
    const GltfResolver* resolver = nullptr;
};

// tinygltf hands a bufferView image over as a pointer it computed without checking the view
// against its buffer, so those bytes are never touched here: Converter::pictures() finds
// them itself, checked. Images from a URI come in a buffer tinygltf owns: they are kept.
bool keepEncodedPicture(tinygltf::Image* image, const int index, std::string* error, std::string*, int, int,
                        const unsigned char* bytes, int size, void*) {
    if (image->bufferView >= 0) return true;
    if (size <= 0) {
        *error = "image " + std::to_string(index) + " is empty";
        return false;
    }
    image->as_is = true;
    image->image.assign(bytes, bytes + size);
    return true;
}

bool anyFileExists(const std::string&, void*) { return true; }
std::string sameFilePath(const std::string& path, void*) { return path; }
bool readThroughResolver(std::vector<unsigned char>* out, std::string* error, const std::string& path, void* user) {
    const auto* context = static_cast<const CallbackContext*>(user);
    if (!context->resolver || !*context->resolver) {
        *error = "external resource " + path + " is not available";
        return false;
    }
    auto bytes = (*context->resolver)(path);
    if (!bytes) {
        *error = bytes.message();
        return false;
    }
    *out = std::move(bytes.value());
    return true;
}
bool refuseWrite(std::string* error, const std::string&, const std::vector<unsigned char>&, void*) {
    *error = "writing is not supported";
    return false;
}

// --- checked accessor reads ----------------------------------------------------------

// Buffers are little-endian; so are the hosts we build for, which lets reads be copies.
static_assert(std::endian::native == std::endian::little);

// The elements of a float accessor as a random-access range of V, each loaded with memcpy
// (buffers carry no alignment promise).
template <class V>
struct Elements {
    using iterator_category = std::random_access_iterator_tag;
    using value_type = V;
    using difference_type = std::ptrdiff_t;
    using pointer = const V*;
    using reference = V;
    const uint8_t* at = nullptr;
    size_t stride = 0;
    V operator*() const {
        V v;
        std::memcpy(&v, at, sizeof(V));
        return v;
    }
    Elements& operator++() {
        at += stride;
        return *this;
    }
    Elements operator++(int) {
        Elements before = *this;
        at += stride;
        return before;
    }
    Elements& operator--() {
        at -= stride;
        return *this;
    }
    Elements& operator+=(difference_type n) {
        at += n * static_cast<difference_type>(stride);
        return *this;
    }
    difference_type operator-(const Elements& other) const { return (at - other.at) / static_cast<difference_type>(stride); }
    bool operator==(const Elements& other) const { return at == other.at; }
    bool operator!=(const Elements& other) const { return at != other.at; }
};

class Reader {
public:
    explicit Reader(const tinygltf::Model& model) : model_(model) {}

    // The accessor's elements as floats (normalized integers scaled to 0..1 / -1..1; with
    // `normalize`, integers are scaled even when the file does not say so).
    Result<std::vector<float>> floats(int index, std::initializer_list<int> types, uint64_t maxCount) const {
        auto view = locate(index, types, maxCount);
        if (!view) return view.error();
        std::vector<float> out(view->count * view->components);
        copyFloats(view.value(), out.data(), view->components, false);
        return out;
    }

    // The accessor's elements straight into vectors of V (glm::vec2/3/4): one pass, no
    // intermediate array. The accessor's type must have V's component count.
    template <class V>
    Status vectors(int index, int type, uint64_t maxCount, std::vector<V>& out, bool normalize = false) const {
        auto view = locate(index, {type}, maxCount);
        if (!view) return view.error();
        constexpr size_t n = static_cast<size_t>(V::length());
        if (view->components != n) return fail("accessor ", std::to_string(index), " has the wrong element type");
        const Located& at = view.value();
        if (at.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT && at.stride != 0 && at.stride != sizeof(V)) {
            // Interleaved floats: each element loaded once, straight into place (no zero
            // fill first, no intermediate array). Tightly packed ones are one copy below.
            out.clear();
            out.insert(out.end(), Elements<V>{at.first, at.stride}, Elements<V>{at.first + at.count * at.stride, at.stride});
            return {};
        }
        out.resize(at.count);
        copyFloats(at, out.empty() ? nullptr : &out[0][0], n, normalize);
        return {};
    }

    // RGB or RGBA colours as RGBA (a = 1 for RGB).
    Status colors(int index, uint64_t maxCount, std::vector<glm::vec4>& out) const {
        auto view = locate(index, {TINYGLTF_TYPE_VEC3, TINYGLTF_TYPE_VEC4}, maxCount);
        if (!view) return view.error();
        out.assign(view->count, glm::vec4(1.0f));
        copyFloats(view.value(), out.empty() ? nullptr : &out[0][0], 4, true);
        return {};
    }

    // The accessor's elements as unsigned integers (indices, joints).
    // `highest`, when given, receives the largest value (0 for none), found in the same pass.
    Result<std::vector<uint32_t>> uints(int index, std::initializer_list<int> types, uint64_t maxCount, uint32_t* highest = nullptr) const {
        auto view = locate(index, types, maxCount);
        if (!view) return view.error();
        const Located& at = view.value();
        if (at.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
            at.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
            at.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
            return fail("accessor ", std::to_string(index), " must hold unsigned integers");
        }
        std::vector<uint32_t> out(at.count * at.components);
        const size_t elementSize = at.components * at.componentSize;
        // One loop per component size, so the inner loop has no branch (the files we read
        // are little-endian, as are the hosts we run on).
        uint32_t top = 0;
        switch (at.componentSize) {
            case 1: top = widen<uint8_t>(at, out.data()); break;
            case 2: top = widen<uint16_t>(at, out.data()); break;
            default:
                if (at.stride == elementSize) {
                    if (!out.empty()) std::memcpy(out.data(), at.first, out.size() * sizeof(uint32_t));
                    if (highest) top = out.empty() ? 0 : *std::max_element(out.begin(), out.end());
                } else {
                    top = widen<uint32_t>(at, out.data());
                }
                break;
        }
        if (highest) *highest = top;
        return out;
    }

    Result<size_t> count(int index) const {
        if (index < 0 || static_cast<size_t>(index) >= model_.accessors.size()) return fail("accessor ", std::to_string(index), " does not exist");
        return model_.accessors[static_cast<size_t>(index)].count;
    }

private:
    struct Located {
        const uint8_t* first = nullptr;  // nullptr: no buffer view, all zeros
        size_t count = 0;
        size_t components = 0;
        size_t componentSize = 0;
        size_t stride = 0;
        int componentType = 0;
        bool normalized = false;
    };

    Result<Located> locate(int index, std::initializer_list<int> types, uint64_t maxCount) const {
        const std::string what = "accessor " + std::to_string(index);
        if (index < 0 || static_cast<size_t>(index) >= model_.accessors.size()) return fail(what, " does not exist");
        const tinygltf::Accessor& accessor = model_.accessors[static_cast<size_t>(index)];
        if (accessor.sparse.isSparse) return fail(what, " is sparse, which is not supported");
        if (std::find(types.begin(), types.end(), accessor.type) == types.end()) return fail(what, " has the wrong element type");
        const int components = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type));
        const int componentSize = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(accessor.componentType));
        if (components <= 0 || componentSize <= 0 || componentSize == 8) return fail(what, " has an unsupported component type");
        if (accessor.count > maxCount) return fail(what, " has ", std::to_string(accessor.count), " elements, more than the limit ", std::to_string(maxCount));
        // What the read will make (floats or 32-bit integers) counts against the budget
        // before anything is allocated.
        if (auto s = spend(uint64_t{accessor.count} * static_cast<uint64_t>(components) * 4, what); !s) return s.error();
        Located at;
        at.count = accessor.count;
        at.components = static_cast<size_t>(components);
        at.componentSize = static_cast<size_t>(componentSize);
        at.componentType = accessor.componentType;
        at.normalized = accessor.normalized;
        const size_t elementSize = at.components * at.componentSize;
        if (accessor.bufferView < 0) {
            static const uint8_t zeros[64] = {};
            at.first = zeros;
            at.stride = 0;
            return at;
        }
        auto view = this->view(accessor.bufferView, what);
        if (!view) return view.error();
        const tinygltf::BufferView& bv = model_.bufferViews[static_cast<size_t>(accessor.bufferView)];
        at.stride = bv.byteStride ? bv.byteStride : elementSize;
        if (at.stride < elementSize) return fail(what, ": the buffer view's stride is smaller than an element");
        if (at.count > 0) {
            // count is bounded by maxCount and the stride by the view, so this cannot wrap.
            const uint64_t span = uint64_t{at.stride} * (at.count - 1) + elementSize;
            if (!zipdir::fits(accessor.byteOffset, span, view->size())) return fail(what, " runs past the end of its buffer view");
        }
        at.first = view->data() + accessor.byteOffset;
        return at;
    }

public:
    // The bytes of a buffer view, checked to lie inside its buffer.
    Result<std::span<const uint8_t>> view(int index, const std::string& what) const {
        if (index < 0 || static_cast<size_t>(index) >= model_.bufferViews.size()) return fail(what, " names a missing buffer view");
        const tinygltf::BufferView& view = model_.bufferViews[static_cast<size_t>(index)];
        if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model_.buffers.size()) return fail(what, ": its buffer view names a missing buffer");
        const auto& data = model_.buffers[static_cast<size_t>(view.buffer)].data;
        if (!zipdir::fits(view.byteOffset, view.byteLength, data.size())) return fail(what, ": its buffer view runs past the end of its buffer");
        if (view.byteStride > data.size()) return fail(what, ": its buffer view's stride is larger than its buffer");
        return std::span<const uint8_t>(data.data() + view.byteOffset, view.byteLength);
    }

    // Vertex data made so far may not exceed `budget` bytes (see GltfLimits).
    void setBudget(uint64_t inputBytes, uint64_t budget) {
        inputBytes_ = inputBytes;
        budget_ = budget;
    }
    Status spend(uint64_t bytes, const std::string& what) const {
        if (bytes > budget_ - spent_) {
            return fail(what, ": the file would make more than ", std::to_string(budget_), " bytes of vertex data from its ",
                        std::to_string(inputBytes_), " bytes");
        }
        spent_ += bytes;
        return {};
    }

private:
    // Writes at.components floats per element, `outStride` floats apart.
    static void copyFloats(const Located& at, float* out, size_t outStride, bool normalize) {
        if (at.count == 0) return;
        const bool normalized = at.normalized || normalize;
        if (at.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) {
            const size_t elementSize = at.components * sizeof(float);
            if (at.stride == elementSize && outStride == at.components) {
                std::memcpy(out, at.first, at.count * elementSize);
            } else {
                for (size_t e = 0; e < at.count; ++e) std::memcpy(out + e * outStride, at.first + e * at.stride, elementSize);
            }
            return;
        }
        for (size_t e = 0; e < at.count; ++e) {
            const uint8_t* element = at.first + e * at.stride;
            for (size_t c = 0; c < at.components; ++c) {
                out[e * outStride + c] = readFloat(element + c * at.componentSize, at.componentType, normalized);
            }
        }
    }

    // Widens to 32 bits; returns the largest value, found in the same pass.
    template <class T>
    static uint32_t widen(const Located& at, uint32_t* out) {
        uint32_t top = 0;
        if (at.components == 1 && at.stride == sizeof(T)) {
            // Indices, the common case: one tight loop.
            for (size_t e = 0; e < at.count; ++e) {
                T value;
                std::memcpy(&value, at.first + e * sizeof(T), sizeof(T));
                out[e] = value;
                top = std::max<uint32_t>(top, value);
            }
            return top;
        }
        for (size_t e = 0; e < at.count; ++e) {
            const uint8_t* element = at.first + e * at.stride;
            for (size_t c = 0; c < at.components; ++c) {
                T value;
                std::memcpy(&value, element + c * sizeof(T), sizeof(T));
                out[e * at.components + c] = value;
                top = std::max<uint32_t>(top, value);
            }
        }
        return top;
    }

    static float readFloat(const uint8_t* p, int type, bool normalized) {
        switch (type) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT: {
                float value;
                std::memcpy(&value, p, 4);
                return value;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? *p / 255.0f : *p;
            case TINYGLTF_COMPONENT_TYPE_BYTE: {
                const auto v = static_cast<int8_t>(*p);
                return normalized ? std::max(v / 127.0f, -1.0f) : v;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                const uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
                return normalized ? v / 65535.0f : v;
            }
            case TINYGLTF_COMPONENT_TYPE_SHORT: {
                const auto v = static_cast<int16_t>(p[0] | (p[1] << 8));
                return normalized ? std::max(v / 32767.0f, -1.0f) : v;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                uint32_t v;
                std::memcpy(&v, p, 4);
                return normalized ? static_cast<float>(v / 4294967295.0) : static_cast<float>(v);
            }
            case TINYGLTF_COMPONENT_TYPE_INT: {
                int32_t v;
                std::memcpy(&v, p, 4);
                return static_cast<float>(v);
            }
            default: return 0.0f;
        }
    }

    const tinygltf::Model& model_;
    uint64_t inputBytes_ = 0;
    uint64_t budget_ = UINT64_MAX;
    mutable uint64_t spent_ = 0;
};

// --- conversion ----------------------------------------------------------------------

class Converter {
public:
    Converter(tinygltf::Model& source, const GltfLimits& limits, GltfModel& out)
        : source_(source), limits_(limits), reader_(source), out_(out) {}

    Status run(uint64_t inputBytes) {
        uint64_t buffers = 0;
        for (const auto& buffer : source_.buffers) buffers += buffer.data.size();
        const uint64_t backed = inputBytes + buffers;
        reader_.setBudget(backed, backed * limits_.madePerInputByte + limits_.madeSlack);
        if (auto s = pictures(); !s) return s;
        if (auto s = materials(); !s) return s;
        if (auto s = meshes(); !s) return s;
        if (auto s = nodes(); !s) return s;
        if (auto s = scenes(); !s) return s;
        if (auto s = skins(); !s) return s;
        return animations();
    }

private:
    Status pictures() {
        for (size_t i = 0; i < source_.images.size(); ++i) {
            tinygltf::Image& image = source_.images[i];
            const std::string what = "image " + std::to_string(i);
            GltfPicture picture;
            picture.name = image.name;
            picture.mimeType = image.mimeType;
            std::span<const uint8_t> encoded = image.image;
            if (image.bufferView >= 0) {
                auto view = reader_.view(image.bufferView, what);
                if (!view) return view.error();
                encoded = view.value();
            }
            if (encoded.empty()) return fail(what, " is empty");
            auto info = inspectPicture(encoded);
            if (!info) return fail(what, ": ", info.message());
            picture.picture.name = image.name;
            picture.picture.info = info.value();
            if (image.bufferView >= 0) {
                picture.picture.encoded = std::vector<uint8_t>(encoded.begin(), encoded.end());
            } else {
                picture.picture.encoded = std::move(image.image);  // the parsed model is dropped after this
            }
            out_.pictures.push_back(std::move(picture));
        }
        return {};
    }

    Status materials() {
        for (size_t i = 0; i < source_.materials.size(); ++i) {
            const tinygltf::Material& m = source_.materials[i];
            Material material;
            material.name = m.name;
            const auto& pbr = m.pbrMetallicRoughness;
            if (pbr.baseColorFactor.size() == 4) {
                for (int c = 0; c < 4; ++c) material.baseColorFactor[c] = static_cast<float>(pbr.baseColorFactor[static_cast<size_t>(c)]);
            }
            const std::string what = "material " + std::to_string(i);
            if (auto s = slot(pbr.baseColorTexture.index, pbr.baseColorTexture.texCoord, 1.0, what, material.baseColor); !s) return s;
            if (auto s = slot(pbr.metallicRoughnessTexture.index, pbr.metallicRoughnessTexture.texCoord, 1.0, what, material.metallicRoughness); !s) return s;
            if (auto s = slot(m.normalTexture.index, m.normalTexture.texCoord, m.normalTexture.scale, what, material.normal); !s) return s;
            if (auto s = slot(m.occlusionTexture.index, m.occlusionTexture.texCoord, m.occlusionTexture.strength, what, material.occlusion); !s) return s;
            if (auto s = slot(m.emissiveTexture.index, m.emissiveTexture.texCoord, 1.0, what, material.emissive); !s) return s;
            if (m.emissiveFactor.size() == 3) {
                for (int c = 0; c < 3; ++c) material.emissiveFactor[c] = static_cast<float>(m.emissiveFactor[static_cast<size_t>(c)]);
            }
            material.unlit = m.extensions.count("KHR_materials_unlit") > 0;
            material.metallicFactor = static_cast<float>(pbr.metallicFactor);
            material.roughnessFactor = static_cast<float>(pbr.roughnessFactor);
            if (m.alphaMode == "MASK") material.alphaMode = Material::AlphaMode::mask;
            if (m.alphaMode == "BLEND") material.alphaMode = Material::AlphaMode::blend;
            material.alphaCutoff = static_cast<float>(m.alphaCutoff);
            material.doubleSided = m.doubleSided;
            out_.materials.push_back(std::move(material));
        }
        return {};
    }

    // Resolves a material's texture reference through the file's texture and sampler.
    Status slot(int texture, int texCoord, double scale, const std::string& what, TextureSlot& out) const {
        out.scale = static_cast<float>(scale);
        if (texture < 0) return {};
        if (static_cast<size_t>(texture) >= source_.textures.size()) return fail(what, " names a missing texture");
        const tinygltf::Texture& t = source_.textures[static_cast<size_t>(texture)];
        if (t.source < 0 || static_cast<size_t>(t.source) >= out_.pictures.size()) {
            return fail("texture ", std::to_string(texture), " names a missing image");
        }
        if (texCoord < 0 || texCoord > 1) return fail(what, " uses TEXCOORD_", std::to_string(texCoord), ", which is not supported");
        out.picture = t.source;
        out.texCoord = texCoord;
        if (t.sampler >= 0) {
            if (static_cast<size_t>(t.sampler) >= source_.samplers.size()) return fail("texture ", std::to_string(texture), " names a missing sampler");
            const tinygltf::Sampler& sampler = source_.samplers[static_cast<size_t>(t.sampler)];
            out.wrapS = sampler.wrapS;
            out.wrapT = sampler.wrapT;
            out.minFilter = std::max(sampler.minFilter, 0);
            out.magFilter = std::max(sampler.magFilter, 0);
        }
        return {};
    }

    Status meshes() {
        for (size_t i = 0; i < source_.meshes.size(); ++i) {
            const tinygltf::Mesh& m = source_.meshes[i];
            Mesh mesh;
            mesh.name = m.name;
            mesh.weights.assign(m.weights.begin(), m.weights.end());
            for (size_t p = 0; p < m.primitives.size(); ++p) {
                MeshPrimitive primitive;
                if (auto s = readPrimitive(m.primitives[p], primitive); !s) {
                    return fail("mesh ", std::to_string(i), " (", m.name, ") primitive ", std::to_string(p), ": ", s.message());
                }
                mesh.primitives.push_back(std::move(primitive));
            }
            out_.meshes.push_back(std::move(mesh));
        }
        return {};
    }

    Status readPrimitive(const tinygltf::Primitive& p, MeshPrimitive& out) {
        if (p.extensions.count("KHR_draco_mesh_compression")) return fail("Draco compression is not supported");
        auto attribute = [&](const char* name) {
            auto it = p.attributes.find(name);
            return it == p.attributes.end() ? -1 : it->second;
        };
        const int position = attribute("POSITION");
        if (position < 0) return fail("no POSITION attribute");
        if (auto s = reader_.vectors(position, TINYGLTF_TYPE_VEC3, limits_.maxVertices, out.positions); !s) return s;
        const size_t vertices = out.positions.size();
        auto sameCount = [&](const std::string& name, size_t got) -> Status {
            if (got != vertices) return fail(name, " has ", std::to_string(got), " elements for ", std::to_string(vertices), " vertices");
            return {};
        };
        // An optional stream: absent leaves `into` empty; present must match the vertices.
        auto stream = [&](const std::map<std::string, int>& attributes, const std::string& name, int type, auto& into,
                          bool normalize = false) -> Status {
            const auto it = attributes.find(name);
            if (it == attributes.end()) return {};
            if (auto s = reader_.vectors(it->second, type, limits_.maxVertices, into, normalize); !s) return fail(name, ": ", s.message());
            return sameCount(name, into.size());
        };
        if (auto s = stream(p.attributes, "NORMAL", TINYGLTF_TYPE_VEC3, out.normals); !s) return s;
        if (auto s = stream(p.attributes, "TANGENT", TINYGLTF_TYPE_VEC4, out.tangents); !s) return s;
        if (auto s = stream(p.attributes, "TEXCOORD_0", TINYGLTF_TYPE_VEC2, out.texcoords0); !s) return s;
        if (auto s = stream(p.attributes, "TEXCOORD_1", TINYGLTF_TYPE_VEC2, out.texcoords1); !s) return s;
        if (int a = attribute("COLOR_0"); a >= 0) {
            if (auto s = reader_.colors(a, limits_.maxVertices, out.colors0); !s) return fail("COLOR_0: ", s.message());
            if (auto s = sameCount("COLOR_0", out.colors0.size()); !s) return s;
        }
        if (int a = attribute("JOINTS_0"); a >= 0) {
            auto v = reader_.uints(a, {TINYGLTF_TYPE_VEC4}, limits_.maxVertices);
            if (!v) return v.error();
            out.joints0.resize(v->size() / 4);
            for (size_t i = 0; i < out.joints0.size(); ++i) {
                for (int c = 0; c < 4; ++c) {
                    const uint32_t joint = v.value()[i * 4 + static_cast<size_t>(c)];
                    if (joint > 0xFFFF) return fail("joint index ", std::to_string(joint), " is out of range");
                    out.joints0[i][c] = static_cast<uint16_t>(joint);
                }
            }
            if (auto s = sameCount("JOINTS_0", out.joints0.size()); !s) return s;
        }
        if (auto s = stream(p.attributes, "WEIGHTS_0", TINYGLTF_TYPE_VEC4, out.weights0); !s) return s;
        for (size_t t = 0; t < p.targets.size(); ++t) {
            MorphTarget target;
            const std::string what = "morph target " + std::to_string(t) + " ";
            if (auto s = stream(p.targets[t], "POSITION", TINYGLTF_TYPE_VEC3, target.positions); !s) return fail(what, s.message());
            if (auto s = stream(p.targets[t], "NORMAL", TINYGLTF_TYPE_VEC3, target.normals); !s) return fail(what, s.message());
            if (auto s = stream(p.targets[t], "TANGENT", TINYGLTF_TYPE_VEC3, target.tangents); !s) return fail(what, s.message());
            out.targets.push_back(std::move(target));
        }
        if (p.indices >= 0) {
            uint32_t highest = 0;
            auto v = reader_.uints(p.indices, {TINYGLTF_TYPE_SCALAR}, limits_.maxVertices * 6, &highest);
            if (!v) return v.error();
            out.indices = std::move(v.value());
            if (!out.indices.empty() && highest >= vertices) {
                return fail("index ", std::to_string(highest), " is not below the vertex count ", std::to_string(vertices));
            }
        }
        if (p.material >= 0) {
            if (static_cast<size_t>(p.material) >= out_.materials.size()) return fail("names a missing material");
            out.material = p.material;
        }
        switch (p.mode) {
            case TINYGLTF_MODE_POINTS: out.topology = MeshPrimitive::Topology::points; break;
            case TINYGLTF_MODE_LINE: out.topology = MeshPrimitive::Topology::lines; break;
            case TINYGLTF_MODE_TRIANGLES: out.topology = MeshPrimitive::Topology::triangles; break;
            case TINYGLTF_MODE_TRIANGLE_STRIP:
            case TINYGLTF_MODE_TRIANGLE_FAN: {
                const size_t n = out.indices.empty() ? out.vertexCount() : out.indices.size();
                if (auto s = reader_.spend(n > 2 ? uint64_t{n - 2} * 3 * 4 : 0, "the triangle list"); !s) return s;
                toTriangleList(out, p.mode == TINYGLTF_MODE_TRIANGLE_FAN);
                break;
            }
            default: return fail("primitive mode ", std::to_string(p.mode), " is not supported");
        }
        toWorldAxes(out);
        if (out.topology != MeshPrimitive::Topology::triangles) return {};
        if (out.normals.empty()) {
            if (auto s = flatNormals(out); !s) return s;
        }
        if (out.tangents.empty() && out.material >= 0) {
            const TextureSlot& normalMap = out_.materials[static_cast<size_t>(out.material)].normal;
            if (normalMap.picture >= 0) return generateTangents(out, normalMap.texCoord == 1 ? out.texcoords1 : out.texcoords0);
        }
        return {};
    }

    // Every per-vertex stream of a primitive, morph targets' included.
    template <class F>
    static void forEachStream(MeshPrimitive& p, F&& f) {
        f(p.positions);
        f(p.normals);
        f(p.tangents);
        f(p.texcoords0);
        f(p.texcoords1);
        f(p.colors0);
        f(p.joints0);
        f(p.weights0);
        for (MorphTarget& target : p.targets) {
            f(target.positions);
            f(target.normals);
            f(target.tangents);
        }
    }

    static uint64_t bytesPerVertex(MeshPrimitive& p) {
        uint64_t bytes = 0;
        forEachStream(p, [&](auto& stream) { bytes += stream.empty() ? 0 : sizeof(stream[0]); });
        return bytes;
    }

    // glTF's right-handed data into this world (see world_axes.h): z negated, each
    // triangle's second and third corners swapped so that fronts stay fronts.
    static void toWorldAxes(MeshPrimitive& out) {
        for (glm::vec3& v : out.positions) v = axes::fromGltf(v);
        for (glm::vec3& v : out.normals) v = axes::fromGltf(v);
        for (glm::vec4& t : out.tangents) t = axes::tangentFromGltf(t);
        for (MorphTarget& target : out.targets) {
            for (auto* stream : {&target.positions, &target.normals, &target.tangents}) {
                for (glm::vec3& v : *stream) v = axes::fromGltf(v);
            }
        }
        if (out.topology != MeshPrimitive::Topology::triangles) return;
        if (!out.indices.empty()) {
            for (size_t i = 0; i + 2 < out.indices.size(); i += 3) std::swap(out.indices[i + 1], out.indices[i + 2]);
            return;
        }
        forEachStream(out, [](auto& stream) {
            for (size_t i = 0; i + 2 < stream.size(); i += 3) std::swap(stream[i + 1], stream[i + 2]);
        });
    }

    // A primitive without normals is shaded flat, as glTF asks: each triangle gets its own
    // three vertices, all with the triangle's normal. In this world's clockwise order the
    // cross product (b - a) x (c - a) points out of the front.
    Status flatNormals(MeshPrimitive& out) {
        const size_t corners = (out.indices.empty() ? out.vertexCount() : out.indices.size()) / 3 * 3;
        if (corners > limits_.maxVertices) {
            return fail("flat shading makes ", std::to_string(corners), " vertices, more than the limit ", std::to_string(limits_.maxVertices));
        }
        if (auto s = reader_.spend(uint64_t{corners} * (bytesPerVertex(out) + sizeof(glm::vec3)), "the flat-shaded vertices"); !s) return s;
        if (!out.indices.empty()) {
            const std::vector<uint32_t> order = std::move(out.indices);
            out.indices.clear();
            forEachStream(out, [&](auto& stream) {
                if (stream.empty()) return;
                std::remove_reference_t<decltype(stream)> corner(corners);
                for (size_t i = 0; i < corners; ++i) corner[i] = stream[order[i]];
                stream = std::move(corner);
            });
        } else {
            // Vertices after the last whole triangle draw nothing.
            forEachStream(out, [&](auto& stream) { stream.resize(std::min(stream.size(), corners)); });
        }
        out.normals.resize(corners);
        for (size_t i = 0; i < corners; i += 3) {
            const glm::vec3 a = out.positions[i], b = out.positions[i + 1], c = out.positions[i + 2];
            const glm::vec3 cross = glm::cross(b - a, c - a);
            const float length = glm::length(cross);
            const glm::vec3 normal = length > 0.0f && std::isfinite(length) ? cross / length : axes::up;
            out.normals[i] = out.normals[i + 1] = out.normals[i + 2] = normal;
        }
        return {};
    }

    // Tangents for a normal-mapped primitive that has none, by the MikkTSpace rules on the
    // normal map's texture coordinates. MikkTSpace's v runs up the picture and glTF's down,
    // so its sign is negated. A vertex whose corners get different tangents is split.
    Status generateTangents(MeshPrimitive& out, const std::vector<glm::vec2>& texcoords) {
        if (texcoords.empty() || out.normals.empty()) return {};
        std::vector<uint32_t> order = out.indices;
        if (order.empty()) {
            order.resize(out.vertexCount() / 3 * 3);
            for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
        }
        if (auto s = reader_.spend(uint64_t{order.size()} * 2 * sizeof(glm::vec4), "the tangents"); !s) return s;
        std::vector<glm::vec4> corner = mikkTSpaceCornerTangents(out.positions, out.normals, texcoords, order);
        const size_t vertices = out.vertexCount();
        std::vector<glm::vec4> tangents(vertices, glm::vec4(0.0f));
        std::vector<uint32_t> copiedFrom;
        struct Key {
            uint32_t vertex;
            glm::vec4 tangent;
            bool operator==(const Key& other) const { return vertex == other.vertex && tangent == other.tangent; }
        };
        struct Hash {
            size_t operator()(const Key& key) const {
                uint64_t h = key.vertex;
                for (int c = 0; c < 4; ++c) h = h * 1099511628211ull ^ std::bit_cast<uint32_t>(key.tangent[c]);
                return static_cast<size_t>(h ^ (h >> 31));
            }
        };
        std::unordered_map<Key, uint32_t, Hash> copies;
        for (size_t i = 0; i < order.size(); ++i) {
            const uint32_t v = order[i];
            const glm::vec4 t(glm::vec3(corner[i]), -corner[i].w);
            if (tangents[v].w == 0.0f) {
                tangents[v] = t;
            } else if (tangents[v] != t) {
                auto [it, added] = copies.try_emplace(Key{v, t}, static_cast<uint32_t>(vertices + copiedFrom.size()));
                if (added) {
                    copiedFrom.push_back(v);
                    tangents.push_back(t);
                }
                order[i] = it->second;
            }
        }
        if (vertices + copiedFrom.size() > limits_.maxVertices) {
            return fail("its tangents make ", std::to_string(vertices + copiedFrom.size()), " vertices, more than the limit ",
                        std::to_string(limits_.maxVertices));
        }
        if (auto s = reader_.spend(uint64_t{copiedFrom.size()} * bytesPerVertex(out), "the vertices the tangents split"); !s) return s;
        forEachStream(out, [&](auto& stream) {
            if (stream.empty()) return;
            stream.reserve(vertices + copiedFrom.size());
            for (uint32_t from : copiedFrom) stream.push_back(stream[from]);
        });
        // Vertices no triangle uses keep a valid frame too.
        for (size_t v = 0; v < vertices; ++v) {
            if (tangents[v].w == 0.0f) tangents[v] = glm::vec4(1.0f, 0.0f, 0.0f, 1.0f);
        }
        out.tangents = std::move(tangents);
        out.indices = std::move(order);
        return {};
    }

    static void toTriangleList(MeshPrimitive& out, bool fan) {
        std::vector<uint32_t> order = out.indices;
        if (order.empty()) {
            order.resize(out.vertexCount());
            for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
        }
        std::vector<uint32_t> list;
        for (size_t i = 2; i < order.size(); ++i) {
            if (fan) {
                list.insert(list.end(), {order[0], order[i - 1], order[i]});
            } else if (i % 2 == 0) {
                list.insert(list.end(), {order[i - 2], order[i - 1], order[i]});
            } else {
                list.insert(list.end(), {order[i - 1], order[i - 2], order[i]});
            }
        }
        out.indices = std::move(list);
        out.topology = MeshPrimitive::Topology::triangles;
    }

    Status nodes() {
        const size_t count = source_.nodes.size();
        out_.nodes.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const tinygltf::Node& n = source_.nodes[i];
            GltfNode& node = out_.nodes[i];
            node.name = n.name;
            node.weights.assign(n.weights.begin(), n.weights.end());
            if (n.mesh >= 0) {
                if (static_cast<size_t>(n.mesh) >= out_.meshes.size()) return fail("node ", std::to_string(i), " names a missing mesh");
                node.mesh = n.mesh;
            }
            if (n.skin >= 0) {
                if (static_cast<size_t>(n.skin) >= source_.skins.size()) return fail("node ", std::to_string(i), " names a missing skin");
                node.skin = n.skin;
            }
            if (n.matrix.size() == 16) {
                const glm::dmat4 m = axes::matrixFromGltf(glm::make_mat4(n.matrix.data()));
                node.translation = glm::vec3(m[3]);
                glm::vec3 scale(glm::length(glm::dvec3(m[0])), glm::length(glm::dvec3(m[1])), glm::length(glm::dvec3(m[2])));
                if (glm::determinant(glm::dmat3(m)) < 0) scale.x = -scale.x;
                glm::mat3 rotation(1.0f);
                for (int c = 0; c < 3; ++c) {
                    if (scale[c] != 0.0f) rotation[c] = glm::vec3(m[c]) / scale[c];
                }
                node.scale = scale;
                node.rotation = glm::normalize(glm::quat_cast(rotation));
            } else {
                if (n.translation.size() == 3) node.translation = axes::fromGltf({n.translation[0], n.translation[1], n.translation[2]});
                if (n.rotation.size() == 4) {
                    node.rotation = axes::rotationFromGltf(glm::quat(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                                                                     static_cast<float>(n.rotation[1]), static_cast<float>(n.rotation[2])));
                    if (glm::length(node.rotation) > 0.0f) node.rotation = glm::normalize(node.rotation);
                }
                if (n.scale.size() == 3) node.scale = {n.scale[0], n.scale[1], n.scale[2]};
            }
            for (int child : n.children) {
                if (child < 0 || static_cast<size_t>(child) >= count || static_cast<size_t>(child) == i) {
                    return fail("node ", std::to_string(i), " names an invalid child ", std::to_string(child));
                }
                GltfNode& c = out_.nodes[static_cast<size_t>(child)];
                if (c.parent >= 0) return fail("node ", std::to_string(child), " has more than one parent");
                c.parent = static_cast<int>(i);
                node.children.push_back(child);
            }
        }
        // One parent each still allows a loop (0 -> 1 -> 0). Walk up from every node; a walk
        // stops at a node whose depth is known, so every node is walked once (linear), and
        // the depths come out too: scene objects are built and copied by recursion, so the
        // depth is bounded.
        constexpr uint32_t unknown = UINT32_MAX;
        constexpr uint32_t onPath = UINT32_MAX - 1;
        std::vector<uint32_t> depth(count, unknown);
        std::vector<int> path;
        for (size_t i = 0; i < count; ++i) {
            path.clear();
            int at = static_cast<int>(i);
            while (at >= 0 && depth[static_cast<size_t>(at)] == unknown) {
                depth[static_cast<size_t>(at)] = onPath;
                path.push_back(at);
                at = out_.nodes[static_cast<size_t>(at)].parent;
            }
            if (at >= 0 && depth[static_cast<size_t>(at)] == onPath) return fail("the node hierarchy has a cycle through node ", std::to_string(at));
            uint32_t d = at < 0 ? 0 : depth[static_cast<size_t>(at)] + 1;
            for (auto it = path.rbegin(); it != path.rend(); ++it, ++d) {
                if (d >= static_cast<uint32_t>(limits_.maxNodeDepth)) {
                    return fail("the node hierarchy is deeper than ", std::to_string(limits_.maxNodeDepth), " levels");
                }
                depth[static_cast<size_t>(*it)] = d;
            }
        }
        return {};
    }

    Status scenes() {
        for (size_t s = 0; s < source_.scenes.size(); ++s) {
            std::vector<int> roots;
            for (int node : source_.scenes[s].nodes) {
                if (node < 0 || static_cast<size_t>(node) >= out_.nodes.size()) return fail("scene ", std::to_string(s), " names a missing node");
                if (out_.nodes[static_cast<size_t>(node)].parent >= 0) return fail("scene ", std::to_string(s), " lists node ", std::to_string(node), ", which has a parent");
                roots.push_back(node);
            }
            out_.scenes.push_back(std::move(roots));
        }
        if (source_.defaultScene >= 0) {
            if (static_cast<size_t>(source_.defaultScene) >= out_.scenes.size()) return fail("the default scene ", std::to_string(source_.defaultScene), " does not exist");
            out_.defaultScene = source_.defaultScene;
        }
        if (out_.scenes.empty()) {
            // No scenes: every root node makes up the one scene.
            std::vector<int> roots;
            for (size_t i = 0; i < out_.nodes.size(); ++i) {
                if (out_.nodes[i].parent < 0) roots.push_back(static_cast<int>(i));
            }
            out_.scenes.push_back(std::move(roots));
        }
        return {};
    }

    Status skins() {
        for (size_t i = 0; i < source_.skins.size(); ++i) {
            const tinygltf::Skin& s = source_.skins[i];
            Skin skin;
            skin.name = s.name;
            for (int joint : s.joints) {
                if (joint < 0 || static_cast<size_t>(joint) >= out_.nodes.size()) return fail("skin ", std::to_string(i), " names a missing joint node");
                skin.joints.push_back(joint);
            }
            if (s.skeleton >= 0) {
                if (static_cast<size_t>(s.skeleton) >= out_.nodes.size()) return fail("skin ", std::to_string(i), " names a missing skeleton node");
                skin.skeleton = s.skeleton;
            }
            if (s.inverseBindMatrices >= 0) {
                auto m = reader_.floats(s.inverseBindMatrices, {TINYGLTF_TYPE_MAT4}, limits_.maxVertices);
                if (!m) return fail("skin ", std::to_string(i), ": ", m.message());
                if (m->size() / 16 < skin.joints.size()) return fail("skin ", std::to_string(i), " has fewer inverse bind matrices than joints");
                for (size_t j = 0; j < skin.joints.size(); ++j) {
                    skin.inverseBindMatrices.push_back(axes::matrixFromGltf(glm::make_mat4(m->data() + j * 16)));
                }
            } else {
                skin.inverseBindMatrices.assign(skin.joints.size(), glm::mat4(1.0f));
            }
            out_.skins.push_back(std::move(skin));
        }
        return {};
    }

    Status animations() {
        for (size_t a = 0; a < source_.animations.size(); ++a) {
            const tinygltf::Animation& source = source_.animations[a];
            AnimationClip clip;
            clip.name = source.name;
            for (size_t c = 0; c < source.channels.size(); ++c) {
                const std::string what = "animation " + std::to_string(a) + " (" + source.name + ") channel " + std::to_string(c);
                const tinygltf::AnimationChannel& ch = source.channels[c];
                if (ch.target_node < 0 || static_cast<size_t>(ch.target_node) >= out_.nodes.size()) return fail(what, " targets a missing node");
                if (ch.sampler < 0 || static_cast<size_t>(ch.sampler) >= source.samplers.size()) return fail(what, " names a missing sampler");
                const tinygltf::AnimationSampler& sampler = source.samplers[static_cast<size_t>(ch.sampler)];
                AnimationChannel channel;
                channel.node = ch.target_node;
                if (ch.target_path == "translation") channel.path = AnimationChannel::Path::translation;
                else if (ch.target_path == "rotation") channel.path = AnimationChannel::Path::rotation;
                else if (ch.target_path == "scale") channel.path = AnimationChannel::Path::scale;
                else if (ch.target_path == "weights") channel.path = AnimationChannel::Path::weights;
                else return fail(what, " has an unknown path \"", ch.target_path, "\"");
                if (sampler.interpolation == "STEP") channel.interpolation = AnimationChannel::Interpolation::step;
                else if (sampler.interpolation == "CUBICSPLINE") channel.interpolation = AnimationChannel::Interpolation::cubicSpline;
                auto times = reader_.floats(sampler.input, {TINYGLTF_TYPE_SCALAR}, limits_.maxKeys);
                if (!times) return fail(what, ": ", times.message());
                channel.times = std::move(times.value());
                for (size_t k = 0; k < channel.times.size(); ++k) {
                    if (!std::isfinite(channel.times[k]) || (k > 0 && channel.times[k] < channel.times[k - 1])) {
                        return fail(what, ": key times must be finite and ascending");
                    }
                }
                const bool vectors = channel.path != AnimationChannel::Path::weights;
                auto values = reader_.floats(sampler.output,
                                             vectors ? std::initializer_list<int>{TINYGLTF_TYPE_VEC3, TINYGLTF_TYPE_VEC4}
                                                     : std::initializer_list<int>{TINYGLTF_TYPE_SCALAR},
                                             limits_.maxKeys * 64);
                if (!values) return fail(what, ": ", values.message());
                channel.values = std::move(values.value());
                const size_t perKey = channel.interpolation == AnimationChannel::Interpolation::cubicSpline ? 3 : 1;
                const size_t keys = channel.times.size() * perKey;
                if (vectors) {
                    channel.components = channel.path == AnimationChannel::Path::rotation ? 4 : 3;
                } else {
                    channel.components = keys == 0 ? 0 : static_cast<int>(channel.values.size() / keys);
                }
                if (channel.values.size() != keys * static_cast<size_t>(channel.components)) {
                    return fail(what, ": ", std::to_string(channel.values.size()), " values do not match ", std::to_string(channel.times.size()), " keys");
                }
                toWorldAxes(channel);
                if (!channel.times.empty()) clip.duration = std::max(clip.duration, channel.times.back());
                clip.channels.push_back(std::move(channel));
            }
            out_.animations.push_back(std::move(clip));
        }
        return {};
    }

    // Translations (and their spline tangents) get z negated, rotations x and y (S R S).
    static void toWorldAxes(AnimationChannel& channel) {
        if (channel.path == AnimationChannel::Path::translation) {
            for (size_t i = 2; i < channel.values.size(); i += 3) channel.values[i] = -channel.values[i];
        } else if (channel.path == AnimationChannel::Path::rotation) {
            for (size_t i = 0; i + 1 < channel.values.size(); i += 4) {
                channel.values[i] = -channel.values[i];
                channel.values[i + 1] = -channel.values[i + 1];
            }
        }
    }

    tinygltf::Model& source_;
    const GltfLimits& limits_;
    Reader reader_;
    GltfModel& out_;
};

// The JSON text of a .gltf, or the JSON chunk of a .glb (its header and chunk lengths
// checked against the bytes present).
Result<std::string_view> jsonText(std::span<const uint8_t> bytes, bool binary) {
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    if (!binary) return std::string_view(text, bytes.size());
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    if (bytes.size() < 20 || std::memcmp(bytes.data(), "glTF", 4) != 0) return fail("not a binary glTF file (no glTF header)");
    if (u32(8) > bytes.size()) return fail("the header declares ", std::to_string(u32(8)), " bytes; the file has ", std::to_string(bytes.size()));
    if (u32(16) != 0x4E4F534Au) return fail("the first chunk is not JSON");
    if (!zipdir::fits(20, u32(12), bytes.size())) return fail("the JSON chunk runs past the end of the file");
    return std::string_view(text + 20, u32(12));
}

}  // namespace

Result<std::shared_ptr<const GltfModel>> loadGltf(std::span<const uint8_t> bytes, const std::string& name,
                                                  const GltfResolver& resolver, const GltfLimits& limits) {
    if (bytes.size() > 0x7FFFFFFFu) return fail(name, ": too large for a glTF file");
    const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    auto json = jsonText(bytes, binary || hasExtension(name, ".glb"));
    if (!json) return fail(name, ": malformed glTF: ", json.message());
    // tinygltf builds its value trees by recursion and without a size bound: bound both first.
    if (auto s = checkJsonLimits(json.value(), {limits.maxJsonDepth, limits.maxJsonValues}); !s) return fail(name, ": ", s.message());
    tinygltf::Model model;
    std::string error;
    std::string warning;
    CallbackContext context{&resolver};
    bool loaded = false;
    try {
        tinygltf::TinyGLTF loader;
        loader.SetImageLoader(keepEncodedPicture, nullptr);
        loader.SetFsCallbacks({anyFileExists, sameFilePath, readThroughResolver, refuseWrite, &context});
        if (binary || hasExtension(name, ".glb")) {
            loaded = loader.LoadBinaryFromMemory(&model, &error, &warning, bytes.data(), static_cast<unsigned>(bytes.size()), "");
        } else {
            loaded = loader.LoadASCIIFromString(&model, &error, &warning, reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<unsigned>(bytes.size()), "");
        }
    } catch (const std::exception& thrown) {
        return fail(name, ": malformed glTF: ", thrown.what());
    }
    if (!loaded) {
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
        return fail(name, ": malformed glTF: ", error.empty() ? "the parser gave no reason" : error);
    }
    auto out = std::make_shared<GltfModel>();
    out->source = name;
    Converter converter(model, limits, *out);
    if (auto status = converter.run(bytes.size()); !status) return fail(name, ": ", status.message());
    return std::shared_ptr<const GltfModel>(std::move(out));
}

}  // namespace velmo

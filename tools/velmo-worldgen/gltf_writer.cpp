/*
 * Collects images, materials and named meshes, then serialises them as one binary glTF file. The
 * add calls only store their input and hand out its position as an index, so nothing may be
 * reordered afterwards. glb() packs the geometry first, then the images, into one byte buffer
 * while building the JSON that points into it. Materials, scene and buffer length follow, and the
 * two chunks are framed last, once their padded sizes are known.
 */
#include "gltf_writer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace worldgen {
namespace {

using nlohmann::json;

// OpenGL enum values, which glTF uses as codes for component types and buffer view targets; they
// are part of the format and cannot be renumbered.
constexpr int kFloat = 5126, kUnsignedShort = 5123, kUnsignedInt = 5125;
constexpr int kArrayBuffer = 34962, kElementArrayBuffer = 34963;

// Accumulates the single binary buffer. The caller owns the JSON array of views and must pass the
// same one each time, or the returned indices lose their meaning.
class Bin {
public:
    // Appends bytes aligned to 4 and returns the new buffer view's index.
    int view(json& views, const void* data, size_t size, int target) {
        while (bytes_.size() % 4) bytes_.push_back(0);
        // Taken after the padding: if the buffer holds 6 bytes, two zeros are added and this view
        // starts at 8.
        const size_t offset = bytes_.size();
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
        json v = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}};
        // Images pass 0, since a target applies only to vertex and index data.
        if (target) v["target"] = target;
        views.push_back(v);
        return static_cast<int>(views.size() - 1);
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

json vec(const glm::vec3& v) { return json::array({v.x, v.y, v.z}); }

}  // namespace

// The returned index goes into baseColorImage or normalImage of a material.
int GltfFile::addImage(std::vector<uint8_t> encoded, const std::string& mimeType) {
    images_.push_back({std::move(encoded), mimeType});
    return static_cast<int>(images_.size() - 1);
}

int GltfFile::addMaterial(MaterialDef material) {
    materials_.push_back(std::move(material));
    return static_cast<int>(materials_.size() - 1);
}

// Parts without triangles are dropped before the emptiness check, so a mesh may lose some parts
// but not all of them. Material indices are not checked until glb().
void GltfFile::addMesh(const std::string& name, std::vector<Part> parts) {
    if (hasMesh(name)) throw std::logic_error("mesh " + name + " added twice");
    parts.erase(std::remove_if(parts.begin(), parts.end(), [](const Part& p) { return p.geo.empty(); }), parts.end());
    if (parts.empty()) throw std::logic_error("mesh " + name + " has no triangles");
    meshes_.push_back({name, std::move(parts)});
}

bool GltfFile::hasMesh(const std::string& name) const {
    return std::any_of(meshes_.begin(), meshes_.end(), [&](const MeshDef& m) { return m.name == name; });
}

// Everything is built in locals, so the call can be repeated and leaves the stored data unchanged.
// Throws std::out_of_range if a part names a material that was not added.
std::vector<uint8_t> GltfFile::glb() const {
    json doc;
    doc["asset"] = {{"version", "2.0"}, {"generator", "velmo-worldgen"}};
    json views = json::array(), accessors = json::array(), meshes = json::array(), nodes = json::array();
    Bin bin;

    // Each accessor covers a whole view of its own, so no byte offset is written.
    auto accessor = [&](int view, int componentType, size_t count, const char* type, bool normalized = false) {
        json a = {{"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}};
        if (normalized) a["normalized"] = true;
        accessors.push_back(a);
        return static_cast<int>(accessors.size() - 1);
    };

    for (const MeshDef& mesh : meshes_) {
        json primitives = json::array();
        for (const Part& part : mesh.parts) {
            const Geo& g = part.geo;
            const size_t n = g.vertices.size();
            // The vertex struct is split into one tightly packed array per attribute, so the views
            // need no stride.
            std::vector<float> positions, normals, uvs;
            std::vector<uint16_t> colors;
            positions.reserve(n * 3);
            // Inverted start values, so that the first vertex replaces both bounds.
            glm::vec3 lo(1e30f), hi(-1e30f);
            for (const Vertex& v : g.vertices) {
                positions.insert(positions.end(), {v.position.x, v.position.y, v.position.z});
                const glm::vec3 nn = glm::normalize(v.normal);
                normals.insert(normals.end(), {nn.x, nn.y, nn.z});
                for (int c = 0; c < 4; ++c) {
                    // The clamp comes before the cast because 1.2 would become 78642 and wrap to
                    // 13106 in 16 bits. In range, 0.5 gives 32767.5 and is stored as 32768.
                    colors.push_back(static_cast<uint16_t>(std::lround(std::clamp(v.color[c], 0.0f, 1.0f) * 65535.0f)));
                }
                uvs.insert(uvs.end(), {v.uv.x, v.uv.y});
                lo = glm::min(lo, v.position);
                hi = glm::max(hi, v.position);
            }
            const MaterialDef& material = materials_.at(static_cast<size_t>(part.material));
            json attributes;
            const int pos = accessor(bin.view(views, positions.data(), positions.size() * 4, kArrayBuffer), kFloat, n, "VEC3");
            // glTF requires bounds on the position accessor. They are patched in by index, after
            // the accessor has been pushed.
            accessors[static_cast<size_t>(pos)]["min"] = vec(lo);
            accessors[static_cast<size_t>(pos)]["max"] = vec(hi);
            attributes["POSITION"] = pos;
            attributes["NORMAL"] = accessor(bin.view(views, normals.data(), normals.size() * 4, kArrayBuffer), kFloat, n, "VEC3");
            attributes["COLOR_0"] =
                accessor(bin.view(views, colors.data(), colors.size() * 2, kArrayBuffer), kUnsignedShort, n, "VEC4", true);
            // Without a picture the coordinates have no use, so they are left out of the file.
            if (material.baseColorImage >= 0 || material.normalImage >= 0) {
                attributes["TEXCOORD_0"] = accessor(bin.view(views, uvs.data(), uvs.size() * 4, kArrayBuffer), kFloat, n, "VEC2");
            }
            int indices;
            // 65535 vertices have 65534 as their highest index. The 16-bit value 65535 is kept out
            // because glTF reserves it for primitive restart, so one more vertex switches to
            // 32-bit indices.
            if (n <= 65535) {
                std::vector<uint16_t> small(g.indices.begin(), g.indices.end());
                indices = accessor(bin.view(views, small.data(), small.size() * 2, kElementArrayBuffer), kUnsignedShort, small.size(), "SCALAR");
            } else {
                indices = accessor(bin.view(views, g.indices.data(), g.indices.size() * 4, kElementArrayBuffer), kUnsignedInt,
                                   g.indices.size(), "SCALAR");
            }
            // Mode 4 is a triangle list. The part's material index is written as it is, which
            // holds because materials are emitted in the order they were added.
            primitives.push_back({{"attributes", attributes}, {"indices", indices}, {"material", part.material}, {"mode", 4}});
        }
        meshes.push_back({{"name", mesh.name}, {"primitives", primitives}});
        // Read after the push above, so the node refers to the mesh just added.
        nodes.push_back({{"name", mesh.name}, {"mesh", meshes.size() - 1}});
    }

    json images = json::array(), textures = json::array();
    // Each image gets one texture at the same position, which lets materials use an image index as
    // a texture index below.
    for (const Image& image : images_) {
        images.push_back({{"bufferView", bin.view(views, image.bytes.data(), image.bytes.size(), 0)}, {"mimeType", image.mime}});
        textures.push_back({{"source", images.size() - 1}, {"sampler", 0}});
    }
    json materials = json::array();
    bool unlitUsed = false;
    for (const MaterialDef& m : materials_) {
        json pbr = {{"baseColorFactor", {m.baseColor.r, m.baseColor.g, m.baseColor.b, m.baseColor.a}},
                    {"metallicFactor", m.metallic},
                    {"roughnessFactor", m.roughness}};
        if (m.baseColorImage >= 0) pbr["baseColorTexture"] = {{"index", m.baseColorImage}};
        json out = {{"name", m.name}, {"pbrMetallicRoughness", pbr}};
        if (m.normalImage >= 0) out["normalTexture"] = {{"index", m.normalImage}};
        // This and the following optional properties are written only when they differ from glTF's
        // defaults.
        if (m.emissive != glm::vec3(0.0f)) out["emissiveFactor"] = vec(m.emissive);
        if (m.blend) out["alphaMode"] = "BLEND";
        if (m.doubleSided) out["doubleSided"] = true;
        if (m.unlit) {
            out["extensions"] = {{"KHR_materials_unlit", json::object()}};
            unlitUsed = true;
        }
        materials.push_back(out);
    }
    // glTF requires extensions in use to be declared at the top level too.
    if (unlitUsed) doc["extensionsUsed"] = {"KHR_materials_unlit"};

    json sceneNodes = json::array();
    for (size_t i = 0; i < nodes.size(); ++i) sceneNodes.push_back(i);
    // The outermost braces make a one-element array around the object, as glTF expects a list
    // here; the samplers and buffers below do the same.
    doc["scenes"] = {{{"nodes", sceneNodes}}};
    doc["scene"] = 0;
    doc["nodes"] = nodes;
    doc["meshes"] = meshes;
    doc["materials"] = materials;
    // glTF does not allow these arrays to be empty, so a file without pictures omits all three.
    if (!images.empty()) {
        doc["images"] = images;
        doc["textures"] = textures;
        // Linear magnification, trilinear minification and repeat on both axes, so coordinates
        // beyond 1 tile the picture.
        doc["samplers"] = {{{"magFilter", 9729}, {"minFilter", 9987}, {"wrapS", 10497}, {"wrapT", 10497}}};
    }
    doc["accessors"] = accessors;
    doc["bufferViews"] = views;
    // No view may be added from here on: the length recorded below must include all data and the
    // final padding.
    std::vector<uint8_t>& payload = bin.bytes();
    while (payload.size() % 4) payload.push_back(0);
    doc["buffers"] = {{{"byteLength", payload.size()}}};

    // The JSON chunk is padded with spaces, which parsers skip as whitespace, and must be complete
    // before its length is written.
    std::string text = doc.dump();
    while (text.size() % 4) text.push_back(' ');
    std::vector<uint8_t> out;
    // Writes the lowest byte first whatever the host's byte order, as the container demands.
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    u32(0x46546C67u);  // "glTF"
    u32(2);
    // Total length: a 12-byte header, then 8 bytes of chunk header before each chunk. 100 bytes of
    // text and 40 of payload give 168.
    u32(static_cast<uint32_t>(12 + 8 + text.size() + 8 + payload.size()));
    u32(static_cast<uint32_t>(text.size()));
    u32(0x4E4F534Au);  // "JSON"
    out.insert(out.end(), text.begin(), text.end());
    u32(static_cast<uint32_t>(payload.size()));
    u32(0x004E4942u);  // "BIN\0"
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

}  // namespace worldgen

// The glTF loader's insides, shared by its parts: one Loader per load holds the parsed
// document (its top-level arrays as checked JSON objects), the accessor reader over the
// file's buffers, the limits and the model being made. Each part fills its share of the
// model in the order loadGltf calls them (pictures, materials, meshes, nodes, scenes, skins,
// animations); a part reads only what the earlier ones made.
//
// Thread safety: one per load.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/gltf_accessors.h"
#include "platform/assets/gltf_json.h"
#include "platform/assets/gltf_model.h"

namespace velmo::gltf {

struct Loader {
    Loader(const GltfLimits& l, const GltfLoadOptions& o, GltfModel& m) : limits(l), options(o), out(m) {}
    const GltfLimits& limits;
    const GltfLoadOptions& options;
    GltfModel& out;
    Problems problems;
    Reader reader;
    JsonObject root;
    // The document's top-level arrays, each element already an object (or a problem).
    std::vector<JsonObject> accessors, bufferViews, buffers, images, samplers, textures, materials, meshes, nodes, scenes,
        skins, animations;
    bool quantized = false;  // KHR_mesh_quantization is in use

    // Reads the top-level array `key` into `into`, naming its elements `kind` i.
    void collect(std::string_view key, const char* kind, std::vector<JsonObject>& into);
    // The first JSON problem as a load error ("malformed glTF: ..."), or success.
    Status jsonStatus() const;
};

// The parts, in their order (gltf_materials.cpp, gltf_meshes.cpp, gltf_scene.cpp).
Status readMaterials(Loader& loader);
Status readMeshes(Loader& loader);
Status readNodes(Loader& loader);
Status readScenes(Loader& loader);
Status readSkins(Loader& loader);
Status readAnimations(Loader& loader);
Status readLights(Loader& loader);

// A primitive's KHR_draco_mesh_compression data decoded into `out`'s streams and indices
// (gltf_draco.cpp): `attributes` maps the primitive's attribute names to Draco attribute ids,
// `accessors` to the accessors that describe them.
struct DracoAttribute {
    std::string name;
    int dracoId = -1;
    int accessor = -1;
};
Status decodeDraco(const Loader& loader, int bufferView, const std::vector<DracoAttribute>& attributes, int indicesAccessor,
                   MeshPrimitive& out);

}  // namespace velmo::gltf

// Fuzzes Draco decoding through the glTF loader: the input is a primitive's compressed data
// (the whole of buffer "d.bin"), described by a fixed file with POSITION, NORMAL, TEXCOORD_0
// and indices in the Draco stream and one uncompressed morph target beside it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/assets/gltf_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const std::string json = R"({"asset":{"version":"2.0"},"extensionsUsed":["KHR_draco_mesh_compression"],
        "extensionsRequired":["KHR_draco_mesh_compression"],
        "buffers":[{"uri":"d.bin","byteLength":)" + std::to_string(size) + R"(},{"uri":"m.bin","byteLength":288}],
        "bufferViews":[{"buffer":0,"byteLength":)" + std::to_string(size) + R"(},{"buffer":1,"byteLength":288}],
        "accessors":[{"componentType":5126,"count":24,"type":"VEC3"},{"componentType":5126,"count":24,"type":"VEC3"},
                     {"componentType":5126,"count":24,"type":"VEC2"},{"componentType":5123,"count":36,"type":"SCALAR"},
                     {"bufferView":1,"componentType":5126,"count":24,"type":"VEC3"}],
        "meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"indices":3,"targets":[{"POSITION":4}],
            "extensions":{"KHR_draco_mesh_compression":{"bufferView":0,"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2}}}}]}],
        "nodes":[{"mesh":0}]})";
    velmo::GltfResolver resolver = [&](const std::string& uri) -> velmo::Result<std::vector<uint8_t>> {
        if (uri == "d.bin") return bytes;
        return std::vector<uint8_t>(288, 0);
    };
    velmo::GltfLimits limits;
    limits.maxVertices = 1u << 16;
    (void)velmo::loadGltf(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(json.data()), json.size()), "fuzz.gltf", resolver, limits);
    return 0;
}

// Fuzzes EXT_meshopt_compression decoding through the glTF loader. Input: one control byte
// (bits 0-1: mode ATTRIBUTES, TRIANGLES or INDICES; bits 2-3: filter NONE, OCTAHEDRAL,
// QUATERNION or EXPONENTIAL), one stride byte, the element count (16 bits, little-endian),
// then the compressed bytes (buffer "c.bin"), read back as a primitive's positions (or
// indices) and as an instance rotation, through a fallback buffer that holds no data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/assets/gltf_model.h"

// Wraps the input in a glTF file written on the spot: the header bytes become JSON fields, and the
// remaining bytes are handed over by the resolver when the loader asks for them. Counts, strides
// and types go into the JSON unchecked, so contradictory combinations reach the loader too. The
// load result is dropped because a refusal is as good an outcome as a model.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    static const char* modes[] = {"ATTRIBUTES", "TRIANGLES", "INDICES", "ATTRIBUTES"};
    static const char* filters[] = {"NONE", "OCTAHEDRAL", "QUATERNION", "EXPONENTIAL"};
    // Two bits give 0 to 3, so the table repeats ATTRIBUTES for 3 and no input is wasted.
    const int mode = data[0] & 3;
    const std::string filter = filters[(data[0] >> 2) & 3];
    const unsigned stride = data[1];
    const unsigned count = data[2] | (data[3] << 8);
    const std::vector<uint8_t> compressed(data + 4, data + size);
    const bool indices = mode == 1 || mode == 2;
    // At most 65535 * 255 = 16711425, which fits in 32 bits. Count 24 with stride 12 gives 288.
    const unsigned length = count * stride;
    // The outer byteStride is left out for indices, since glTF allows it only on vertex attribute
    // views; the extension's own byteStride is required in every mode.
    const std::string view = R"({"buffer":1,"byteLength":)" + std::to_string(length) + (indices ? "" : R"(,"byteStride":)" + std::to_string(stride)) +
                             R"(,"extensions":{"EXT_meshopt_compression":{"buffer":0,"byteLength":)" + std::to_string(compressed.size()) +
                             R"(,"byteStride":)" + std::to_string(stride) + R"(,"count":)" + std::to_string(count) + R"(,"mode":")" +
                             modes[mode] + R"(","filter":")" + filter + R"("}}})";
    // 5123 and 5125 are 16-bit and 32-bit unsigned indices. Stride 8 holds three 16-bit values
    // (5122) plus padding; other attribute strides are declared as floats (5126), whether or not
    // they fit.
    const std::string componentType = indices ? (stride == 2 ? "5123" : "5125") : (stride == 8 ? "5122" : "5126");
    // In the index modes accessor 0 supplies the indices, and the positions come from accessor 1:
    // 8 plain vertices of 12 bytes, the 96 bytes of "p.bin". Accessor 2 reads the compressed view
    // again as the rotation in every mode.
    const std::string json = R"({"asset":{"version":"2.0"},"extensionsUsed":["EXT_meshopt_compression","KHR_mesh_quantization","EXT_mesh_gpu_instancing"],
        "extensionsRequired":["EXT_meshopt_compression","KHR_mesh_quantization"],
        "buffers":[{"uri":"c.bin","byteLength":)" + std::to_string(compressed.size()) + R"(},
                   {"byteLength":)" + std::to_string(length) + R"(,"extensions":{"EXT_meshopt_compression":{"fallback":true}}},
                   {"uri":"p.bin","byteLength":96}],
        "bufferViews":[)" + view + R"(,{"buffer":2,"byteLength":96}],
        "accessors":[{"bufferView":0,"componentType":)" + componentType + R"(,"count":)" + std::to_string(count) +
                             R"(,"type":")" + (indices ? "SCALAR" : "VEC3") + R"("},
                     {"bufferView":1,"componentType":5126,"count":8,"type":"VEC3"},
                     {"bufferView":0,"componentType":5122,"normalized":true,"count":)" + std::to_string(count) + R"(,"type":"VEC4"}],
        "meshes":[{"primitives":[{"attributes":{"POSITION":)" + (indices ? "1},\"indices\":0" : "0}") + R"(}]}],
        "nodes":[{"mesh":0,"extensions":{"EXT_mesh_gpu_instancing":{"attributes":{"ROTATION":2}}}}]})";
    velmo::GltfResolver resolver = [&](const std::string& uri) -> velmo::Result<std::vector<uint8_t>> {
        if (uri == "c.bin") return compressed;
        return std::vector<uint8_t>(96, 0);
    };
    velmo::GltfLimits limits;
    // One more than the largest 16-bit count, so this limit does not rule out any count the header
    // can give.
    limits.maxVertices = 1u << 16;
    velmo::GltfLoadOptions options;
    options.packQuantized = true;
    (void)velmo::loadGltf(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(json.data()), json.size()), "fuzz.gltf", resolver, limits,
                          options);
    return 0;
}

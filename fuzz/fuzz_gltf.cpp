// Fuzzes glTF loading from memory. Input: one control byte (bit 0: binary .glb name, else
// JSON .gltf name; bit 1: integer streams kept packed), then the file. External resources
// resolve to one small buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/assets/gltf_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string name = (data[0] & 1) ? "fuzz.glb" : "fuzz.gltf";
    velmo::GltfResolver resolver = [](const std::string& uri) -> velmo::Result<std::vector<uint8_t>> {
        if (uri.size() > 4 && uri.compare(uri.size() - 4, 4, ".bin") == 0) return std::vector<uint8_t>(4096, 0x3F);
        return velmo::fail("no resource ", uri);
    };
    velmo::GltfLimits limits;
    limits.maxVertices = 1u << 16;
    limits.maxKeys = 1u << 14;
    velmo::GltfLoadOptions options;
    options.packQuantized = (data[0] & 2) != 0;
    (void)velmo::loadGltf(std::span<const uint8_t>(data + 1, size - 1), name, resolver, limits, options);
    return 0;
}

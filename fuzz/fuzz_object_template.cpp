// Fuzzes the object template reader and the scan of the glTF entries a template names: the
// input is the template text. The entry "Tri.gltf" is a small real glTF (one skinned
// triangle with a named clip), so imports, meshes, skins and clips are reachable; every other
// glTF name is missing. The AR view's component types are registered as the module
// registers them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ar/SelfImageTargetController.h"
#include "platform/assets/gltf_model.h"
#include "platform/assets/object_template.h"
#include "platform/scene.h"

namespace {

// Buffer: 3 positions (36 bytes), 2 key times (8 bytes), 2 translations (24 bytes).
constexpr const char* triangle = R"({
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0]}],
  "nodes": [{"name": "root", "children": [1], "mesh": 0, "skin": 0}, {"name": "bone"}],
  "meshes": [{"name": "tri", "primitives": [{"attributes": {"POSITION": 0}}]}],
  "skins": [{"joints": [1]}],
  "animations": [{"name": "Move", "channels": [{"sampler": 0, "target": {"node": 1, "path": "translation"}}],
                  "samplers": [{"input": 1, "output": 2}]}],
  "buffers": [{"byteLength": 68, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAAAAAAAgD8AAAAAAAAAAAAAAAAAAAAAAAAAAAAAgD8="}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 8},
                  {"buffer": 0, "byteOffset": 44, "byteLength": 24}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
                {"bufferView": 1, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [1]},
                {"bufferView": 2, "componentType": 5126, "count": 2, "type": "VEC3"}]
})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto model = velmo::loadGltf(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(triangle), std::string_view(triangle).size()), "Tri.gltf");
    // The module's own component types too: the AR view's targets and objects.
    static const bool registered = velmo::registerARComponents().ok();
    (void)registered;
    velmo::Scene store(velmo::SceneRole::templates);
    velmo::TemplateSources sources;
    sources.gltf = [](std::string_view entry) -> velmo::Result<std::shared_ptr<const velmo::GltfModel>> {
        if (entry == "Tri.gltf" && model) return model.value();
        return velmo::fail("no glTF entry \"", entry, "\"");
    };
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)velmo::gltfEntriesOf(text);  // what a load reads ahead, from the same text
    (void)velmo::readObjectTemplate(text, "fuzz.objt", store, sources);
    return 0;
}

// Fuzzes the object template reader and the scan of the glTF entries a template names: the
// input is the template text. The entry "Tri.gltf" is a small real glTF (one skinned
// triangle with a named clip), so imports, meshes, skins and clips are reachable; every other
// glTF name is missing. The module's component types (the AR view's, ambient sound, bobbing,
// flocks, lighting) are registered as the module registers them: "Life/Bird.objt" is a member
// template, "a.wav" a sound clip and "room.hdr" a panorama they can name; other names are missing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "module/module_components.h"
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

// A mono 16-bit WAV of four samples.
constexpr uint8_t wav[] = {'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
                           0x40, 0x1f, 0, 0, 0x80, 0x3e, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 8, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 240};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (velmo::registerModuleComponents(), true);
    (void)registered;
    static velmo::Scene members(velmo::SceneRole::templates);
    static const velmo::Ref<velmo::SceneObject> bird = [] {
        velmo::TemplateSources plain;
        auto made = velmo::readObjectTemplate(R"({"name": "Bird", "components": [{"type": "MemberBehaviour"}]})", "Life/Bird.objt", members, plain);
        return made ? made.value()->ref() : velmo::Ref<velmo::SceneObject>();
    }();
    static const auto clip = std::make_shared<const velmo::SoundClipData>(
        velmo::SoundClipData{"a.wav", velmo::SoundFormat::wav, velmo::SharedBytes(std::vector<uint8_t>(std::begin(wav), std::end(wav)))});
    static const auto model = velmo::loadGltf(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(triangle), std::string_view(triangle).size()), "Tri.gltf");
    velmo::Scene store(velmo::SceneRole::templates);
    velmo::TemplateSources sources;
    sources.gltf = [](std::string_view entry) -> velmo::Result<std::shared_ptr<const velmo::GltfModel>> {
        if (entry == "Tri.gltf" && model) return model.value();
        return velmo::fail("no glTF entry \"", entry, "\"");
    };
    sources.objectTemplate = [](std::string_view entry) -> velmo::Result<velmo::Ref<velmo::SceneObject>> {
        if (entry == "Life/Bird.objt" && bird) return bird;
        return velmo::fail("no object template \"", entry, "\"");
    };
    sources.soundClip = [](std::string_view entry) -> velmo::Result<std::shared_ptr<const velmo::SoundClipData>> {
        if (entry == "a.wav") return clip;
        return velmo::fail("no sound clip \"", entry, "\"");
    };
    sources.entryBytes = [](std::string_view entry) -> velmo::Result<velmo::SharedBytes> {
        static const std::string hdr = std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2\n") + std::string("\x80\x70\x50\x81\x80\x70\x50\x81", 8);
        if (entry == "room.hdr") return velmo::SharedBytes(std::vector<uint8_t>(hdr.begin(), hdr.end()));
        return velmo::fail("no entry \"", entry, "\"");
    };
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)velmo::gltfEntriesOf(text);  // what a load reads ahead, from the same text
    (void)velmo::readObjectTemplate(text, "fuzz.objt", store, sources);
    return 0;
}

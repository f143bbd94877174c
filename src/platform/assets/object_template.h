// Object templates (".objt"): a JSON description of a scene-object tree, read into a
// template store (a Scene with SceneRole::templates) from which Scene::instantiate makes
// live copies.
//
//   {
//     "name": "Fox", "active": true, "layer": "Default" | 0,
//     "position": [0, 0, 0], "rotation": [x, y, z, w] | "euler": [x, y, z], "scale": [1, 1, 1],
//     "gltf": "Fox.glb" | {"entry": "Fox.glb", "scene": 0} | {"entry": "Fox.glb", "node": "root"},
//     "components": [{"type": "Animation", "clips": ["Survey", "Walk"]}],
//     "children": [{...}, ...]
//   }
//
// Every key is optional ("name" defaults to the entry's base name at the root, "" below).
// "gltf" imports the nodes of one scene of a glTF entry of the same package (the file's
// default scene unless "scene" says, or only the subtree of the node named by "node") as
// children of the object (names, transforms, MeshFilter and SkinnedMesh components), before
// the object's own "children". Components are built through the ComponentRegistry by "type";
// the other keys of a component are its fields.
//
// Failure: malformed JSON, an unknown key, a value of the wrong type, an unknown component
// type or field, a missing glTF entry, node, mesh or clip, a tree deeper than 64 levels:
// the error names the template entry and the reason; nothing is left in the store.
//
// Thread safety: readObjectTemplate on the main thread only (it builds scene objects).
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/sound_data.h"
#include "platform/ref.h"
#include "platform/result.h"

namespace velmo {

class ComponentRegistry;
class Scene;
class SceneObject;
struct GltfModel;

struct TemplateSources {
    // Loads a glTF entry of the package the template comes from.
    std::function<Result<std::shared_ptr<const GltfModel>>(std::string_view entry)> gltf;
    // Other templates, sound clips and entries of that package, for components that name
    // them (ComponentReadContext); any may be null.
    std::function<Result<Ref<SceneObject>>(std::string_view entry)> objectTemplate;
    std::function<Result<std::shared_ptr<const SoundClipData>>(std::string_view entry)> soundClip;
    std::function<Result<SharedBytes>(std::string_view entry)> entryBytes;
    const ComponentRegistry* registry = nullptr;  // the process-wide one when null
};

inline constexpr int maxTemplateDepth = 64;

// Every key an object of a template may have, with what it takes: what the reader accepts
// and the template reference lists.
struct TemplateKey {
    std::string_view key;
    std::string_view about;
};
std::span<const TemplateKey> objectTemplateKeys();

// The glTF entries a template's text names ("gltf" imports and components' "model"), each
// once, in the order they first appear; what the template will load, so that it can be
// loaded ahead (on worker threads) before the template is read. Text that does not parse
// names nothing; the template's own read reports what is wrong with it. Pure; any thread.
std::vector<std::string> gltfEntriesOf(std::string_view text);

// Reads the template text of `entry` into `store` and returns its root object.
Result<SceneObject*> readObjectTemplate(std::string_view text, const std::string& entry, Scene& store,
                                        const TemplateSources& sources);

}  // namespace velmo

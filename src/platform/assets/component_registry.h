// ComponentRegistry: how an object template names its components. Each component type is
// registered once under its type name with the list of fields a template may give it and a
// reader that builds the component from those fields. Subsystems register their own
// components at start-up (registerComponentType); the built-in data components of glTF
// models (model_components.h) are always there.
//
// A template that names an unknown type, or gives a field the type does not list, fails
// with an error naming the type, the field and the template entry. Readers report a bad
// value (wrong JSON type, a missing mesh or clip) the same way.
//
// Each type may carry its own description (about, notes), from which the template
// reference is made, so the reference lists exactly what templates may name.
//
// Ownership: the registry owns the type descriptions; the process-wide one lives for the
// whole process (it describes types, not state: no scene or package is reachable from it).
//
// Components that name other entries of their package (member templates, sound clips) get
// them through the read context, so what a template refers to is resolved once, when it is
// read, and its copies share it.
//
// Thread safety: register at start-up on the main thread, before templates are read;
// reading templates only looks types up.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/shared_bytes.h"
#include "platform/assets/sound_data.h"
#include "platform/component.h"
#include "platform/ref.h"
#include "platform/result.h"

namespace velmo {

class SceneObject;
struct GltfModel;

// The node objects made from one glTF scene under a template object, by glTF node index
// (absent for nodes outside the imported scene).
struct GltfImport {
    std::string entry;
    std::shared_ptr<const GltfModel> model;
    std::vector<Ref<SceneObject>> nodes;
};

// What a component reader may use while a template is read.
struct ComponentReadContext {
    std::string templateEntry;  // for error texts
    SceneObject* object = nullptr;
    // The glTF import of this object or its nearest ancestor with one; null when none.
    const GltfImport* import = nullptr;
    // Loads a glTF entry of the same package (cached per package).
    std::function<Result<std::shared_ptr<const GltfModel>>(std::string_view entry)> gltf;
    // Another object template of the same package by entry name ("Life/Bird.objt"), read
    // on first use like any template; fails for a missing or broken entry and for one
    // that is still being read (a template that names itself, directly or not). Null
    // when the template has no package (the reader then fails the component).
    std::function<Result<Ref<SceneObject>>(std::string_view entry)> objectTemplate;
    // A sound clip entry of the same package as encoded bytes (the audio layer decodes).
    std::function<Result<std::shared_ptr<const SoundClipData>>(std::string_view entry)> soundClip;
    // Any entry's bytes, CRC-checked (a panorama a component decodes itself).
    std::function<Result<SharedBytes>(std::string_view entry)> entryBytes;
};

using ComponentReader =
    std::function<Result<std::unique_ptr<Component>>(const nlohmann::json& fields, const ComponentReadContext& context)>;

struct ComponentType {
    std::string name;
    std::vector<std::string> fields;  // every field a template may give ("type" is implied)
    ComponentReader read;
    // For the template reference (velmo-pack reference, docs/objt-reference.md): what the
    // component does, and a line per field (by name) saying what it takes and its default.
    // (Initialised, so that registrations without them need not mention them.)
    std::string about = {};
    std::map<std::string, std::string, std::less<>> notes = {};
};

class ComponentRegistry {
public:
    // With the built-in data components registered.
    ComponentRegistry();

    // Refuses an empty name or a name already registered.
    Status add(ComponentType type);
    const ComponentType* find(std::string_view name) const;
    std::vector<std::string> names() const;

private:
    std::map<std::string, ComponentType, std::less<>> types_;
};

// The registry templates are read with unless a package is given another.
ComponentRegistry& componentRegistry();
inline Status registerComponentType(ComponentType type) { return componentRegistry().add(std::move(type)); }

}  // namespace velmo

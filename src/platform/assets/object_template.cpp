/*
 * Turns a template's JSON text into a tree of scene objects, and can list the glTF entries a text
 * names without building anything. Both entry points check the text against the same JSON limits
 * before parsing it. Reading then walks the document depth first with one reader, which sets each
 * object's own values, imports its glTF nodes, reads its children and last attaches its
 * components. That reader carries an object budget and the finished imports across the whole walk,
 * and the first error ends the walk and travels back up as a failed status. The tree grows in a
 * temporary scene, and a complete one is instantiated into the caller's store.
 */
#include "platform/assets/object_template.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <nlohmann/json.hpp>

#include "platform/assets/component_registry.h"
#include "platform/assets/gltf_model.h"
#include "platform/assets/json_limits.h"
#include "platform/assets/model_components.h"
#include "platform/scene.h"

namespace velmo {

// The reader refuses any object key missing from this table, so a new key needs an entry here as
// well as the code in readObject that reads it.
std::span<const TemplateKey> objectTemplateKeys() {
    // Static, because the returned span points at this array and must stay valid after the call.
    static constexpr TemplateKey keys[] = {
        {"name", "the object's name (the root's default: the entry's name without .objt; below: \"\")"},
        {"active", "false: the object starts inactive, with everything under it (default true)"},
        {"layer", "render layer, by name (\"Default\", \"UI\", ...) or number 0..31 (default 0)"},
        {"position", "[x, y, z], metres from the parent, in the engine's axes: +x right, +y up, +z away from the model "
                     "view's camera (default [0, 0, 0])"},
        {"rotation", "[x, y, z, w], a quaternion (default none)"},
        {"euler", "[x, y, z], degrees, applied z, then x, then y; not with rotation (default [0, 0, 0])"},
        {"scale", "[x, y, z] (default [1, 1, 1])"},
        {"gltf", "a glTF entry of the package (\"Fox.glb\"), or {\"entry\": ..., \"scene\": N} or {\"entry\": ..., "
                 "\"node\": NAME}: its nodes become children of this object, with their meshes and skins, before "
                 "its own children"},
        {"components", "[{\"type\": TYPE, FIELD: VALUE, ...}, ...]: the components below"},
        {"children", "[{...}, ...]: child objects, each with these same keys"},
    };
    return keys;
}
namespace {

using nlohmann::json;

// Takes integers and fractions alike, and exactly three of them. The key only serves the error
// text; the caller puts the object's name in front of it.
Result<glm::vec3> readVec3(const json& value, const char* key) {
    if (!value.is_array() || value.size() != 3) return fail("\"", key, "\" must be a list of 3 numbers");
    glm::vec3 out;
    for (int i = 0; i < 3; ++i) {
        const json& c = value[static_cast<size_t>(i)];
        if (!c.is_number()) return fail("\"", key, "\" must be a list of 3 numbers");
        out[i] = c.get<float>();
    }
    return out;
}

// Reads one template and is used for one read: the budget, the count of objects made and the list
// of imported models run on through the whole tree and are never reset. It keeps references to the
// entry name, the scene, the sources and the registry, so these must outlive it.
class TemplateReader {
public:
    TemplateReader(const std::string& entry, Scene& store, const TemplateSources& sources, size_t textBytes)
        : entry_(entry), store_(store), sources_(sources),
          registry_(sources.registry ? *sources.registry : componentRegistry()),
          objectBudget_(objectsSlack + objectsPerByte * textBytes) {}

    Result<SceneObject*> read(const json& root) {
        // The root's default name is the entry without folder and last extension:
        // "animals/Fox.objt" gives "Fox", "a.b.objt" gives "a.b". The folder goes first, so a dot
        // in a folder name cannot cut the name short.
        std::string name = entry_;
        if (auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
        if (auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
        SceneObject* made = nullptr;
        // `made` is set as soon as the root object exists, so a failure further down still leaves
        // a pointer with which the partly built tree can be destroyed.
        Status status = readObject(root, nullptr, name, nullptr, 0, made);
        if (!status) {
            if (made) store_.destroy(*made);
            return fail(entry_, ": ", status.message());
        }
        return made;
    }

private:
    // Creates one object under `parent` and recurses for its children. `import` is the nearest
    // glTF import at or above the object, or null; a "gltf" key here replaces it for this object's
    // components and everything below, while siblings keep the outer one.
    Status readObject(const json& node, SceneObject* parent, const std::string& defaultName, const GltfImport* import,
                      int depth, SceneObject*& made) {
        // The root has depth 0, so an object at depth 64 is still read and one at 65 is refused.
        if (depth > maxTemplateDepth) return fail("the tree is deeper than ", std::to_string(maxTemplateDepth), " levels");
        if (!node.is_object()) return fail("an object must be a JSON object");
        const auto keys = objectTemplateKeys();
        for (const auto& item : node.items()) {
            const std::string& key = item.key();
            if (std::none_of(keys.begin(), keys.end(), [&](const TemplateKey& k) { return k.key == key; })) {
                return fail("unknown key \"", key, "\"");
            }
        }
        std::string name = defaultName;
        if (auto it = node.find("name"); it != node.end()) {
            if (!it->is_string()) return fail("\"name\" must be a text");
            name = it->get<std::string>();
        }
        // Paid before the object is created, so the budget is never exceeded even by one.
        if (auto s = spendObjects(1); !s) return s;
        SceneObject& object = store_.createObject(name, parent);
        made = &object;
        const std::string where = "object \"" + name + "\": ";
        if (auto it = node.find("active"); it != node.end()) {
            if (!it->is_boolean()) return fail(where, "\"active\" must be true or false");
            object.setActive(it->get<bool>());
        }
        if (auto it = node.find("layer"); it != node.end()) {
            int layer = -1;
            // Clamped while still 64 bits wide: a plain cast could wrap 4294967296 to layer 0,
            // whereas here it becomes 32 and fails the range check below. A value that is neither
            // integer nor text leaves -1 and fails there too.
            if (it->is_number_integer()) layer = static_cast<int>(std::clamp<int64_t>(it->get<int64_t>(), -1, 32));
            if (it->is_string()) layer = store_.layerFromName(it->get_ref<const std::string&>());
            if (layer < 0 || layer > 31) return fail(where, "\"layer\" must be a layer name or a number 0..31");
            object.setLayer(layer);
        }
        if (auto it = node.find("position"); it != node.end()) {
            auto v = readVec3(*it, "position");
            if (!v) return fail(where, v.message());
            object.setLocalPosition(v.value());
        }
        if (node.contains("rotation") && node.contains("euler")) return fail(where, "give \"rotation\" or \"euler\", not both");
        if (auto it = node.find("rotation"); it != node.end()) {
            if (!it->is_array() || it->size() != 4 || !std::all_of(it->begin(), it->end(), [](const json& c) { return c.is_number(); })) {
                return fail(where, "\"rotation\" must be a quaternion [x, y, z, w]");
            }
            // The template stores w last, but the glm constructor takes it first: [0, 0, 0, 1]
            // becomes quat(1, 0, 0, 0), no rotation.
            const glm::quat q((*it)[3].get<float>(), (*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>());
            // Negated so that a NaN length is refused along with a length near zero. Unit length
            // is not required at this point.
            if (!(glm::length(q) > 1e-6f)) return fail(where, "\"rotation\" must not be zero");
            object.setLocalRotation(q);
        }
        if (auto it = node.find("euler"); it != node.end()) {
            auto v = readVec3(*it, "euler");
            if (!v) return fail(where, v.message());
            object.setLocalEulerAngles(v.value());
        }
        if (auto it = node.find("scale"); it != node.end()) {
            auto v = readVec3(*it, "scale");
            if (!v) return fail(where, v.message());
            object.setLocalScale(v.value());
        }
        std::unique_ptr<GltfImport> ownImport;
        if (auto it = node.find("gltf"); it != node.end()) {
            auto imported = importGltf(*it, object);
            if (!imported) return fail(where, imported.message());
            // The import itself stays at the same address when its owner moves into imports_, and
            // also when that vector grows, so the raw pointer passed down to children and
            // components stays valid.
            ownImport = std::move(imported.value());
            import = ownImport.get();
            imports_.push_back(std::move(ownImport));
        }
        // Runs after the glTF import, which puts imported nodes ahead of these children, and
        // before the components, so this object's components are read when everything below it
        // exists.
        if (auto it = node.find("children"); it != node.end()) {
            if (!it->is_array()) return fail(where, "\"children\" must be a list");
            for (const json& child : *it) {
                // A child needs no pointer of its own for cleanup: it hangs under its parent and
                // goes when the root is destroyed.
                SceneObject* ignored = nullptr;
                if (auto s = readObject(child, &object, "", import, depth + 1, ignored); !s) return s;
            }
        }
        if (auto it = node.find("components"); it != node.end()) {
            if (!it->is_array()) return fail(where, "\"components\" must be a list");
            for (const json& component : *it) {
                if (auto s = readComponent(component, object, import); !s) return fail(where, s.message());
            }
        }
        return {};
    }

    // Builds one component through the registry and attaches it. The type must be known and each
    // field must be one that type lists, so a misspelt field is an error and not silently ignored.
    Status readComponent(const json& fields, SceneObject& object, const GltfImport* import) {
        if (!fields.is_object()) return fail("a component must be a JSON object");
        auto typeField = fields.find("type");
        if (typeField == fields.end() || !typeField->is_string()) return fail("a component needs a \"type\" text");
        const std::string& typeName = typeField->get_ref<const std::string&>();
        const ComponentType* type = registry_.find(typeName);
        if (!type) return fail("unknown component type \"", typeName, "\"");
        for (const auto& [key, value] : fields.items()) {
            if (key == "type") continue;
            if (std::find(type->fields.begin(), type->fields.end(), key) == type->fields.end()) {
                return fail("component ", typeName, " has no field \"", key, "\"");
            }
        }
        // Filled by position, so the order must match the members of ComponentReadContext.
        // `import` is null when neither this object nor one above it imports a glTF scene.
        ComponentReadContext context{entry_, &object, import, sources_.gltf, sources_.objectTemplate, sources_.soundClip, sources_.entryBytes};
        auto component = type->read(fields, context);
        if (!component) return fail("component ", typeName, ": ", component.message());
        object.attach(std::move(component.value()));
        return {};
    }

    // Makes the nodes of one scene, or of one named subtree, children of `object`, then attaches
    // lights, meshes and skins. The result maps each glTF node index to the object made for it. A
    // failure midway leaves objects behind under `object`; read() removes them with the root.
    Result<std::unique_ptr<GltfImport>> importGltf(const json& field, SceneObject& object) {
        std::string entry;
        // -1 stands for "not given" and is replaced by the model's default scene once the model is
        // loaded.
        int sceneIndex = -1;
        std::optional<std::string> nodeName;
        if (field.is_string()) {
            entry = field.get<std::string>();
        } else if (field.is_object()) {
            for (const auto& [key, value] : field.items()) {
                if (key != "entry" && key != "scene" && key != "node") return fail("\"gltf\" has an unknown key \"", key, "\"");
            }
            auto e = field.find("entry");
            if (e == field.end() || !e->is_string()) return fail("\"gltf\" needs an \"entry\" text");
            entry = e->get<std::string>();
            if (auto s = field.find("scene"); s != field.end()) {
                // Range checked as 64 bits, so the cast to int below cannot change the value.
                if (!s->is_number_integer() || s->get<int64_t>() < 0 || s->get<int64_t>() > 65535) return fail("\"gltf\".scene must be a scene index");
                sceneIndex = static_cast<int>(s->get<int64_t>());
            }
            if (auto n = field.find("node"); n != field.end()) {
                if (!n->is_string()) return fail("\"gltf\".node must be a node name");
                nodeName = n->get<std::string>();
            }
        } else {
            return fail("\"gltf\" must be an entry name or {\"entry\", \"scene\"}");
        }
        if (!sources_.gltf) return fail("no glTF files are available to this template");
        auto model = sources_.gltf(entry);
        if (!model) return model.error();
        auto import = std::make_unique<GltfImport>();
        import->entry = entry;
        import->model = model.value();
        const GltfModel& m = *import->model;
        if (sceneIndex < 0) sceneIndex = m.defaultScene;
        // The cast turns a negative default scene into a huge index, so this one test refuses both
        // ends.
        if (static_cast<size_t>(sceneIndex) >= m.scenes.size()) return fail(entry, " has no scene ", std::to_string(sceneIndex));
        import->nodes.resize(m.nodes.size());
        // A model's own nodes are backed by its bytes once; importing it again is not.
        if (std::find(importedModels_.begin(), importedModels_.end(), import->model.get()) == importedModels_.end()) {
            // Models are told apart by address. With a 100-node model imported twice, the budget
            // grows by 100 once while 200 objects are spent.
            importedModels_.push_back(import->model.get());
            objectBudget_ += m.nodes.size();
        }
        // A lambda cannot call itself by name, so it receives itself as `self`. Each object is
        // recorded under its glTF index, which is how the loops below find the object for a node.
        auto build = [&](auto& self, int index, SceneObject* parent) -> void {
            const GltfNode& node = m.nodes[static_cast<size_t>(index)];
            SceneObject& made = store_.createObject(node.name, parent);
            made.setLocalPosition(node.translation);
            made.setLocalRotation(node.rotation);
            made.setLocalScale(node.scale);
            import->nodes[static_cast<size_t>(index)] = made.ref();
            for (int child : node.children) self(self, child, &made);
        };
        std::vector<int> roots = m.scenes[static_cast<size_t>(sceneIndex)];
        if (nodeName) {
            // The name is looked up in the whole model, not just in the chosen scene, though that
            // scene must still exist. The found node becomes the only root.
            const int node = m.findNode(*nodeName);
            if (node < 0) return fail(entry, " has no node \"", *nodeName, "\"");
            roots = {node};
        }
        // The nodes are counted and paid for before the first is created, so an import over budget
        // makes no objects at all.
        size_t count = 0;
        auto countNodes = [&](auto& self, int index) -> void {
            ++count;
            for (int child : m.nodes[static_cast<size_t>(index)].children) self(self, child);
        };
        for (int root : roots) countNodes(countNodes, root);
        if (auto s = spendObjects(count); !s) return s.error();
        for (int root : roots) build(build, root, &object);
        for (size_t i = 0; i < m.nodes.size(); ++i) {
            // Nodes outside the imported roots have no object and keep an empty Ref, so each loop
            // over the model's nodes has to skip them.
            if (!import->nodes[i] || m.nodes[i].light < 0) continue;
            auto source = std::make_unique<PunctualLightSource>();
            source->light = m.lights[static_cast<size_t>(m.nodes[i].light)];
            import->nodes[i]->attach(std::move(source));
        }
        // Meshes after the whole tree exists, so skins can bind every joint.
        for (size_t i = 0; i < m.nodes.size(); ++i) {
            if (!import->nodes[i] || m.nodes[i].mesh < 0) continue;
            SceneObject& node = *import->nodes[i];
            auto filter = makeMeshFilter(import->model, static_cast<size_t>(m.nodes[i].mesh));
            filter->instances = instanceTransforms(m.nodes[i]);
            node.attach(std::move(filter));
            // A skin is looked at only on a node that also has a mesh; the test above has already
            // skipped the others.
            if (m.nodes[i].skin < 0) continue;
            auto skinned = makeSkinnedMesh(*import, static_cast<size_t>(m.nodes[i].skin));
            if (!skinned) return fail(entry, ": ", skinned.message());
            node.attach(std::move(skinned).value());
        }
        return import;
    }

    // Objects a template may make: a share per byte of its text, plus each imported model's
    // nodes once, so repeating an import cannot multiply a small file into millions.
    static constexpr uint64_t objectsSlack = 4096;
    // A text of 100 bytes may make 4096 + 8 * 100 = 4896 objects, before any imported nodes are
    // added.
    static constexpr uint64_t objectsPerByte = 8;
    // Subtracting cannot wrap, because objectsMade_ never passes a budget that only grows; adding
    // `count` to the total instead could overflow. A refused request spends nothing.
    Status spendObjects(uint64_t count) {
        if (count > objectBudget_ - objectsMade_) {
            return fail("the template would make more than ", std::to_string(objectBudget_), " objects (", std::to_string(objectsSlack),
                        " + ", std::to_string(objectsPerByte), " per byte of its text + the nodes of each model it imports)");
        }
        objectsMade_ += count;
        return {};
    }

    const std::string& entry_;
    Scene& store_;
    const TemplateSources& sources_;
    const ComponentRegistry& registry_;
    // Owns the finished imports for the reader's lifetime. Each holds its model, so the address of
    // a model listed in importedModels_ cannot be freed and reused for a different one.
    std::vector<std::unique_ptr<GltfImport>> imports_;
    std::vector<const GltfModel*> importedModels_;
    uint64_t objectBudget_;
    uint64_t objectsMade_ = 0;
};

}  // namespace

namespace {

// Bounded before nlohmann builds it: two JSON levels per tree level, and some for fields.
constexpr JsonLimits templateJsonLimits{2 * maxTemplateDepth + 16, uint64_t{1} << 20};

// Walks the tree as the reader does but tolerates mistakes: values of the wrong type are skipped,
// and component types are not looked up, so a "model" text counts in a component of any type. An
// object's own import comes first, then its components' models, then its children: "A.glb"
// imported, "B.glb" in a component and "A.glb" again in a child give A.glb, B.glb.
void collectGltfEntries(const json& node, int depth, std::vector<std::string>& out) {
    if (!node.is_object() || depth > maxTemplateDepth) return;
    const auto add = [&out](const json& name) {
        if (name.is_string() && std::find(out.begin(), out.end(), name.get_ref<const std::string&>()) == out.end()) {
            out.push_back(name.get<std::string>());
        }
    };
    if (auto it = node.find("gltf"); it != node.end()) {
        if (it->is_object()) {
            if (auto e = it->find("entry"); e != it->end()) add(*e);
        } else {
            add(*it);
        }
    }
    if (auto it = node.find("components"); it != node.end() && it->is_array()) {
        for (const json& component : *it) {
            if (!component.is_object()) continue;
            if (auto m = component.find("model"); m != component.end()) add(*m);
        }
    }
    if (auto it = node.find("children"); it != node.end() && it->is_array()) {
        for (const json& child : *it) collectGltfEntries(child, depth + 1, out);
    }
}

}  // namespace

std::vector<std::string> gltfEntriesOf(std::string_view text) {
    std::vector<std::string> out;
    // The nesting limit works out at 2 * 64 + 16 = 144 JSON levels. Text beyond the limits gives
    // an empty list here, while readObjectTemplate reports the error.
    if (!checkJsonLimits(text, templateJsonLimits)) return out;
    // With exceptions turned off, bad JSON comes back as a discarded value, which has to be tested
    // before use.
    const json document = json::parse(text.begin(), text.end(), nullptr, false);
    if (!document.is_discarded()) collectGltfEntries(document, 0, out);
    return out;
}

Result<SceneObject*> readObjectTemplate(std::string_view text, const std::string& entry, Scene& store,
                                        const TemplateSources& sources) {
    if (auto s = checkJsonLimits(text, templateJsonLimits); !s) return fail(entry, ": ", s.message());
    json document = json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded()) return fail(entry, ": malformed JSON");
    // Built in a scratch store and copied into `store` only when whole, so a failed read
    // leaves nothing behind (a destroyed object would stay in a store that never steps).
    Scene scratch(SceneRole::templates);
    // A placeholder, since the result must outlive the try block; it is overwritten by read(), or
    // the catch returns first.
    Result<SceneObject*> made = fail("");
    try {
        TemplateReader reader(entry, scratch, sources, text.size());
        made = reader.read(document);
    } catch (const std::exception& thrown) {
        return fail(entry, ": ", thrown.what());
    }
    if (!made) return made.error();
    // The root still belongs to `scratch`, which is destroyed on return, so the caller must get
    // the copy and never made.value() itself.
    return &store.instantiate(*made.value());
}

}  // namespace velmo

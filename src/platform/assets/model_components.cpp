/*
 * Builds the components that tie scene objects to parts of a glTF model. Each reader gets its
 * model from modelFor, turns names or indices into positions with choose, and returns a filled
 * component or an error that says which field is wrong. The skin and clip readers also need the
 * import, because its node list maps glTF node indices to scene objects. Meshes, skins and clips
 * are handed out as pointers into the model that share its ownership, so the model lives as long
 * as a component uses any of them. registerModelComponents connects the readers to their type
 * names.
 */
#include "platform/assets/model_components.h"

#include <glm/gtc/matrix_transform.hpp>

#include <nlohmann/json.hpp>

#include "platform/assets/component_registry.h"

namespace velmo {
namespace {

using nlohmann::json;

// The model a component names with "model", or the import's model when it names none.
Result<std::shared_ptr<const GltfModel>> modelFor(const json& fields, const ComponentReadContext& context, const char* type) {
    // A "model" field takes precedence over the import, even when both are there.
    if (auto it = fields.find("model"); it != fields.end()) {
        if (!it->is_string()) return fail(type, ".model must be a text (a glTF entry name)");
        // Naming the import's own entry gives back the import's own pointer, which the readers
        // below compare by identity.
        if (context.import && context.import->entry == it->get_ref<const std::string&>()) return context.import->model;
        return context.gltf(it->get_ref<const std::string&>());
    }
    if (context.import) return context.import->model;
    return fail(type, " needs a \"model\" or a glTF import on its object");
}

// An element chosen by name (text) or index (number) from a list of `count`.
template <class Find>
Result<size_t> choose(const json& value, size_t count, Find&& byName, const std::string& what) {
    // Only whole numbers count as an index; 1.0 is a floating-point value in JSON and ends in the
    // last error.
    if (value.is_number_integer()) {
        const auto index = value.get<int64_t>();
        // The sign is tested before the cast, as -1 would otherwise become a huge unsigned number
        // and be reported for the wrong reason.
        if (index < 0 || static_cast<uint64_t>(index) >= count) return fail(what, " ", std::to_string(index), " does not exist");
        return static_cast<size_t>(index);
    }
    if (value.is_string()) {
        // The finders return a position, with a negative number for a name that is not there.
        const int found = byName(value.get_ref<const std::string&>());
        if (found < 0) return fail(what, " \"", value.get_ref<const std::string&>(), "\" does not exist");
        return static_cast<size_t>(found);
    }
    return fail(what, " must be a name or an index");
}

// Needs no import as long as "model" names an entry, since a mesh refers to no scene nodes.
Result<std::unique_ptr<Component>> readMeshFilter(const json& fields, const ComponentReadContext& context) {
    auto model = modelFor(fields, context, "MeshFilter");
    if (!model) return model.error();
    const GltfModel& m = *model.value();
    auto it = fields.find("mesh");
    if (it == fields.end()) return fail("MeshFilter needs a \"mesh\"");
    auto index = choose(*it, m.meshes.size(), [&](const std::string& n) { return m.findMesh(n); }, "mesh");
    if (!index) return index.error();
    return std::unique_ptr<Component>(makeMeshFilter(model.value(), index.value()));
}

Result<std::unique_ptr<Component>> readSkinnedMesh(const json& fields, const ComponentReadContext& context) {
    auto model = modelFor(fields, context, "SkinnedMesh");
    if (!model) return model.error();
    // The pointers must be the same, not just models with equal content: joints are looked up in
    // the import's node list, which matches the node numbers of that one model.
    if (!context.import || context.import->model != model.value()) return fail("SkinnedMesh needs the glTF import of its model on its object or above");
    const GltfModel& m = *model.value();
    auto it = fields.find("skin");
    // Stands in for a missing "skin" field and takes the same path as a written 0, so a model
    // without skins fails with "skin 0 does not exist".
    const json first = 0;
    auto index = choose(it == fields.end() ? first : *it, m.skins.size(), [&](const std::string& n) { return m.findSkin(n); },
                        "skin");
    if (!index) return index.error();
    auto skinned = makeSkinnedMesh(*context.import, index.value());
    if (!skinned) return fail("SkinnedMesh: ", skinned.message());
    return std::unique_ptr<Component>(std::move(skinned).value());
}

Result<std::unique_ptr<Component>> readAnimation(const json& fields, const ComponentReadContext& context) {
    auto model = modelFor(fields, context, "Animation");
    if (!model) return model.error();
    if (!context.import || context.import->model != model.value()) return fail("Animation needs the glTF import of its model on its object or above");
    const GltfModel& m = *model.value();
    auto animation = std::make_unique<AnimationClips>();
    animation->model = model.value();
    // The clip pointer addresses an element inside the model but shares the model's reference
    // count, so no clip is copied.
    auto add = [&](size_t index) { animation->clips.emplace_back(model.value(), &m.animations[index]); };
    if (auto it = fields.find("clips"); it != fields.end()) {
        if (!it->is_array()) return fail("Animation.clips must be a list of clip names or indices");
        for (const json& entry : *it) {
            auto index = choose(entry, m.animations.size(), [&](const std::string& n) { return m.findAnimation(n); }, "animation clip");
            if (!index) return index.error();
            add(index.value());
        }
    } else {
        // Without a "clips" field the model's order is kept, which also decides the default below.
        for (size_t i = 0; i < m.animations.size(); ++i) add(i);
    }
    if (auto it = fields.find("default"); it != fields.end()) {
        if (!it->is_string()) return fail("Animation.default must be a clip name");
        animation->defaultClip = it->get<std::string>();
        // Looks among the clips chosen above, not among all clips of the model, so the list must
        // be filled before this point.
        if (!animation->clip(animation->defaultClip)) return fail("Animation.default names \"", animation->defaultClip, "\", which is not among its clips");
    } else if (!animation->clips.empty()) {
        // With an empty clip list defaultClip is left as it was constructed, and that is not an
        // error.
        animation->defaultClip = animation->clips.front()->name;
    }
    animation->targets = context.import->nodes;
    // Checks each channel here, so that a finished component has an object for every node its
    // clips animate. An empty entry in targets marks a node outside the imported scene. One such
    // channel refuses the whole component.
    for (const auto& clip : animation->clips) {
        for (const auto& channel : clip->channels) {
            if (!animation->targets[static_cast<size_t>(channel.node)]) {
                return fail("Animation: clip \"", clip->name, "\" animates node ", std::to_string(channel.node), ", which is not part of the imported scene");
            }
        }
    }
    return std::unique_ptr<Component>(std::move(animation));
}

// Follows the same steps as readAnimation, but stores a name beside each clip. That lets one clip
// serve as several states, or a state have a name of its own.
Result<std::unique_ptr<Component>> readAnimator(const json& fields, const ComponentReadContext& context) {
    auto model = modelFor(fields, context, "Animator");
    if (!model) return model.error();
    if (!context.import || context.import->model != model.value()) return fail("Animator needs the glTF import of its model on its object or above");
    const GltfModel& m = *model.value();
    auto animator = std::make_unique<AnimatorController>();
    animator->model = model.value();
    auto byName = [&](const std::string& n) { return m.findAnimation(n); };
    auto add = [&](std::string name, size_t index) {
        NamedClip named{std::move(name), std::shared_ptr<const AnimationClip>(model.value(), &m.animations[index])};
        // Covers plain entries, which pass no name, and also a record whose "name" is an empty
        // text.
        if (named.name.empty()) named.name = named.clip->name;
        animator->clips.push_back(std::move(named));
    };
    if (auto it = fields.find("clips"); it != fields.end()) {
        if (!it->is_array()) return fail("Animator.clips must be a list of clip names, indices or {\"name\", \"clip\"} records");
        for (const json& entry : *it) {
            if (entry.is_object()) {
                auto name = entry.find("name");
                auto clip = entry.find("clip");
                // The size test refuses records with further keys, so a misspelled extra field
                // gives an error and does not go unnoticed.
                if (name == entry.end() || !name->is_string() || clip == entry.end() || entry.size() != 2) {
                    return fail("Animator.clips: a record needs exactly a \"name\" (text) and a \"clip\"");
                }
                auto index = choose(*clip, m.animations.size(), byName, "animation clip");
                if (!index) return index.error();
                add(name->get<std::string>(), index.value());
            } else {
                auto index = choose(entry, m.animations.size(), byName, "animation clip");
                if (!index) return index.error();
                add({}, index.value());
            }
        }
    } else {
        for (size_t i = 0; i < m.animations.size(); ++i) add({}, i);
    }
    if (auto it = fields.find("default"); it != fields.end()) {
        if (!it->is_string()) return fail("Animator.default must be a state name");
        animator->defaultState = it->get<std::string>();
        if (!animator->clip(animator->defaultState)) return fail("Animator.default names \"", animator->defaultState, "\", which is not among its clips");
    } else if (!animator->clips.empty()) {
        // Takes the state's name, which differs from the clip's when a record renamed it: {"name":
        // "Run", "clip": "Sprint"} in first place gives "Run".
        animator->defaultState = animator->clips.front().name;
    }
    animator->targets = context.import->nodes;
    // The same check as in readAnimation; the message gives the state's name, as that is what the
    // Animator's fields use.
    for (const auto& named : animator->clips) {
        for (const auto& channel : named.clip->channels) {
            if (!animator->targets[static_cast<size_t>(channel.node)]) {
                return fail("Animator: clip \"", named.name, "\" animates node ", std::to_string(channel.node), ", which is not part of the imported scene");
            }
        }
    }
    return std::unique_ptr<Component>(std::move(animator));
}

}  // namespace

// The caller must pass an index below the number of meshes, as nothing is checked here;
// readMeshFilter gets its index from choose.
std::unique_ptr<MeshFilter> makeMeshFilter(const std::shared_ptr<const GltfModel>& model, size_t mesh) {
    auto filter = std::make_unique<MeshFilter>();
    filter->model = model;
    filter->mesh = std::shared_ptr<const Mesh>(model, &model->meshes[mesh]);
    return filter;
}

std::vector<glm::mat4> instanceTransforms(const GltfNode& node) {
    std::vector<glm::mat4> out;
    out.reserve(node.instances.size());
    for (const GltfNode::Instance& i : node.instances) {
        // Read from right to left: a point is scaled, then rotated, then moved. With scale 2, no
        // rotation and a translation of 5 along x, a point at x = 1 ends at 1 * 2 + 5 = 7; moving
        // first would give 12.
        out.push_back(glm::translate(glm::mat4(1.0f), i.translation) * glm::mat4_cast(i.rotation) * glm::scale(glm::mat4(1.0f), i.scale));
    }
    return out;
}

// The skin index must be in range, which readSkinnedMesh ensures through choose. A joint without a
// scene object fails the whole call.
Result<std::unique_ptr<SkinnedMesh>> makeSkinnedMesh(const GltfImport& import, size_t skin) {
    auto skinned = std::make_unique<SkinnedMesh>();
    skinned->model = import.model;
    skinned->skin = std::shared_ptr<const Skin>(import.model, &import.model->skins[skin]);
    for (int joint : skinned->skin->joints) {
        const Ref<SceneObject>& object = import.nodes[static_cast<size_t>(joint)];
        if (!object) return fail("joint node ", std::to_string(joint), " is not part of the imported scene");
        // Objects are added in the skin's own order and none is skipped, so joints[i] belongs to
        // skin->joints[i].
        skinned->joints.push_back(object);
    }
    return skinned;
}

// Each entry joins a type name, its field names, its reader and the help texts. The texts state
// defaults that the readers carry out, such as the first skin or every clip, so a changed default
// has to be changed in both places.
void registerModelComponents(ComponentRegistry& registry) {
    // Shared by all four entries, since every reader resolves "model" through modelFor.
    const std::pair<std::string, std::string> model{
        "model", "the glTF entry of the same package (default: the import of this object or its nearest ancestor)"};
    (void)registry.add({"MeshFilter", {"model", "mesh"}, readMeshFilter,
                        "Draws one mesh of a glTF model on this object (an import gives every mesh node one).",
                        {model, {"mesh", "the mesh, by name or index (required)"}}});
    (void)registry.add({"SkinnedMesh", {"model", "skin"}, readSkinnedMesh,
                        "Deforms this object's mesh by a skin whose joints are nodes of the same import.",
                        {model, {"skin", "the skin, by name or index (default: the first)"}}});
    (void)registry.add({"Animation", {"model", "clips", "default"}, readAnimation,
                        "Clips by name for the clip animation player; the default clip starts by itself and loops. "
                        "playAction plays a clip named Act, then the default again.",
                        {model,
                         {"clips", "the clips, by name or index (default: every clip of the model)"},
                         {"default", "the clip that plays by itself (default: the first)"}}});
    (void)registry.add({"Animator", {"model", "clips", "default"}, readAnimator,
                        "A state machine whose states are clips: the default state loops, another state plays once "
                        "and returns to it. playAction plays the first state named Act, Act_* or *_Act.",
                        {model,
                         {"clips", "the states: clip names or indices, or {\"name\": STATE, \"clip\": CLIP} to name a "
                                   "state apart from its clip (default: every clip, named as in the model)"},
                         {"default", "the state that plays by itself (default: the first)"}}});
}

}  // namespace velmo

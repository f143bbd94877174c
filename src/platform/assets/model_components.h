// The built-in data components that carry glTF content on scene objects. They only hold
// shared, immutable data and the objects it binds to; the renderer and the animation
// components of later layers read them. Their template fields:
//
//   {"type": "MeshFilter",  "model": "Fox.glb", "mesh": "fox1" | 0}
//   {"type": "SkinnedMesh", "model": "Fox.glb", "skin": "" | 0}
//   {"type": "Animation",   "model": "Fox.glb", "clips": ["Survey", "Walk"], "default": "Survey"}
//   {"type": "Animator",    "model": "Fox.glb", "clips": ["Survey", {"name": "Act_Run", "clip": "Run"}],
//                           "default": "Survey"}
//
// "Animation" makes an AnimationClips (the clips of a clip animation player, by glTF name),
// "Animator" an AnimatorController (the clips of a state-machine animator in stored order,
// each under the name the template gives it, the glTF name by default). Both are data; the
// players that sample them (ClipAnimation, Animator) live in platform/animation/ and are put
// beside them with attachAnimationPlayers().
//
// "model" may be left out under an object that imports a glTF scene ("gltf" in the
// template): the import's file is used. SkinnedMesh and Animation bind joints and channel
// targets to the node objects of that import, so they need one. A glTF import puts a
// MeshFilter (and a SkinnedMesh for skinned nodes) on every node object with a mesh.
//
// Copies: the data is shared between a template and its copies; the Refs to joints and
// targets are remapped onto the copy's own objects.
//
// Thread safety: main thread only, like every component.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/assets/decoded_picture.h"
#include "platform/assets/gltf_model.h"
#include "platform/component.h"
#include "platform/ref.h"
#include "platform/scene_object.h"

namespace velmo {

class ComponentRegistry;

class MeshFilter : public CopyableComponent<MeshFilter> {
public:
    std::shared_ptr<const GltfModel> model;
    std::shared_ptr<const Mesh> mesh;  // shares ownership of `model`
    std::vector<float> morphWeights;   // current morph target weights; empty = the mesh's defaults
    // The model's pictures decoded by the package it came from (its materials draw with
    // these); null for a model not loaded through a package: the renderer decodes then.
    std::shared_ptr<const ModelPictures> pictures;
    // EXT_mesh_gpu_instancing: the mesh drawn once per transform, each inside the object's
    // space (empty: drawn once, at the object).
    std::vector<glm::mat4> instances;
};

// A light a glTF file places on a node (KHR_lights_punctual), as the file gives it; the
// renderer lights the scene with it like a Light of the same kind (without shadows).
class PunctualLightSource : public CopyableComponent<PunctualLightSource> {
public:
    PunctualLight light;
};

class SkinnedMesh : public CopyableComponent<SkinnedMesh> {
public:
    std::shared_ptr<const GltfModel> model;
    std::shared_ptr<const Skin> skin;
    std::vector<Ref<SceneObject>> joints;  // one per skin joint
    void remapRefs(const RefRemapper& remapper) override {
        for (auto& joint : joints) remapper.remap(joint);
    }
};

// One clip as a player knows it: its name there and the glTF clip it plays.
struct NamedClip {
    std::string name;
    std::shared_ptr<const AnimationClip> clip;  // shares ownership of the model
};

class AnimationClips : public CopyableComponent<AnimationClips> {
public:
    std::shared_ptr<const GltfModel> model;
    std::vector<std::shared_ptr<const AnimationClip>> clips;  // in the order named
    std::string defaultClip;
    std::vector<Ref<SceneObject>> targets;  // by glTF node index; channels animate these

    const AnimationClip* clip(std::string_view name) const {
        for (const auto& c : clips) {
            if (c->name == name) return c.get();
        }
        return nullptr;
    }
    void remapRefs(const RefRemapper& remapper) override {
        for (auto& target : targets) remapper.remap(target);
    }
};

struct GltfImport;

// The one place meshes and skins are bound to objects, for glTF imports and for the
// components a template names alike. A MeshFilter for mesh `mesh` of `model`:
std::unique_ptr<MeshFilter> makeMeshFilter(const std::shared_ptr<const GltfModel>& model, size_t mesh);
// The instance transforms of a glTF node (EXT_mesh_gpu_instancing), for its MeshFilter.
std::vector<glm::mat4> instanceTransforms(const GltfNode& node);
// A SkinnedMesh for skin `skin` of the import's model, its joints bound to the import's
// node objects; fails when a joint node is not part of the imported scene.
Result<std::unique_ptr<SkinnedMesh>> makeSkinnedMesh(const GltfImport& import, size_t skin);

// The state machine's clips ("Animator" in templates), in the order stored; clips[i].name
// is also the name of the state that plays it.
class AnimatorController : public CopyableComponent<AnimatorController> {
public:
    std::shared_ptr<const GltfModel> model;
    std::vector<NamedClip> clips;
    std::string defaultState;               // plays at start; "" when there are no clips
    std::vector<Ref<SceneObject>> targets;  // by glTF node index

    const NamedClip* clip(std::string_view name) const {
        for (const auto& c : clips) {
            if (c.name == name) return &c;
        }
        return nullptr;
    }
    void remapRefs(const RefRemapper& remapper) override {
        for (auto& target : targets) remapper.remap(target);
    }
};

// Adds MeshFilter, SkinnedMesh, Animation and Animator to a registry (its constructor does).
void registerModelComponents(ComponentRegistry& registry);

}  // namespace velmo

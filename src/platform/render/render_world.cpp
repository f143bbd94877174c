/*
 * Mirrors the drawable components of a scene and turns them into the data of one frame. A scene
 * observer files each component as it is enabled or disabled; mesh filters get a slot with a
 * stable index, the others go into plain lists. refresh picks up changed meshes, models, pictures
 * and skins, and extract then rebuilds the batches if anything marked them dirty and fills
 * FrameData. Batches name their members by slot index, and the frame's per-slot vectors use the
 * same index. Newly bound slots stay hidden until the uploads of all slots bound in the same frame
 * are done.
 */
#include "platform/render/render_world.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "platform/render/mesh_programs.h"
#include "platform/scene.h"

namespace velmo::render {
namespace {

template <class T>
void addOnce(std::vector<T*>& list, T* item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}
template <class T>
void removeFrom(std::vector<T*>& list, const T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// True when `a` comes before `b` in a depth-first walk of the scene (roots in order).
bool precedesInTree(const SceneObject& a, const SceneObject& b, const Scene& scene) {
    auto chain = [](const SceneObject& o) {
        std::vector<const SceneObject*> up;
        for (const SceneObject* p = &o; p != nullptr; p = p->parent()) up.push_back(p);
        std::reverse(up.begin(), up.end());
        return up;
    };
    // Both chains start at a root, so the first index where they differ is where the paths part,
    // and the order of the two siblings there decides. For root/x/a and root/y/b that is i = 1,
    // and root's children are searched for x or y.
    const auto ca = chain(a), cb = chain(b);
    size_t i = 0;
    while (i < ca.size() && i < cb.size() && ca[i] == cb[i]) ++i;
    // Since this is also true for one and the same object, the function is not a strict order by
    // itself. A sort must rule out equal objects, as the comparisons in extract do.
    if (i == ca.size()) return true;  // a is b or an ancestor of b
    if (i == cb.size()) return false;
    const std::vector<SceneObject*>& siblings = i == 0 ? scene.roots() : ca[i - 1]->children();
    for (const SceneObject* s : siblings) {
        if (s == ca[i]) return true;
        if (s == cb[i]) return false;
    }
    return false;
}

void visitEnabled(SceneObject& object, const std::function<void(Component&)>& visit) {
    if (!object.activeInHierarchy() || object.destroyed()) return;
    for (const auto& c : object.components()) {
        if (c->isActiveAndEnabled()) visit(*c);
    }
    for (SceneObject* child : object.children()) visitEnabled(*child, visit);
}

}  // namespace

RenderWorld::RenderWorld(Scene& scene, GpuResources& resources) : scene_(scene), resources_(resources) {
    // Registered before the walk, which then covers the components that are already enabled. The
    // callback holds this, so the destructor has to remove the observer before the object goes.
    observerId_ = scene.addComponentObserver([this](Component& c, bool enabled) { observe(c, enabled); });
    for (SceneObject* root : scene.roots()) visitEnabled(*root, [this](Component& c) { observe(c, true); });
}

RenderWorld::~RenderWorld() { scene_.removeComponentObserver(observerId_); }

void RenderWorld::observe(Component& component, bool enabled) {
    Component* c = &component;
    if (auto* filter = dynamic_cast<MeshFilter*>(c)) {
        enabled ? addMesh(*filter) : removeMesh(*filter);
    } else if (auto* skin = dynamic_cast<SkinnedMesh*>(c)) {
        SceneObject& object = skin->object();
        if (enabled) {
            skins_.emplace(&object, skin);
        } else if (auto it = skins_.find(&object); it != skins_.end() && it->second == skin) {
            skins_.erase(it);
        }
        // A skin can be enabled before or after its mesh filter: this call updates the slots that
        // already exist, and addMesh looks in skins_ for the other order.
        linkSkin(object);
    } else if (auto* camera = dynamic_cast<Camera*>(c)) {
        enabled ? addOnce(cameras_, camera) : removeFrom(cameras_, camera);
    } else if (auto* light = dynamic_cast<Light*>(c)) {
        enabled ? addOnce(lights_, light) : removeFrom(lights_, light);
    } else if (auto* source = dynamic_cast<PunctualLightSource*>(c)) {
        enabled ? addOnce(lightSources_, source) : removeFrom(lightSources_, source);
    } else if (auto* settings = dynamic_cast<RenderSettings*>(c)) {
        enabled ? addOnce(settings_, settings) : removeFrom(settings_, settings);
    } else if (auto* terrain = dynamic_cast<Terrain*>(c)) {
        enabled ? addOnce(terrains_, terrain) : removeFrom(terrains_, terrain);
    } else if (auto* canvas = dynamic_cast<UiCanvas*>(c)) {
        enabled ? addOnce(canvases_, canvas) : removeFrom(canvases_, canvas);
    } else if (auto* contact = dynamic_cast<ContactShadow*>(c)) {
        enabled ? addOnce(contactShadows_, contact) : removeFrom(contactShadows_, contact);
    }
}

void RenderWorld::addMesh(MeshFilter& filter) {
    if (slotOf_.contains(&filter)) return;
    uint32_t index;
    // Freed slots are reused in place and never closed up, because slotOf_ and the batches' member
    // lists hold indices that must keep their meaning.
    if (!freeSlots_.empty()) {
        index = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        index = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    MeshSlot& slot = slots_[index];
    slot = MeshSlot{};
    slot.filter = &filter;
    slot.object = &filter.object();
    slot.live = true;
    auto skin = skins_.find(&filter.object());
    slot.skin = skin != skins_.end() ? skin->second : nullptr;
    slotOf_.emplace(&filter, index);
    bind(slot);
    batchesDirty_ = true;
}

void RenderWorld::removeMesh(const MeshFilter& filter) {
    auto it = slotOf_.find(&filter);
    if (it == slotOf_.end()) return;
    slots_[it->second] = MeshSlot{};  // lets go of the mesh now
    freeSlots_.push_back(it->second);
    slotOf_.erase(it);
    batchesDirty_ = true;
}

void RenderWorld::linkSkin(SceneObject& object) {
    auto skin = skins_.find(&object);
    SkinnedMesh* current = skin != skins_.end() ? skin->second : nullptr;
    for (MeshSlot& slot : slots_) {
        if (slot.live && slot.object == &object && slot.skin != current) {
            slot.skin = current;
            batchesDirty_ = true;
        }
    }
}

// Copies what the filter points at and starts the slot's wait over: hidden, with no textures
// listed yet, and stamped with the current frame number. extract advances that number once per
// call, so slots bound between two calls form one cohort. Callers mark the batches dirty
// themselves, since those still hold the old entry and model.
void RenderWorld::bind(MeshSlot& slot) {
    slot.mesh = slot.filter->mesh;
    slot.model = slot.filter->model;
    slot.pictures = slot.filter->pictures;
    slot.entry = slot.mesh && slot.model ? resources_.mesh(slot.mesh, true) : nullptr;
    slot.localBox = Box{};
    slot.morphed = false;
    slot.cohort = frames_;
    slot.shown = false;
    slot.waitsFor.clear();
    holding_ = true;
    if (slot.entry == nullptr) return;
    // Ask for the materials' textures now, so that their uploads start with the mesh's.
    for (const MeshPrimitive& p : slot.mesh->primitives) {
        if (p.material < 0 || static_cast<size_t>(p.material) >= slot.model->materials.size()) continue;
        for (const MaterialPicture& picture : materialPictures(slot.model->materials[static_cast<size_t>(p.material)])) {
            if (picture.picture < 0) continue;
            const GpuTexture* gpu =
                resources_.pictureEntry(slot.model, slot.pictures.get(), picture.picture, picture.srgb, picture.sampling);
            // A null entry is left out because it could never become ready and would hold the
            // whole cohort back.
            if (gpu != nullptr && !gpu->ready) slot.waitsFor.push_back(gpu);
        }
    }
    for (const Bounds& b : slot.entry->bounds) {
        if (!b.box.empty()) slot.localBox.add(b.box);
    }
    for (const MeshPrimitive& p : slot.mesh->primitives) slot.morphed = slot.morphed || !p.targets.empty();
}

// The filter's fields can be assigned directly, with no notice to this class, so they are compared
// with the slot's copies. Run this before extract, which works from the copies: a new mesh
// assigned after refresh is not seen until the next refresh.
void RenderWorld::refresh() {
    for (MeshSlot& slot : slots_) {
        if (!slot.live) continue;
        if (slot.filter->mesh != slot.mesh || slot.filter->model != slot.model || slot.filter->pictures != slot.pictures) {
            bind(slot);
            batchesDirty_ = true;
        }
        const Skin* skin = slot.skin != nullptr ? slot.skin->skin.get() : nullptr;
        if (skin != slot.skinData) {
            slot.skinData = skin;
            batchesDirty_ = true;  // skinned or not decides the program
        }
    }
}

// Shows waiting slots a cohort at a time. The first loop combines the readiness of each cohort and
// the second applies it: if cohort 7 has slots that are ready, not ready and ready, complete[7]
// ends as false and all three stay hidden. The result is true while some slot still waits, and
// extract stops calling once it is false, until bind sets holding_ again.
bool RenderWorld::updateShown() {
    std::unordered_map<uint64_t, bool> complete;
    for (MeshSlot& slot : slots_) {
        if (!slot.live || slot.shown) continue;
        std::erase_if(slot.waitsFor, [](const GpuTexture* t) { return t->ready; });
        // A slot without an entry has nothing to upload, so it counts as ready; otherwise it would
        // block its cohort.
        const bool ready = (slot.entry == nullptr || slot.entry->uploaded) && slot.waitsFor.empty();
        auto [it, inserted] = complete.emplace(slot.cohort, ready);
        if (!inserted) it->second = it->second && ready;
    }
    bool waiting = false;
    for (MeshSlot& slot : slots_) {
        if (!slot.live || slot.shown) continue;
        slot.shown = complete[slot.cohort];
        waiting = waiting || !slot.shown;
    }
    return waiting;
}

void RenderWorld::rebuildBatches() {
    batchesDirty_ = false;
    batches_.clear();
    // Key: what a draw binds. Singles (skinned or morphed) never share a draw, but a batch
    // of them still shares its program, material and vertex array.
    using Key = std::tuple<const MeshEntry*, uint16_t, uint32_t>;
    std::map<Key, size_t> index;
    for (uint32_t s = 0; s < slots_.size(); ++s) {
        const MeshSlot& slot = slots_[s];
        if (!slot.live || slot.entry == nullptr) continue;
        const Mesh& mesh = *slot.mesh;
        const bool skinned = slot.skin != nullptr && slot.skin->skin;
        for (size_t p = 0; p < mesh.primitives.size() && p < 0xffff; ++p) {
            const MeshPrimitive& primitive = mesh.primitives[p];
            const Material* material = primitive.material >= 0 && static_cast<size_t>(primitive.material) < slot.model->materials.size()
                                           ? &slot.model->materials[static_cast<size_t>(primitive.material)]
                                           : nullptr;
            uint32_t features = materialFeatures(material, primitive, materialExtensions_);
            // Four is what the weights vector of an ObjectRecord can hold. A primitive with 6
            // targets gives 4, and 4 << 1 puts the value 8 into bits 1..3, which meshDefines turns
            // back into 4.
            const int morphs = std::min<int>(4, static_cast<int>(primitive.targets.size()));
            features |= static_cast<uint32_t>(morphs) << featureMorphShift;
            // Joints and weights must both cover each vertex. The empty test matters for a
            // primitive without vertices, where 0 == 0 passes both comparisons.
            const bool skinnedPrimitive = skinned && primitive.joints0.size() == primitive.vertexCount() &&
                                          primitive.weights0.size() == primitive.vertexCount() && !primitive.joints0.empty();
            if (skinnedPrimitive) features |= featureSkinned;
            const Key key{slot.entry, static_cast<uint16_t>(p), features};
            auto [it, inserted] = index.emplace(key, batches_.size());
            if (inserted) {
                Batch b;
                b.features = features;
                // The order of the tests matters, since a material can have several of these bits:
                // blending wins over transmission, and transmission over the mask, so a masked
                // transmissive material goes to the transmissive pass.
                b.pass = (features & featureAlphaBlend)      ? BatchPass::blended
                         : (features & featureTransmission) ? BatchPass::transmissive
                         : (features & featureAlphaMask)    ? BatchPass::masked
                                                            : BatchPass::opaque;
                b.doubleSided = material != nullptr && material->doubleSided;
                b.singles = (features & (featureSkinned | featureMorphMask)) != 0;
                b.material = material;
                b.model = slot.model;
                b.pictures = slot.pictures;
                b.entry = slot.entry;
                b.primitive = static_cast<uint16_t>(p);
                batches_.push_back(std::move(b));
            }
            batches_[it->second].members.push_back(s);
        }
    }
    // Sort keys: pass, program, material, mesh; dense ranks keep each field in its bits.
    auto rank = [](auto values) {
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        return values;
    };
    std::vector<uint32_t> programs;
    std::vector<const void*> materials, meshes;
    for (const Batch& b : batches_) {
        programs.push_back(b.features);
        materials.push_back(b.material != nullptr ? static_cast<const void*>(b.material) : b.model.get());
        meshes.push_back(b.entry);
    }
    // A position in a sorted list of distinct values is small enough to pack into a key: the
    // feature sets 0x20, 0x60 and 0x20 rank as 0, 1 and 0. For pointers the order means nothing
    // beyond putting equal ones side by side.
    programs = rank(programs);
    materials = rank(materials);
    meshes = rank(meshes);
    auto at = [](const auto& sorted, auto value) {
        return static_cast<uint64_t>(std::lower_bound(sorted.begin(), sorted.end(), value) - sorted.begin());
    };
    for (Batch& b : batches_) {
        // Has to be chosen the same way as in the loop that filled materials, or lower_bound would
        // look for a pointer that is not in the list.
        const void* material = b.material != nullptr ? static_cast<const void*>(b.material) : b.model.get();
        // From the top: 4 bits of pass, 12 of program, 24 of material, 16 of mesh and 8 of
        // primitive. Within a pass, program rank 1 with material rank 9 sorts before program rank
        // 2 with material rank 0, which keeps program changes down. The masks stop a large rank
        // from spilling into the field above; a wrapped rank costs only grouping, because the
        // batches are already separate.
        b.sortKey = static_cast<uint64_t>(b.pass) << 60 | (at(programs, b.features) & 0xfff) << 48 |
                    (at(materials, material) & 0xffffff) << 24 | (at(meshes, static_cast<const void*>(b.entry)) & 0xffff) << 8 |
                    (b.primitive & 0xff);
    }
    std::sort(batches_.begin(), batches_.end(), [](const Batch& a, const Batch& b) { return a.sortKey < b.sortKey; });
}

// Writes the slot's joint palette, then replaces the mirrored flag and the box that extract took
// from the object's own transform. Each skinned slot gets the full kMaxJoints * 3 rows, so the
// second one in a frame starts at row kMaxJoints * 3 however few joints the first has.
void RenderWorld::skinFrame(const MeshSlot& slot, SlotFrame& out, Box& outBox, FrameData& frame) {
    const Skin& skin = *slot.skin->skin;
    const size_t count = std::min<size_t>(skin.joints.size(), kMaxJoints);
    out.joints = static_cast<int32_t>(frame.joints.size());
    frame.joints.resize(frame.joints.size() + static_cast<size_t>(kMaxJoints) * 3);
    // Taken after the resize, which may move the storage, and valid only until the next one.
    glm::vec4* palette = &frame.joints[static_cast<size_t>(out.joints)];
    std::vector<Affine>& poses = poses_;
    poses.assign(count, Affine{});
    for (size_t j = 0; j < count; ++j) {
        const SceneObject* joint = j < slot.skin->joints.size() ? slot.skin->joints[j].get() : nullptr;
        // A joint without an object falls back to the mesh object's world transform, so the
        // vertices bound to it stay with the mesh. extract must therefore have set out.world
        // before the call.
        const Affine jointWorld = joint != nullptr ? transforms_.of(*joint) : out.world;
        const Affine inverseBind =
            j < skin.inverseBindMatrices.size() ? affineOf(skin.inverseBindMatrices[j]) : Affine{};
        // The inverse bind matrix takes a vertex from mesh space into the joint's space, and the
        // joint's transform takes it on to the world, so the palette already contains the
        // placement in the world.
        poses[j] = jointWorld * inverseBind;
        for (int r = 0; r < 3; ++r) palette[j * 3 + static_cast<size_t>(r)] = poses[j].rows[r];
    }
    // The rows past the last joint are set to identity, so the whole range reserved for the slot
    // holds defined values.
    for (size_t j = count; j < static_cast<size_t>(kMaxJoints); ++j) {
        for (int r = 0; r < 3; ++r) palette[j * 3 + static_cast<size_t>(r)] = Affine{}.rows[r];
    }
    // The joints place a skinned mesh, so the handedness comes from them and not from the object;
    // the first joint decides for the whole mesh.
    if (count > 0) out.mirrored = poses[0].determinant() < 0.0f;
    // Bounds of the posed mesh: each joint's part moved by that joint.
    Box box;
    for (const auto& boxes : slot.entry->jointBoxes) {
        for (const JointBox& jb : boxes) {
            // The joint count is clamped to kMaxJoints, so a box may name a joint for which poses
            // has no element.
            if (jb.joint < count) box.add(transformBox(poses[jb.joint], jb.box));
        }
    }
    outBox = box;
}

void RenderWorld::extract(FrameData& frame) {
    if (batchesDirty_) rebuildBatches();
    if (holding_) holding_ = updateShown();
    ++frames_;
    transforms_.beginFrame();
    // The light and the settings: the first in the scene's order.
    auto first = [this](const auto& list) {
        // Reads the front without a test, so the list must not be empty; the call for the settings
        // checks that first.
        auto best = list.front();
        for (auto* item : list) {
            if (precedesInTree(item->object(), best->object(), scene_) && &item->object() != &best->object()) best = item;
        }
        return best;
    };
    frame.light = nullptr;
    frame.punctual.clear();
    if (!lights_.empty() || !lightSources_.empty()) {
        // Every light in the scene's order: the first directional Light is the main one.
        struct Entry {
            const Light* light;
            const PunctualLightSource* source;
            const SceneObject& object() const { return light ? light->object() : source->object(); }
        };
        std::vector<Entry> ordered;
        for (const Light* l : lights_) ordered.push_back({l, nullptr});
        for (const PunctualLightSource* s : lightSources_) ordered.push_back({nullptr, s});
        // Lights were appended before light sources, and a stable sort keeps that order for two on
        // the same object. The address test makes such a pair compare equal, which precedesInTree
        // alone would not.
        std::stable_sort(ordered.begin(), ordered.end(), [this](const Entry& a, const Entry& b) {
            return &a.object() != &b.object() && precedesInTree(a.object(), b.object(), scene_);
        });
        for (const Entry& e : ordered) {
            if (e.light && frame.light == nullptr && e.light->type == LightType::directional) {
                frame.light = e.light;
                continue;
            }
            // Skips the light instead of ending the loop: with the list full, a directional Light
            // later in the order can still become the main one.
            if (frame.punctual.size() >= static_cast<size_t>(kMaxPunctualLights)) continue;
            if (e.light) {
                const Light& l = *e.light;
                frame.punctual.push_back({&l.object(), l.type, l.color * l.intensity, l.range, l.innerConeAngle, l.outerConeAngle});
            } else {
                const PunctualLight& l = e.source->light;
                const LightType type = l.type == PunctualLight::Type::directional ? LightType::directional
                                       : l.type == PunctualLight::Type::point     ? LightType::point
                                                                                  : LightType::spot;
                frame.punctual.push_back({&e.source->object(), type, l.color * l.intensity, l.range, l.innerConeAngle, l.outerConeAngle});
            }
        }
    }
    frame.settings = settings_.empty() ? nullptr : first(settings_);
    frame.contactShadows.assign(contactShadows_.begin(), contactShadows_.end());
    frame.hasBoxes = !contactShadows_.empty() ||
                     (frame.light != nullptr && frame.light->shadows != LightShadows::none && frame.light->intensity > 0.0f);
    frame.slots.resize(slots_.size());
    frame.boxes.resize(slots_.size());
    frame.morphWeights.resize(slots_.size());
    frame.joints.clear();
    frame.meshObjects = 0;
    frame.heldBack = 0;
    for (size_t s = 0; s < slots_.size(); ++s) {
        const MeshSlot& slot = slots_[s];
        SlotFrame& out = frame.slots[s];
        out = SlotFrame{};
        if (!slot.live || slot.entry == nullptr) continue;
        if (!slot.shown) {
            ++frame.heldBack;  // left as a dead slot: no view draws it
            continue;
        }
        ++frame.meshObjects;
        const SceneObject& object = *slot.object;
        // Leaves are not remembered: only ancestors are looked up again.
        out.world = transforms_.leaf(object);
        const int layer = object.layer();
        // Shifting a 32-bit value by a negative amount or by 32 or more is undefined, so a layer
        // outside 0..31 gets no bit at all. Layer 5 gives 32.
        out.layerBit = layer >= 0 && layer <= 31 ? 1u << layer : 0u;
        // A negative determinant means that the transform reverses the winding of triangles, as a
        // scale of (-1, 1, 1) does.
        out.mirrored = out.world.determinant() < 0.0f;
        out.maxScale = out.world.maxScale();
        // When hasBoxes is false this element is not written and may hold an older value, so check
        // the flag before relying on the boxes.
        if (frame.hasBoxes) frame.boxes[s] = transformBox(out.world, slot.localBox);
        if (slot.morphed) {
            const std::vector<float>& weights =
                slot.filter->morphWeights.empty() ? slot.entry->defaultWeights : slot.filter->morphWeights;
            glm::vec4& w = frame.morphWeights[s];
            w = glm::vec4(0.0f);
            for (size_t i = 0; i < 4 && i < weights.size(); ++i) w[static_cast<int>(i)] = weights[i];
        }
        if (slot.skin != nullptr && slot.skin->skin) skinFrame(slot, out, frame.boxes[s], frame);
        // The number stored is an index into frame.contactShadows, which was copied in the same
        // order. The first match wins, so if two owners are both ancestors, their place in the
        // list decides and not their distance. Owners past the first 32 are not looked at.
        for (size_t c = 0; c < contactShadows_.size() && c < 32; ++c) {
            const SceneObject& owner = contactShadows_[c]->object();
            if (&object == &owner || object.isChildOf(owner)) {
                out.contactShadow = static_cast<int16_t>(c);
                break;
            }
        }
    }

    // Cameras that draw into textures first (screen cameras may show them), then by depth.
    frame.cameras = cameras_;
    // Ties keep the scene's order.
    std::sort(frame.cameras.begin(), frame.cameras.end(), [this](const Camera* a, const Camera* b) {
        // The texture test comes before depth: a camera drawing into a texture at depth 10 still
        // runs ahead of a screen camera at depth 0.
        const bool ta = a->targetTexture != nullptr, tb = b->targetTexture != nullptr;
        if (ta != tb) return ta;
        if (a->depth != b->depth) return a->depth < b->depth;
        return a != b && precedesInTree(a->object(), b->object(), scene_) && &a->object() != &b->object();
    });
    frame.terrains.clear();
    for (const Terrain* terrain : terrains_) {
        const int layer = terrain->object().layer();
        frame.terrains.push_back({terrain, transforms_.of(terrain->object()).translation(),
                                  layer >= 0 && layer <= 31 ? 1u << layer : 0u});
    }
    frame.overlays.clear();
    frame.cameraCanvases.clear();
    for (UiCanvas* canvas : canvases_) {
        (canvas->renderMode == UiCanvasMode::camera ? frame.cameraCanvases : frame.overlays).push_back(canvas);
    }
    // Lower sorting orders come first and equal ones follow the scene. Two canvases on one object
    // compare equal, so the stable sort leaves them in the order of canvases_.
    const auto bySortingOrder = [this](const UiCanvas* a, const UiCanvas* b) {
        if (a->sortingOrder != b->sortingOrder) return a->sortingOrder < b->sortingOrder;
        return &a->object() != &b->object() && precedesInTree(a->object(), b->object(), scene_);
    };
    std::stable_sort(frame.overlays.begin(), frame.overlays.end(), bySortingOrder);
    std::stable_sort(frame.cameraCanvases.begin(), frame.cameraCanvases.end(), bySortingOrder);
}

}  // namespace velmo::render

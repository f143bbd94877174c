// RenderWorld: the extraction layer. The renderer's own lists of what it draws, kept up to
// date by the scene's component observer (Scene::addComponentObserver): a component joins
// when it becomes enabled and active and leaves when it stops, so a frame never searches the
// scene tree. At creation it picks up once what is already enabled.
//
// Each frame, extract() turns the lists into a FrameData:
//   - mesh slots (one per MeshFilter) with their world transform (WorldTransforms: each
//     scene object's transform composed once a frame), layer, bounds, skin palette and
//     morph weights;
//   - batches: the slots' primitives grouped by what a draw binds (mesh primitive, material,
//     program features), in sort-key order: opaque before alpha-tested before blended, then
//     by program, material and mesh, so that consecutive draws change as little GL state as
//     possible and repeated meshes draw instanced. Batches are rebuilt only when a slot
//     joins, leaves or changes its mesh.
//   - the cameras (render-texture cameras first, then by depth), the light, the render
//     settings, terrains, canvases and contact shadows.
// Whole models: the mesh slots bound in one frame (a template placed, a model imported) are
// one cohort, and none of them is drawn (nor casts a shadow) before the GPU copies of all of
// them are in: each slot's mesh uploaded and every picture its materials sample ready (with
// staged uploads those take a few frames, gpu_resources.h). FrameData::heldBack counts the
// slots held back.
// The passes (shadow, camera, background, UI) read the FrameData; none of them walks the
// scene, except the UI pass within its canvases.
//
// Internal to the renderer. Ownership: the renderer owns it; it must not outlive the scene
// (the renderer's own rule). Thread safety: the scene's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/assets/model_components.h"
#include "platform/render/affine.h"
#include "platform/render/components.h"
#include "platform/render/gpu_resources.h"

namespace velmo {
class Scene;
}

namespace velmo::render {

struct MeshSlot {
    MeshFilter* filter = nullptr;
    SceneObject* object = nullptr;  // the filter's
    SkinnedMesh* skin = nullptr;  // the object's SkinnedMesh while it is enabled
    const Skin* skinData = nullptr;  // its skin when the batches were made
    // Held while registered, so that a new mesh at the old one's address cannot pass for it.
    std::shared_ptr<const Mesh> mesh;
    std::shared_ptr<const GltfModel> model;
    std::shared_ptr<const ModelPictures> pictures;  // the filter's decoded pictures, if any
    MeshEntry* entry = nullptr;
    Box localBox;          // around every primitive
    bool morphed = false;  // a primitive has morph targets
    bool live = false;
    uint64_t cohort = 0;   // the frame it was bound for: slots bound for one frame show together
    bool shown = false;    // its cohort's GPU copies are all in
    std::vector<const GpuTexture*> waitsFor;  // its materials' textures still being uploaded
};

// Drawing order: opaque, alpha-tested, transmissive (over a copy of the first two), blended.
enum class BatchPass : uint8_t { opaque = 0, masked = 1, transmissive = 2, blended = 3 };

struct Batch {
    uint64_t sortKey = 0;
    uint32_t features = 0;  // MeshFeature bits of material, primitive and object
    BatchPass pass = BatchPass::opaque;
    bool doubleSided = false;
    bool singles = false;  // skinned or morphed: each member draws on its own
    const Material* material = nullptr;  // nullptr: the default material
    std::shared_ptr<const GltfModel> model;
    std::shared_ptr<const ModelPictures> pictures;  // its pictures as the package decoded them
    MeshEntry* entry = nullptr;
    uint16_t primitive = 0;
    std::vector<uint32_t> members;  // slots
};

// Per slot, this frame: what every view reads, in one cache line.
struct alignas(64) SlotFrame {
    Affine world;
    float maxScale = 1.0f;        // world.maxScale(): bounding spheres grow by it
    uint32_t layerBit = 0;        // 1 << layer, 0 for layers outside 0..31 (and dead slots)
    int32_t joints = -1;          // first palette row in FrameData::joints, -1 unskinned
    int16_t contactShadow = -1;   // index in FrameData::contactShadows of the one it sits under
    bool mirrored = false;        // the transform flips handedness
};

struct TerrainItem {
    const Terrain* terrain;
    glm::vec3 origin;
    uint32_t layerBit;
};

struct FrameData {
    std::vector<SlotFrame> slots;     // by slot index; dead slots left default
    // World bounds by slot (skinned: around the posed joints' parts), made only when shadows
    // or contact shadows need them (hasBoxes) and for skinned slots.
    std::vector<Box> boxes;
    bool hasBoxes = false;
    std::vector<glm::vec4> morphWeights;  // by slot, for morphed slots only
    std::vector<glm::vec4> joints;    // joint palettes, three rows per joint
    std::vector<Camera*> cameras;     // in drawing order
    const Light* light = nullptr;  // the main (directional) light
    // Up to kMaxPunctualLights more (Light components and glTF lights), in the scene's order.
    struct Punctual {
        const SceneObject* object;
        LightType type;
        glm::vec3 color;  // times the intensity
        float range, innerConeAngle, outerConeAngle;
    };
    std::vector<Punctual> punctual;
    const RenderSettings* settings = nullptr;
    std::vector<TerrainItem> terrains;
    std::vector<UiCanvas*> overlays;        // by sortingOrder
    std::vector<UiCanvas*> cameraCanvases;  // by sortingOrder
    std::vector<const ContactShadow*> contactShadows;
    int meshObjects = 0;
    int heldBack = 0;  // mesh slots not drawn yet: their cohort's uploads are not all in
};

class RenderWorld {
public:
    RenderWorld(Scene& scene, GpuResources& resources);
    ~RenderWorld();
    RenderWorld(const RenderWorld&) = delete;
    RenderWorld& operator=(const RenderWorld&) = delete;

    // Notices changed meshes (before GpuResources::sweep, so that what a slot let go of is
    // freed this frame), then fills `frame`.
    void refresh();
    void extract(FrameData& frame);

    const std::vector<MeshSlot>& slots() const { return slots_; }
    const std::vector<Batch>& batches() const { return batches_; }
    // Material extensions drawn (on by default); off, every material is drawn as its core
    // model alone (for comparisons).
    void setMaterialExtensions(bool on) {
        if (on != materialExtensions_) batchesDirty_ = true;
        materialExtensions_ = on;
    }
    bool materialExtensions() const { return materialExtensions_; }

private:
    void observe(Component& component, bool enabled);
    void addMesh(MeshFilter& filter);
    void removeMesh(const MeshFilter& filter);
    void linkSkin(SceneObject& object);
    void bind(MeshSlot& slot);
    void rebuildBatches();
    // Shows the cohorts whose GPU copies are all in; true while one still waits.
    bool updateShown();
    void skinFrame(const MeshSlot& slot, SlotFrame& out, Box& box, FrameData& frame);

    Scene& scene_;
    GpuResources& resources_;
    uint64_t observerId_ = 0;
    std::vector<MeshSlot> slots_;
    std::vector<uint32_t> freeSlots_;
    std::unordered_map<const MeshFilter*, uint32_t> slotOf_;
    std::unordered_map<const SceneObject*, SkinnedMesh*> skins_;
    std::vector<Batch> batches_;
    bool batchesDirty_ = true;
    uint64_t frames_ = 0;
    bool holding_ = false;  // some slot is not shown yet
    bool materialExtensions_ = true;
    std::vector<Camera*> cameras_;
    std::vector<Light*> lights_;
    std::vector<PunctualLightSource*> lightSources_;
    std::vector<RenderSettings*> settings_;
    std::vector<Terrain*> terrains_;
    std::vector<UiCanvas*> canvases_;
    std::vector<ContactShadow*> contactShadows_;
    WorldTransforms transforms_;
    std::vector<Affine> poses_;  // scratch of skinFrame
};

}  // namespace velmo::render

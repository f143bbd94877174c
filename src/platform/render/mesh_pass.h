// The mesh pass: turns the frame's batches (render_world.h) into the draws of one view and
// issues them. A view is a camera, a shadow cascade or the contact-shadow map; it culls
// each batch member by layer and frustum, writes the visible members' ObjectRecords into
// the uniform stream and emits one draw per member, or, for members that share mesh and
// material (neither skinned nor morphed), one instanced draw per run of up to
// maxInstances. Blended primitives are drawn one by one, back to front, after the rest.
//
// Planning (plan*) touches no GL state except uploads of content seen for the first time,
// so the whole frame is planned, the stream uploaded once, and then drawn (drawMeshes).
//
// Internal to the renderer. Thread safety: the render thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/render/frustum.h"
#include "platform/render/gl_backend.h"
#include "platform/render/mesh_programs.h"
#include "platform/render/render_world.h"

namespace velmo::render {

// Textures of a draw by unit: 0..4 the material's, 5..7 terrain layers 1..3.
using TextureSet = std::array<GLuint, 8>;

struct MeshDraw {
    const GpuPrimitive* primitive = nullptr;  // null on the null device
    uint32_t features = 0;                    // the program
    uint32_t textures = 0;                    // index into MeshPassContext::textureSets()
    uint32_t material = 0;                    // Material block offset in the stream
    uint32_t objects = 0;                     // first ObjectRecord's offset
    uint32_t joints = ~0u;                    // joint palette offset, ~0u: none
    uint32_t instances = 1;
    PipelineState pipeline;
};

struct MeshDrawList {
    uint32_t frame = 0;  // the view's Frame block offset
    std::vector<MeshDraw> draws;
    size_t transmissiveFirst = SIZE_MAX;  // the first draw that samples the scene behind it
};

enum class ViewPurpose { camera, shadowCasters, contact };

struct MeshView {
    ViewPurpose purpose = ViewPurpose::camera;
    glm::mat4 viewProjection{1.0f};
    Frustum planes{};
    glm::vec3 eye{0.0f};
    uint32_t cullingMask = ~0u;
    uint32_t passFeatures = 0;  // featureReceiveShadows for cameras with a shadow map
    int contactShadow = -1;     // contact views: only what sits under this one
};

// What a camera view saw, for the frame's counts and the contact shadows.
struct ViewCounts {
    int drawn = 0;        // primitives drawn (instances counted one by one)
    int culled = 0;       // primitives outside the frustum
    int instanced = 0;    // primitives drawn as instances of a shared draw
    uint32_t contactSeen = 0;  // bit c: something under contact shadow c was drawn
    int othersSeen = 0;        // primitives and terrains drawn that sit under no contact shadow
};

// A terrain's mesh, built from its heights and rebuilt when its revision changes.
struct TerrainMesh {
    uint64_t revision = ~0ull;
    std::shared_ptr<Mesh> cpu;
    MeshEntry* entry = nullptr;
    std::weak_ptr<Liveness> owner;  // the terrain it was made for
    bool seen = false;
};

class MeshPassContext {
public:
    MeshPassContext(GpuResources& resources, UniformStream& stream, bool drawsPixels)
        : resources_(resources), stream_(stream), drawsPixels_(drawsPixels) {}

    // Per frame: forgets the batches' materials of the last frame.
    void beginFrame(const RenderWorld& world, int maxInstances, bool instancing);
    void setFallbacks(GLuint white, GLuint flatNormal, GLuint black) {
        white_ = white;
        flatNormal_ = flatNormal;
        black_ = black;
    }

    void plan(const RenderWorld& world, const FrameData& frame, const MeshView& view, MeshDrawList& out, ViewCounts& counts);
    void planTerrains(const FrameData& frame, const MeshView& view, MeshDrawList& out, ViewCounts& counts);
    // Drops the GPU meshes of terrains not drawn since the last call.
    void sweepTerrains();
    const std::vector<TextureSet>& textureSets() const { return textureSets_; }

private:
    struct BatchState {
        uint32_t material = ~0u;
        uint32_t textures = ~0u;
    };
    uint32_t materialOf(const Batch& batch, size_t index);
    uint32_t texturesOf(const Batch& batch, size_t index);
    uint32_t jointsOf(const SlotFrame& slot, const FrameData& frame, uint32_t index);
    void emit(const Batch& batch, size_t index, const std::vector<uint32_t>& members, const FrameData& frame,
              const MeshView& view, bool mirrored, MeshDrawList& out);
    // The slot's EXT_mesh_gpu_instancing transforms (empty: drawn once).
    const std::vector<glm::mat4>& instancesOf(uint32_t slot) const;

    GpuResources& resources_;
    UniformStream& stream_;
    bool drawsPixels_;
    int maxInstances_ = 256;
    bool instancing_ = true;
    bool extensions_ = true;
    const RenderWorld* world_ = nullptr;
    std::vector<Affine> placements_;  // the world draws material extensions (RenderWorld::materialExtensions)
    GLuint white_ = 0, flatNormal_ = 0, black_ = 0;
    std::vector<BatchState> batchState_;
    std::vector<TextureSet> textureSets_;
    std::vector<uint32_t> jointOffsets_;  // per slot, this frame
    std::vector<uint32_t> scratch_, mirroredScratch_;
    struct Blended {
        float distance;
        uint32_t batch;
        uint32_t slot;
    };
    std::vector<Blended> blended_;
    std::map<const Terrain*, TerrainMesh> terrainMeshes_;
};

// Issues the draws [first, end) of `list` (GL devices only).
void drawMeshes(const MeshDrawList& list, const std::vector<TextureSet>& textureSets, GlState& state,
                MeshPrograms& programs, GLuint stream, size_t first = 0, size_t end = SIZE_MAX);

}  // namespace velmo::render

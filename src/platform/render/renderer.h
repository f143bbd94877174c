// Renderer: draws a scene through a RenderDevice as one render pass of the scene's frame
// (Scene::addRenderPass), after every update: the 3D cameras in rising depth order, then the
// overlay UI canvases. See components.h for what it draws and device.h for where.
//
// A frame, in three layers:
//   extraction  render_world.h: the renderer's own lists of enabled cameras, lights, meshes,
//               terrains, canvases and contact shadows, kept by the scene's component
//               observer (no search of the scene tree); each frame every drawn object's
//               world transform once, and batches of primitives by what a draw binds, in
//               sort-key order.
//   passes      per camera: the light's shadow map (shadow_pass.h), then the camera pass:
//               clear (sky / solid colour / depth only / nothing), background (the sky for
//               sky cameras, the camera's background picture, background_pass.h), the
//               canvases bound to it (UiCanvasMode::camera, over its viewport, ui_pass.h),
//               the contact shadow (contact_shadow.h), terrain, then the meshes on layers in
//               its culling mask, outside-the-frustum ones culled: opaque and alpha-tested
//               batches (instanced where objects share mesh and material), then blended
//               primitives back to front (mesh_pass.h). Last, the overlay canvases.
//   GL backend  gl_backend.h and mesh_programs.h: programs by feature bits built once (and
//               kept by the process as binaries, program_cache.h: a renderer on a new
//               context loads them), uniform blocks (per camera pass, material, draw) in one stream uploaded
//               once a frame after everything is planned, texture and range bindings only
//               when they change.
// Materials are glTF 2.0 metallic-roughness (all five textures and their factors, OPAQUE /
// MASK / BLEND, double-sided, KHR_materials_unlit, vertex colours), lit by one directional
// Light (with its shadows) and by the sky (ibl.h: a prefiltered specular cube map and SH
// irradiance, made on the GPU once each time the sky texture changes; without a sky, a
// studio dome computed at start-up), tone-mapped with the Khronos PBR Neutral curve (it
// leaves colours below about 0.8 as authored, so a model's albedo shows as its artist painted
// it in every environment; ACES would shift hues and darken them) and written in sRGB. Morph targets: up to four per primitive are applied (the first four;
// MeshFilter::morphWeights or the mesh's default weights). Skins: up to kMaxJoints joints.
//
// GPU resources: meshes, textures and sprites are uploaded the first time they are drawn and
// shared by every copy that shows the same data; a model's meshes and pictures are copied at
// most kDefaultUploadBudget bytes a frame (setUploadBudget), and the objects placed together
// with them (a model, render_world.h) are drawn once all their copies are in, so a big model
// never stalls a frame on its upload and never shows half-made; each is freed at the start of the first
// frame after the last owner of its CPU data let go (a package unloaded while a copy still
// draws keeps the data, and so the GPU copy, alive through that copy). They belong to this
// renderer: a renderer made for a new surface uploads again. gpuObjectCounts() counts the
// live GL buffers, textures, vertex arrays, programs, framebuffers and renderbuffers.
//
// Ownership: the renderer belongs to whoever made it and drives the frames (velmo-preview, a
// test); it must not outlive its device or its scene, and removes its render pass and its
// component observer when destroyed. Thread safety: the scene's thread. Failures: create()
// fails when the GL programs do not build; a frame that cannot be drawn (window closed) is
// skipped. Debug builds check glGetError after every frame and log what they find.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/assets/picture.h"
#include "platform/render/components.h"
#include "platform/render/device.h"
#include "platform/result.h"

namespace velmo {
class Scene;
}

namespace velmo::render {

inline constexpr int kMaxJoints = 128;

struct FrameStats {
    int cameras = 0;
    int meshObjects = 0;   // objects with a mesh seen this frame (before culling)
    int drawCalls = 0;     // camera mesh, terrain and sky draws (null device: the draws it would make)
    int instances = 0;     // primitives drawn as instances of a shared draw
    int culled = 0;        // primitives outside a camera's frustum
    int shadowMaps = 0;    // cameras that drew the light's shadow map
    int shadowDraws = 0;   // draws into the shadow map's cascades
    int contactShadows = 0;  // cameras that laid a contact shadow
    int uiQuads = 0;
    int textLayouts = 0;   // UI texts laid out anew (a text shown unchanged keeps its layout)
    int heldBack = 0;      // mesh objects not drawn yet: their model's uploads are not all in
    size_t uploadedBytes = 0;      // mesh and picture data copied to the GPU in this frame
    size_t queuedUploadBytes = 0;  // what is left to copy after it
    double uploadSeconds = 0;      // wall time of that copy
    int warmUpLeft = 0;    // warm-up steps still to come in frames that draw no mesh (warm_up.h)
    int glErrors = 0;      // debug builds: glGetError results after the frame
};

struct GpuObjectCounts {
    int64_t buffers = 0, textures = 0, vertexArrays = 0, programs = 0, framebuffers = 0, renderbuffers = 0;
    bool operator==(const GpuObjectCounts&) const = default;
};
GpuObjectCounts gpuObjectCounts();

class Renderer {
public:
    // Adds the render pass to `scene`. The device must outlive the renderer.
    static Result<std::unique_ptr<Renderer>> create(RenderDevice& device, Scene& scene);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws one frame now (the render pass calls this; tests may too).
    void renderFrame();

    // The last finished frame (or a rectangle of it, origin top-left), rows top-down.
    Result<PixelImage> readFrame(FrameRect rect = {}, int channels = 4);
    // What a camera drew into a render texture, rows top-down.
    Result<PixelImage> readTexture(const RenderTexture& texture, int channels = 4);

    const FrameStats& lastFrame() const { return stats_; }
    // Objects sharing mesh and material draw as instances of one draw (on by default); off,
    // each draws on its own (for comparisons).
    void setInstancing(bool on);
    // At most this many bytes of meshes and package-decoded pictures are copied to the GPU a
    // frame (kDefaultUploadBudget; 0: everything at once, in the frame that first needs it).
    // A model whose copies take several frames appears when all of them are in.
    void setUploadBudget(size_t bytesPerFrame);
    static constexpr size_t kDefaultUploadBudget = size_t{16} << 20;
    // Material extensions (clearcoat, sheen, specular, IOR, emissive strength, transmission,
    // volume, iridescence, texture transforms) are drawn (on by default); off, each material
    // as its core model alone (for comparisons).
    void setMaterialExtensions(bool on);
    RenderDevice& device() { return device_; }
    // GPU resources held for content (meshes, textures, sprites) now.
    size_t cachedResources() const;

    // The renderer drawing `scene`, if any (photo capture reads the frame through it).
    static Renderer* of(const Scene& scene);

    struct Impl;

private:
    Renderer(RenderDevice& device, Scene& scene);
    RenderDevice& device_;
    Scene& scene_;
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<bool> alive_;
    uint64_t passId_ = 0;
    FrameStats stats_;
};

}  // namespace velmo::render

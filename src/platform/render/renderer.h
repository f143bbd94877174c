// Renderer: draws a scene through a RenderDevice as one render pass of the scene's frame
// (Scene::addRenderPass), after every update: the 3D cameras in rising depth order, then the
// overlay UI canvases. See components.h for what it draws and device.h for where.
//
// Per camera: clear (sky / solid colour / depth only / nothing), the sky behind everything
// for sky cameras, the canvases bound to this camera (UiCanvasMode::camera, over its
// viewport, without depth), then every active MeshFilter (skinned through its SkinnedMesh) and
// Terrain on a layer in the camera's culling mask, outside-the-frustum ones culled:
// opaque and alpha-masked primitives front to back grouped by program, then blended ones
// back to front. Materials are glTF 2.0 metallic-roughness (all five textures and their
// factors, OPAQUE / MASK / BLEND, double-sided, KHR_materials_unlit, vertex colours), lit by
// one directional Light and by the sky (ibl.h: a prefiltered specular cube map and SH
// irradiance, made on the GPU once each time the sky texture changes; without a sky, a
// studio dome computed at start-up), tone-mapped with the
// Khronos PBR Neutral curve (it leaves colours below about 0.8 as authored, so a model's
// albedo shows as its artist painted it in every environment; ACES would shift hues and
// darken them) and written in sRGB. Morph targets: up to four per primitive are applied
// (the first four; MeshFilter::morphWeights or the mesh's default weights). Skins: up to
// kMaxJoints joints.
//
// GPU resources: meshes, textures and sprites are uploaded the first time they are drawn and
// shared by every copy that shows the same data; each is freed at the start of the first
// frame after the last owner of its CPU data let go (a package unloaded while a copy still
// draws keeps the data, and so the GPU copy, alive through that copy). gpuObjectCounts()
// counts the live GL buffers, textures, vertex arrays, programs, framebuffers and
// renderbuffers.
//
// Ownership: the renderer belongs to whoever made it and drives the frames (velmo-preview, a
// test); it must not outlive its device or its scene, and removes its render pass when
// destroyed. Thread safety: the scene's thread. Failures: create() fails when the GL programs
// do not build; a frame that cannot be drawn (window closed) is skipped. Debug builds check
// glGetError after every frame and log what they find.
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
    int drawCalls = 0;     // mesh, terrain and sky draws (null device: the draws it would make)
    int culled = 0;        // primitives outside a camera's frustum
    int uiQuads = 0;
    int textLayouts = 0;   // UI texts laid out anew (a text shown unchanged keeps its layout)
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

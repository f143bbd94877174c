// WarmUp: what the frame that first shows a model would otherwise do, done ahead in spare
// frames: steps one after the other while the frame's share (kNanosPerFrame) lasts, at least
// one a frame, so that a few frames after start-up all are done. A spare frame draws no mesh
// (the view before the first model is loaded, or between models) and is not the renderer's
// first, so start-up does not wait for it.
// The steps, in order:
//   1. the light's shadow map (one cascade at its resolution), when a light casts shadows;
//   2. the contact shadow's map, blur and ground programs, and its mesh variants (static and
//      skinned), drawn once, when a contact shadow is in the scene;
//   3. the shadow casters' mesh variants (static and skinned), drawn into the shadow map;
//   4. the camera's variants of the commonest materials, one a step: a base colour map in RGB
//      and in RGBA, static and skinned, and base colour, metallic-roughness and normal maps
//      with tangents, static and skinned (receiving shadows when the light casts them).
// Nothing happens on the null device (no init).
// A variant is built (MeshPrograms) and drawn once into the target its real draws use, with
// the pipeline state, texture formats and sampling of a real draw, from stand-in vertices that
// cover no pixel: llvmpipe compiles a program's machine code for the state it is first drawn
// with, in each context, and a model's first frame paid 20-40 ms for it. Drivers that compile
// at link time lose a few invisible draws.
//
// Internal to the renderer. Thread safety: the render thread, context current.
#pragma once

#include <memory>
#include <vector>

#include "platform/render/contact_shadow.h"
#include "platform/render/gl_backend.h"
#include "platform/render/gpu_resources.h"
#include "platform/render/mesh_pass.h"
#include "platform/render/mesh_programs.h"
#include "platform/render/shadow_pass.h"

namespace velmo::render {

// What a step draws with and into.
struct WarmUpTargets {
    GlState& state;
    MeshPrograms& programs;
    GLuint stream = 0;
    ShadowMap& shadowMap;
    ContactShadowPass& contact;
    GLuint emptyVao = 0;
    GLuint frameBuffer = 0;  // the device's
    int width = 0, height = 0;
    GLuint brdf = 0, specular = 0;    // the sky lighting's textures
    GLuint white = 0, flatNormal = 0, black = 0;
    int shadowResolution = 0;  // 0: no light casts shadows
    bool contactShadow = false;  // a contact shadow is in the scene
};

class WarmUp {
public:
    WarmUp();
    ~WarmUp();
    // GL devices, at the renderer's start: the stand-ins (kept for the renderer's life, so
    // that the GL objects a renderer holds do not change with the steps).
    void init();
    WarmUp(const WarmUp&) = delete;
    WarmUp& operator=(const WarmUp&) = delete;

    // The warm-up's share of a spare frame: steps begin while it lasts (a step on llvmpipe
    // costs 1-15 ms; a spare frame of the view about as much, so it stays well within 33 ms).
    static constexpr int64_t kNanosPerFrame = 8'000'000;

    bool done() const { return next_ >= kSteps; }
    int left() const { return standIn_ ? kSteps - next_ : 0; }
    // In a spare frame, before the stream is uploaded: the records this frame's step reads.
    void plan(UniformStream& stream);
    // After the frame's camera passes: the next step.
    void step(const WarmUpTargets& t);

private:
    static constexpr int kSteps = 9;
    struct StandIn;
    MeshDraw draw(bool skinned, bool tangents, uint32_t features, uint32_t textures, const PipelineState& pipeline) const;
    uint32_t textureSet(const WarmUpTargets& t, int baseChannels, bool pbr);

    int next_ = 0;
    uint32_t frame_ = 0, material_ = 0, objects_ = 0, joints_ = 0;  // this frame's records
    std::unique_ptr<StandIn> standIn_;
    std::vector<TextureSet> textureSets_;
};

}  // namespace velmo::render

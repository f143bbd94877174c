// The contact shadow under a model shown on its own (ContactShadow in components.h): the
// meshes under the component drawn from below, orthographically, into a small darkness map
// (a mesh pass view: dark at the ground, fading with height, the larger value kept), blurred
// in two passes, and laid on a horizontal quad at the meshes' lowest point, darkening what
// was drawn before the camera's meshes (the background). A camera below the ground does
// not draw it.
//
// Internal to the renderer. Thread safety: the render thread; GL calls with the context current.
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "platform/render/affine.h"
#include "platform/render/gl_backend.h"
#include "platform/render/mesh_pass.h"

namespace velmo::render {

struct ContactShadowPlan {
    int index = -1;            // in FrameData::contactShadows; -1: none this frame
    float ground = 0.0f;       // world height of the quad
    glm::vec4 footprint{0.0f};  // centre x, z and half sizes along x, z
    float opacity = 0.0f;
    float blurTexels = 0.0f;
    MeshView view;
    MeshDrawList draws;
};

// Fills `plan` for the meshes in `box` (the subtree's world bounds) and the component's
// settings; false when there is nothing to shade.
bool fitContactShadow(const ContactShadow& settings, const Box& box, ContactShadowPlan& plan);

class ContactShadowPass {
public:
    static constexpr int kResolution = 256;
    // GL devices: programs and the two maps. False when a program fails.
    bool init();
    // Draws and blurs the darkness map of `plan`.
    void render(const ContactShadowPlan& plan, const std::vector<TextureSet>& textureSets, GlState& state,
                MeshPrograms& programs, GLuint stream, GLuint emptyVao);
    // Lays the map on the ground, seen through `viewProjection` (the camera's viewport bound).
    void drawGround(const ContactShadowPlan& plan, const glm::mat4& viewProjection, GlState& state, GLuint emptyVao);

private:
    gl::Program blur_, ground_;
    GLint blurStep_ = -1;
    GLint groundViewProjection_ = -1, groundFootprint_ = -1, groundHeight_ = -1, groundOpacity_ = -1;
    gl::Texture maps_[2];
    gl::Framebuffer framebuffers_[2];
};

}  // namespace velmo::render

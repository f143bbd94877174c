// The directional light's shadow map, fitted each frame to what a camera sees.
//
// Fitting (fitCascades): the view depths the camera's visible receivers span, clamped to its
// clip planes and the light's shadowDistance, are split into cascades (one while the far
// end is within 8 times the near one, up to four when a terrain reaches far; the splits
// mix logarithmic and even steps). Each cascade is an orthographic box along the light:
// across, the part of the camera's frustum slice where receivers are (so a model on its own
// gets the whole map), snapped to whole texels; along the light, from the farthest caster
// towards the light to the last receiver. Casters are culled by that box.
//
// The map is a depth texture array, one layer per cascade, compared in the shader
// (sampler2DArrayShadow, hardware 2x2 filtering, 3x3 taps: soft edges), with slope-scaled
// depth bias when drawing and a normal offset of about a texel when looking up. One cascade
// gets Light::shadowResolution texels a side; several get half that each.
//
// Internal to the renderer. Thread safety: the render thread; GL calls with the context current.
#pragma once

#include <array>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "platform/render/affine.h"
#include "platform/render/frustum.h"
#include "platform/render/gl.h"
#include "platform/render/gl_backend.h"
#include "platform/render/mesh_programs.h"

namespace velmo::render {

struct Cascade {
    glm::mat4 viewProjection{1.0f};  // world to the cascade's clip space
    glm::mat4 lookup{1.0f};          // world to map coordinates: xy 0..1, z depth 0..1
    Frustum planes{};
    float end = 0.0f;                // view depth where it hands over to the next
    float texel = 0.0f;              // world size of one map texel
};

struct ShadowFit {
    int count = 0;  // 0: nothing to shadow
    std::array<Cascade, kMaxCascades> cascades{};
    float fadeStart = 0.0f, fadeEnd = 0.0f;  // view depths over which shadows fade out
    int resolution = 0;                      // texels a side of each cascade
};

struct ShadowFitInput {
    glm::mat4 viewProjection{1.0f};      // the camera's
    glm::vec3 eye{0.0f};
    glm::vec3 forward{0.0f, 0.0f, 1.0f};
    glm::vec3 towardsLight{0.0f, 1.0f, 0.0f};
    float shadowDistance = 80.0f;
    int resolution = 2048;
    std::vector<Box> receivers;  // what the camera sees that takes shadows, world boxes
    std::vector<Box> casters;    // what may cast (seen or not)
};

ShadowFit fitCascades(const ShadowFitInput& input);

// The map texture and its framebuffer, kept across frames (GL devices only).
class ShadowMap {
public:
    // (Re)allocates for `layers` cascades of `side` texels when that grew or changed.
    void ensure(int side, int layers);
    // Makes layer `layer` the framebuffer's depth attachment and clears it.
    void beginLayer(GlState& state, int layer);
    GLuint texture() const { return texture_.get(); }

private:
    gl::Texture texture_;
    gl::Framebuffer framebuffer_;
    int side_ = 0, layers_ = 0;
};

}  // namespace velmo::render

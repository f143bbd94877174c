// The background pass: what a camera shows behind its content, right after its clear: the
// sky panorama (for cameras that clear to the sky) and the camera's background picture
// (Camera::background, a streaming texture: the AR camera's picture), placed by its fit.
//
// Internal to the renderer. Thread safety: the render thread, context current.
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "platform/render/components.h"
#include "platform/render/gl_backend.h"
#include "platform/render/gpu_resources.h"

namespace velmo::render {

// Where a picture of `pictureWidth` x `pictureHeight` goes in a viewport of that size for a
// fit: the rectangle in clip coordinates (lower-left, upper-right) and the part of the
// picture shown (u, v at the upper-left corner, then at the lower-right; v = 0 at the top).
struct PicturePlacement {
    glm::vec4 rect{-1.0f, -1.0f, 1.0f, 1.0f};
    glm::vec4 uv{0.0f, 0.0f, 1.0f, 1.0f};
};
PicturePlacement placePicture(int pictureWidth, int pictureHeight, int viewportWidth, int viewportHeight, BackgroundFit fit);

class BackgroundPass {
public:
    // GL devices: builds the programs. False when one fails.
    bool init();
    void drawSky(GlState& state, GLuint emptyVao, GLuint sky, const glm::mat4& viewProjection, float exposure, float rotation);
    void drawPicture(GlState& state, GLuint emptyVao, const GpuTexture& picture, const StreamingTexture& source,
                     int viewportWidth, int viewportHeight, BackgroundFit fit);

private:
    gl::Program sky_, picture_;
    GLint skyInverse_ = -1, skyExposure_ = -1, skyRotation_ = -1;
    GLint pictureRect_ = -1, pictureUv_ = -1, pictureEncoding_ = -1;
};

}  // namespace velmo::render

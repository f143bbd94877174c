// The scene behind transmissive materials (KHR_materials_transmission): after a camera's
// opaque and alpha-tested draws, what they drew is copied (resolved, when multisampled) into
// a texture with its full mip chain; transmissive materials then sample it where they cover
// the screen, at a level that grows with their roughness, and blended ones are drawn last.
//
// Internal to the renderer. Thread safety: the render thread, context current.
#pragma once

#include "platform/render/gl.h"
#include "platform/render/gl_backend.h"

namespace velmo::render {

class TransmissionCopy {
public:
    // Copies the rectangle (x, y, width, height) of `source` (left bound again afterwards,
    // through `state`) and builds its mip levels; false when GL refused the texture.
    bool capture(GlState& state, GLuint source, int x, int y, int width, int height);
    GLuint texture() const { return texture_.get(); }

private:
    int width_ = 0, height_ = 0;
    gl::Texture texture_;
    gl::Framebuffer framebuffer_;
};

}  // namespace velmo::render

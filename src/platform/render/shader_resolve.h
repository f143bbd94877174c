// ShaderResolve: the multisampled frame resolved by a draw of a program of ours (the average
// of each pixel's samples, read from a multisampled texture) instead of glBlitFramebuffer, on
// drivers whose own resolve costs more than the frames around it. llvmpipe builds the
// shaders of its blit resolve anew in every context, outside its shader cache: its first
// resolve in a context takes 50-130 ms, the first with this program 10-20 ms (the program
// comes from the program cache and the driver's shader cache), later ones the same as the
// blit. Elsewhere the blit stays: a tiled GPU resolves on chip, and a multisampled texture
// would make it write every sample out to memory.
//
// Needs OpenGL ES 3.1 (multisampled textures and texelFetch on them). The draw leaves the GL
// state it found (program, vertex array, framebuffer bindings, viewport, texture binding of
// the unit it uses, the capabilities it turns off).
//
// Internal to the GL devices (frame_target.h). Thread safety: the context's thread.
#pragma once

#include "platform/render/gl.h"

namespace velmo::render {

class ShaderResolve {
public:
    // Whether the current context's frames are resolved by this program.
    static bool wanted();
    // Builds the program for `samples` samples; false when it does not build.
    bool init(int samples);
    // Resolves `source` (a GL_TEXTURE_2D_MULTISAMPLE colour texture) into `target`'s colour.
    void run(GLuint source, GLuint target, int width, int height) const;

private:
    gl::Program program_;
    gl::VertexArray emptyVao_;
};

// Makes the multisampled colour texture the resolve reads (GL_RGBA8, fixed sample locations).
gl::Texture makeMultisampledColor(int samples, int width, int height);

}  // namespace velmo::render

// FrameTarget: the offscreen framebuffers every GL device draws a frame into (multisampled
// when the context allows) and the single-sample framebuffer it is resolved into, plus the
// readback of that resolved frame. The resolve is glBlitFramebuffer, or on drivers whose blit
// resolve is slow to start a draw of a program of ours (shader_resolve.h; the multisampled
// colour is then a texture). Internal to the GL backends (see device.h).
//
// Thread safety: the context's thread; create, use and destroy with the context current.
#pragma once

#include <memory>

#include "platform/assets/picture.h"
#include "platform/render/device.h"
#include "platform/render/gl.h"
#include "platform/result.h"

namespace velmo::render {

class ShaderResolve;

class FrameTarget {
public:
    // `wantedSamples` is clamped to GL_MAX_SAMPLES (1 = no multisampling).
    explicit FrameTarget(int wantedSamples, DeviceOptions::Resolve resolve = DeviceOptions::Resolve::automatic);
    ~FrameTarget();
    // (Re)allocates when the size changed. False when GL refused the framebuffer.
    bool resize(int width, int height);
    GLuint drawFramebuffer() const { return samples_ > 1 ? msaaFbo_.get() : resolveFbo_.get(); }
    GLuint resolvedFramebuffer() const { return resolveFbo_.get(); }
    void resolve();
    int width() const { return width_; }
    int height() const { return height_; }
    int samples() const { return samples_; }
    bool resolvesByProgram() const { return shaderResolve_ != nullptr; }
    bool hasFrame() const { return finished_; }
    Result<PixelImage> read(FrameRect rect, int channels) const;

private:
    int samples_ = 1;
    int width_ = 0, height_ = 0;
    bool finished_ = false;
    gl::Framebuffer msaaFbo_, resolveFbo_;
    gl::Renderbuffer msaaColor_, msaaDepth_, resolveColor_, resolveDepth_;
    gl::Texture msaaTexture_;  // the multisampled colour when a program resolves it
    std::unique_ptr<ShaderResolve> shaderResolve_;
};

// Reads `rect` of the bound read framebuffer (`frameHeight` rows tall) into top-down rows.
Result<PixelImage> readFramebuffer(GLuint framebuffer, int frameWidth, int frameHeight, FrameRect rect, int channels);

}  // namespace velmo::render

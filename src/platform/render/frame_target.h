// FrameTarget: the offscreen framebuffers every GL device draws a frame into (multisampled
// when the context allows) and the single-sample framebuffer it is resolved into, plus the
// readback of that resolved frame. Internal to the GL backends (see device.h).
//
// Thread safety: the context's thread; create, use and destroy with the context current.
#pragma once

#include "platform/assets/picture.h"
#include "platform/render/device.h"
#include "platform/render/gl.h"
#include "platform/result.h"

namespace velmo::render {

class FrameTarget {
public:
    // `wantedSamples` is clamped to GL_MAX_SAMPLES (1 = no multisampling).
    explicit FrameTarget(int wantedSamples);
    // (Re)allocates when the size changed. False when GL refused the framebuffer.
    bool resize(int width, int height);
    GLuint drawFramebuffer() const { return samples_ > 1 ? msaaFbo_.get() : resolveFbo_.get(); }
    GLuint resolvedFramebuffer() const { return resolveFbo_.get(); }
    void resolve();
    int width() const { return width_; }
    int height() const { return height_; }
    int samples() const { return samples_; }
    bool hasFrame() const { return finished_; }
    Result<PixelImage> read(FrameRect rect, int channels) const;

private:
    int samples_ = 1;
    int width_ = 0, height_ = 0;
    bool finished_ = false;
    gl::Framebuffer msaaFbo_, resolveFbo_;
    gl::Renderbuffer msaaColor_, msaaDepth_, resolveColor_, resolveDepth_;
};

// Reads `rect` of the bound read framebuffer (`frameHeight` rows tall) into top-down rows.
Result<PixelImage> readFramebuffer(GLuint framebuffer, int frameWidth, int frameHeight, FrameRect rect, int channels);

}  // namespace velmo::render

/*
 * Allocates the framebuffers a frame is drawn into, turns the multisampled one into a plain one,
 * and copies pixels back to the CPU. The order is resize(), draw into drawFramebuffer(),
 * resolve(), then read(), which refuses until a resolve has happened at the current size. The
 * sample count and the way of resolving are chosen in the constructor, but resize() may still step
 * down from the program to the blit, and from there to no multisampling. These steps bind
 * framebuffers directly, so a GlState in use does not see the change.
 */
#include "platform/render/frame_target.h"

#include <GLES3/gl31.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/render/shader_resolve.h"

namespace velmo::render {

FrameTarget::FrameTarget(int wantedSamples, DeviceOptions::Resolve resolve) {
    GLint maxSamples = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // With a limit of 4, a wish for 8 gives 4 and a wish for 0 gives 1. The inner max keeps the
    // upper bound at 1 or more, as std::clamp needs.
    samples_ = std::clamp(wantedSamples, 1, std::max(1, static_cast<int>(maxSamples)));
    if (samples_ > 1 && resolve == DeviceOptions::Resolve::automatic && ShaderResolve::wanted()) {
        GLint textureSamples = 0;
        glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &textureSamples);
        auto program = std::make_unique<ShaderResolve>();
        // The limit for colour textures can be lower than GL_MAX_SAMPLES, so it is checked
        // separately. If it is too low or init() fails, shaderResolve_ stays null and resolve()
        // blits.
        if (textureSamples >= samples_ && program->init(samples_)) shaderResolve_ = std::move(program);
    }
}

// Defined here, where ShaderResolve is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
FrameTarget::~FrameTarget() = default;

bool FrameTarget::resize(int width, int height) {
    if (width == width_ && height == height_ && resolveFbo_) return true;
    width_ = width;
    height_ = height;
    // The new buffers hold no resolved frame, so read() must fail until the next resolve().
    finished_ = false;
    // Builds one framebuffer with colour and depth-stencil and tells whether it is complete.
    // Assigning to the owners deletes the objects of the previous size.
    auto attach = [&](gl::Framebuffer& fbo, gl::Renderbuffer& color, gl::Renderbuffer& depth, int samples,
                      bool colorTexture) {
        fbo = gl::Framebuffer::make();
        depth = gl::Renderbuffer::make();
        glBindFramebuffer(GL_FRAMEBUFFER, fbo.get());
        if (colorTexture) {
            msaaTexture_ = makeMultisampledColor(samples, width, height);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, msaaTexture_.get(), 0);
        } else {
            color = gl::Renderbuffer::make();
            glBindRenderbuffer(GL_RENDERBUFFER, color.get());
            // A sample count of 0 asks GL for ordinary single-sampled storage.
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples > 1 ? samples : 0, GL_RGBA8, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color.get());
        }
        glBindRenderbuffer(GL_RENDERBUFFER, depth.get());
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples > 1 ? samples : 0, GL_DEPTH24_STENCIL8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth.get());
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    };
    const auto dropMultisampled = [&] {
        msaaFbo_.reset();
        msaaColor_.reset();
        msaaDepth_.reset();
        msaaTexture_.reset();
    };
    bool ok = attach(resolveFbo_, resolveColor_, resolveDepth_, 1, false);
    if (shaderResolve_ && !attach(msaaFbo_, msaaColor_, msaaDepth_, samples_, true)) {
        dropMultisampled();  // the blit resolves then
        shaderResolve_.reset();
    }
    // Also reached when the program's framebuffer was just refused: shaderResolve_ is null by
    // then, so the same sample count is tried with a renderbuffer.
    if (samples_ > 1 && !shaderResolve_ && !attach(msaaFbo_, msaaColor_, msaaDepth_, samples_, false)) {
        // Some contexts list samples they cannot combine with these formats: draw unsampled.
        samples_ = 1;
        // With samples_ at 1, drawFramebuffer() returns the resolve framebuffer. The count is not
        // raised again by later resizes.
        dropMultisampled();
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return ok;
}

// Brings the drawn colour into resolveFbo_; depth is not copied. Without multisampling the frame
// was drawn there already, so only finished_ changes.
void FrameTarget::resolve() {
    if (shaderResolve_) {
        shaderResolve_->run(msaaTexture_.get(), resolveFbo_.get(), width_, height_);
    } else if (samples_ > 1) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFbo_.get());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_.get());
        glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    if (samples_ > 1) {
        // The multisampled contents are not needed after the resolve.
        const GLenum discard[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_STENCIL_ATTACHMENT};
        glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFbo_.get());
        glInvalidateFramebuffer(GL_READ_FRAMEBUFFER, 2, discard);
    }
    finished_ = true;
}

Result<PixelImage> FrameTarget::read(FrameRect rect, int channels) const {
    if (!finished_) return fail("no finished frame to read yet");
    return readFramebuffer(resolveFbo_.get(), width_, height_, rect, channels);
}

Result<PixelImage> readFramebuffer(GLuint framebuffer, int frameWidth, int frameHeight, FrameRect rect, int channels) {
    if (channels != 3 && channels != 4) return fail("frame readback gives 3 or 4 channels, not ", std::to_string(channels));
    // A width or height of 0 or less means "up to the frame's edge": x = 30 in a frame 100 wide
    // gives w = 70.
    const int w = rect.width > 0 ? rect.width : frameWidth - rect.x;
    const int h = rect.height > 0 ? rect.height : frameHeight - rect.y;
    if (rect.x < 0 || rect.y < 0 || w <= 0 || h <= 0 || rect.x + w > frameWidth || rect.y + h > frameHeight) {
        return fail("rectangle ", std::to_string(rect.x), ",", std::to_string(rect.y), " ", std::to_string(w), "x",
                    std::to_string(h), " is outside the ", std::to_string(frameWidth), "x", std::to_string(frameHeight),
                    " frame");
    }
    // Read as RGBA whatever `channels` says, since GL ES guarantees that format for normalised
    // colour buffers; the alpha is dropped below if 3 are wanted.
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    // Errors left by earlier calls are not this read's.
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL's rows start at the bottom: the rectangle's top row is frameHeight - y - h from there.
    glReadPixels(rect.x, frameHeight - rect.y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    if (glGetError() != GL_NO_ERROR) return fail("glReadPixels failed");
    PixelImage image;
    image.width = w;
    image.height = h;
    image.channels = channels;
    image.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(channels));
    const size_t srcRow = static_cast<size_t>(w) * 4;
    const size_t dstRow = static_cast<size_t>(w) * static_cast<size_t>(channels);
    for (int y = 0; y < h; ++y) {
        // Flips the rows. In a frame 100 tall, y = 10 and h = 20 read GL rows 70 to 89; output row
        // 0 takes buffer row 19, which is GL row 89, the top one.
        const uint8_t* src = rgba.data() + static_cast<size_t>(h - 1 - y) * srcRow;
        uint8_t* dst = image.pixels.data() + static_cast<size_t>(y) * dstRow;
        if (channels == 4) {
            std::memcpy(dst, src, srcRow);
        } else {
            for (int x = 0; x < w; ++x) {
                dst[x * 3 + 0] = src[x * 4 + 0];
                dst[x * 3 + 1] = src[x * 4 + 1];
                dst[x * 3 + 2] = src[x * 4 + 2];
            }
        }
    }
    return image;
}

}  // namespace velmo::render

/*
 * Copies a rectangle of a framebuffer into a texture of the same size and fills the mip levels
 * below it. The texture and its framebuffer are kept between captures, and made again only when
 * the size changes or no texture is held. After a copy the source is bound again and the texture
 * stays bound at `unitTransmission`.
 */
#include "platform/render/transmission_pass.h"

#include <algorithm>
#include <cmath>

namespace velmo::render {

bool TransmissionCopy::capture(GlState& state, GLuint source, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    if (width != width_ || height != height_ || !texture_) {
        texture_ = gl::Texture::make();
        framebuffer_ = gl::Framebuffer::make();
        // Levels down to 1x1: for 1280 by 720, log2(1280) is about 10.3, floored to 10, so 11
        // levels.
        const int levels = 1 + static_cast<int>(std::floor(std::log2(static_cast<float>(std::max(width, height)))));
        state.bindTexture(unitTransmission, GL_TEXTURE_2D, texture_.get());
        glTexStorage2D(GL_TEXTURE_2D, levels, GL_RGBA8, width, height);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        state.bindFramebuffer(framebuffer_.get());
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_.get(), 0);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        state.bindFramebuffer(source);
        if (!complete) {
            // With no texture held, the next capture tries again even at the same size.
            texture_.reset();
            return false;
        }
        width_ = width;
        height_ = height;
    }
    // A multisampled source resolves in the blit, which needs equal rectangles.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_.get());
    glBlitFramebuffer(x, y, x + width, y + height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // The two binds above went around `state`, so the source is bound back directly as well as
    // through it.
    glBindFramebuffer(GL_FRAMEBUFFER, source);
    state.bindFramebuffer(source);
    state.bindTexture(unitTransmission, GL_TEXTURE_2D, texture_.get());
    glGenerateMipmap(GL_TEXTURE_2D);
    return true;
}

}  // namespace velmo::render

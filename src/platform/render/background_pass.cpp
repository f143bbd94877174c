#include "platform/render/background_pass.h"

#include <algorithm>

#include <glm/gtc/type_ptr.hpp>

#include "platform/log.h"
#include "platform/render/shaders.h"

namespace velmo::render {

PicturePlacement placePicture(int pictureWidth, int pictureHeight, int viewportWidth, int viewportHeight, BackgroundFit fit) {
    PicturePlacement p;
    if (pictureWidth <= 0 || pictureHeight <= 0 || viewportWidth <= 0 || viewportHeight <= 0 || fit == BackgroundFit::stretch) {
        return p;
    }
    const float sx = static_cast<float>(viewportWidth) / static_cast<float>(pictureWidth);
    const float sy = static_cast<float>(viewportHeight) / static_cast<float>(pictureHeight);
    if (fit == BackgroundFit::cover) {
        // Scaled to fill; the fraction of the picture that shows, centred.
        const float s = std::max(sx, sy);
        const float fx = sx / s, fy = sy / s;
        p.uv = {0.5f - fx * 0.5f, 0.5f - fy * 0.5f, 0.5f + fx * 0.5f, 0.5f + fy * 0.5f};
    } else {
        const float s = std::min(sx, sy);
        const float hx = s / sx, hy = s / sy;  // half extents in clip units
        p.rect = {-hx, -hy, hx, hy};
    }
    return p;
}

bool BackgroundPass::init() {
    Result<gl::Program> sky = buildProgram("", shaders::kCommon, shaders::kFullScreenVertex, shaders::kSkyFragment);
    Result<gl::Program> picture = buildProgram("", shaders::kCommon, shaders::kPictureVertex, shaders::kPictureFragment);
    if (!sky || !picture) {
        logLine("render program failed: ", sky ? picture.message() : sky.message());
        return false;
    }
    sky_ = std::move(sky.value());
    picture_ = std::move(picture.value());
    bindProgramSlots(sky_.get(), {{"u_sky", 0}});
    skyInverse_ = glGetUniformLocation(sky_.get(), "u_inverseViewProjection");
    skyExposure_ = glGetUniformLocation(sky_.get(), "u_exposure");
    skyRotation_ = glGetUniformLocation(sky_.get(), "u_skyRotation");
    bindProgramSlots(picture_.get(), {{"u_picture", 0}});
    pictureRect_ = glGetUniformLocation(picture_.get(), "u_rect");
    pictureUv_ = glGetUniformLocation(picture_.get(), "u_uv");
    pictureEncoding_ = glGetUniformLocation(picture_.get(), "u_encoding");
    return true;
}

void BackgroundPass::drawSky(GlState& state, GLuint emptyVao, GLuint sky, const glm::mat4& viewProjection, float exposure,
                             float rotation) {
    if (!sky_) return;
    state.pipeline(flatPipeline());
    state.useProgram(sky_.get());
    state.bindTexture(0, GL_TEXTURE_2D, sky);
    glUniform1f(skyExposure_, exposure);
    glUniform1f(skyRotation_, rotation);
    const glm::mat4 inverse = glm::inverse(viewProjection);
    glUniformMatrix4fv(skyInverse_, 1, GL_FALSE, glm::value_ptr(inverse));
    state.bindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

void BackgroundPass::drawPicture(GlState& state, GLuint emptyVao, const GpuTexture& picture, const StreamingTexture& source,
                                 int viewportWidth, int viewportHeight, BackgroundFit fit) {
    if (!picture_) return;
    const PicturePlacement place = placePicture(picture.width, picture.height, viewportWidth, viewportHeight, fit);
    state.pipeline(flatPipeline());
    state.useProgram(picture_.get());
    state.bindTexture(0, GL_TEXTURE_2D, picture.texture.get());
    glUniform4fv(pictureRect_, 1, glm::value_ptr(place.rect));
    glUniform4fv(pictureUv_, 1, glm::value_ptr(place.uv));
    const int encoding = source.channels() == 1 ? 2 : source.srgb() ? 0 : 1;
    glUniform1i(pictureEncoding_, encoding);
    state.bindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}  // namespace velmo::render

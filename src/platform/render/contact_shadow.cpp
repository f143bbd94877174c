/*
 * Turns a model's bounds into a blurred shadow map and lays that map on the ground.
 * fitContactShadow does the CPU part: it fills the plan with the footprint, the blur width and a
 * view from below, but leaves plan.draws to its caller. render then draws those meshes into the
 * first of two maps and blurs back and forth between the pair, ending in the first, which
 * drawGround samples. So init comes first, and render must run before drawGround for the same
 * plan.
 */
#include "platform/render/contact_shadow.h"

#include <algorithm>

#include <glm/gtc/type_ptr.hpp>

#include "platform/log.h"
#include "platform/render/shaders.h"

namespace velmo::render {

bool fitContactShadow(const ContactShadow& settings, const Box& box, ContactShadowPlan& plan) {
    if (box.empty()) return false;
    const glm::vec3 size = box.hi - box.lo;
    const float width = std::max(size.x, size.z);
    if (width <= 0.0f) return false;
    // The footprint is a square around the longer side, and spread adds that fraction of it on
    // each side: width 2 with spread 0.25 gives half = 1.5, a quad 3 units across.
    const float half = width * (0.5f + std::max(settings.spread, 0.0f));
    const glm::vec3 c = box.center();
    plan.ground = box.lo.y;
    plan.footprint = {c.x, c.z, half, half};
    plan.opacity = std::clamp(settings.opacity, 0.0f, 1.0f);
    // The blur's sigma follows the footprint's shorter side, so a long thin model keeps a shape.
    const float shorter = std::max(std::min(size.x, size.z), width * 0.25f);
    // Blur is a fraction of the shorter side, converted to texels of a map that spans 2 * half. A
    // 2 x 1 model with half 1.5 and blur 0.1 gives 0.1 * 1 / 3 * 256, about 8.5 texels.
    plan.blurTexels = std::max(settings.blur, 0.0f) * shorter / (2.0f * half) * static_cast<float>(ContactShadowPass::kResolution);
    // Seen from below: x across, z up the map, height as depth (unused: no depth test).
    const float top = std::max(box.hi.y, box.lo.y + 1e-3f);
    // glm indexes column first, so m[3] holds the translation. x and z within half of the centre
    // map to -1..1.
    glm::mat4 m(0.0f);
    m[0][0] = 1.0f / half;
    m[3][0] = -c.x / half;
    m[2][1] = 1.0f / half;
    m[3][1] = -c.z / half;
    // Height maps ground to -1 and top to 1: ground 0 and top 2 give scale 1 and offset -1. The
    // minimum thickness in top keeps a flat box from dividing by zero here.
    m[1][2] = 2.0f / (top - plan.ground);
    m[3][2] = -(top + plan.ground) / (top - plan.ground);
    m[3][3] = 1.0f;
    plan.view.purpose = ViewPurpose::contact;
    plan.view.viewProjection = m;
    plan.view.planes = frustumPlanes(m);
    plan.view.eye = {c.x, plan.ground, c.z};
    return true;
}

bool ContactShadowPass::init() {
    Result<gl::Program> blur = buildProgram("", shaders::kCommon, shaders::kFullScreenVertex, shaders::kBlurFragment);
    Result<gl::Program> ground =
        buildProgram("", shaders::kCommon, shaders::kGroundShadowVertex, shaders::kGroundShadowFragment);
    // Nothing is assigned until both programs have built, so after a failed first init the members
    // stay empty and render and drawGround return at once.
    if (!blur || !ground) {
        logLine("render program failed: ", blur ? ground.message() : blur.message());
        return false;
    }
    blur_ = std::move(blur.value());
    ground_ = std::move(ground.value());
    bindProgramSlots(blur_.get(), {{"u_source", 0}});
    blurStep_ = glGetUniformLocation(blur_.get(), "u_step");
    bindProgramSlots(ground_.get(), {{"u_map", 0}});
    groundViewProjection_ = glGetUniformLocation(ground_.get(), "u_viewProjection");
    groundFootprint_ = glGetUniformLocation(ground_.get(), "u_footprint");
    groundHeight_ = glGetUniformLocation(ground_.get(), "u_height");
    groundOpacity_ = glGetUniformLocation(ground_.get(), "u_opacity");
    for (int i = 0; i < 2; ++i) {
        maps_[i] = gl::Texture::make();
        glActiveTexture(GL_TEXTURE0 + unitUpload);
        glBindTexture(GL_TEXTURE_2D, maps_[i].get());
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_R8, kResolution, kResolution);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Blur taps past the border repeat the edge texel instead of wrapping to the opposite side
        // of the map.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        framebuffers_[i] = gl::Framebuffer::make();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[i].get());
        // Framebuffer i writes map i; the blur loop in render relies on this pairing.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, maps_[i].get(), 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

void ContactShadowPass::render(const ContactShadowPlan& plan, const std::vector<TextureSet>& textureSets, GlState& state,
                               MeshPrograms& programs, GLuint stream, GLuint emptyVao) {
    if (!blur_) return;
    state.bindFramebuffer(framebuffers_[0].get());
    state.viewport(0, 0, kResolution, kResolution);
    state.pipeline(PipelineState{});
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    drawMeshes(plan.draws, textureSets, state, programs, stream);
    // Blur across, then along, twice: the 9-tap kernel's sigma is 1.75 taps, and two rounds
    // add up to sqrt(2) times one.
    state.pipeline(flatPipeline());
    state.useProgram(blur_.get());
    state.bindVertexArray(emptyVao);
    // Tap spacing in texture coordinates: 8.5 texels of blur give about 3.4 texels between taps.
    // The floor of a quarter texel applies when blur is zero or tiny.
    const float step = std::max(plan.blurTexels / (1.75f * 1.4142f), 0.25f) / static_cast<float>(kResolution);
    for (int pass = 0; pass < 4; ++pass) {
        // Even passes read map 0 and write map 1, odd passes the reverse, so a map is not sampled
        // while it is drawn into. The pass count must stay even, because drawGround reads map 0.
        const int from = pass % 2;
        state.bindFramebuffer(framebuffers_[1 - from].get());
        state.bindTexture(0, GL_TEXTURE_2D, maps_[from].get());
        glUniform2f(blurStep_, from == 0 ? step : 0.0f, from == 0 ? 0.0f : step);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
}

void ContactShadowPass::drawGround(const ContactShadowPlan& plan, const glm::mat4& viewProjection, GlState& state,
                                   GLuint emptyVao) {
    if (!ground_) return;
    // Framebuffer and viewport are left as the caller bound them; render changes both, so the
    // camera's must be bound again before this call.
    state.pipeline(flatPipeline(Blend::over));
    state.useProgram(ground_.get());
    state.bindTexture(0, GL_TEXTURE_2D, maps_[0].get());
    glUniformMatrix4fv(groundViewProjection_, 1, GL_FALSE, glm::value_ptr(viewProjection));
    glUniform4fv(groundFootprint_, 1, glm::value_ptr(plan.footprint));
    glUniform1f(groundHeight_, plan.ground);
    glUniform1f(groundOpacity_, plan.opacity);
    state.bindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}  // namespace velmo::render

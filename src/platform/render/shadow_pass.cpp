/*
 * Fits a directional light's cascades to the camera's view and prepares the depth texture they are
 * drawn into. In fitCascades, view depth along the camera's forward axis decides the range and the
 * splits, while light space, from basisOf, gives each cascade its box. Frustum slices and
 * receivers bound that box across; casters only lengthen it towards the light. On the GL side,
 * ShadowMap::ensure must have made the texture before beginLayer attaches a layer of it.
 */
#include "platform/render/shadow_pass.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace velmo::render {
namespace {

struct LightBasis {
    glm::vec3 x, y, z;  // z: the direction the light travels
    glm::vec3 apply(const glm::vec3& p) const { return {glm::dot(p, x), glm::dot(p, y), glm::dot(p, z)}; }
    // Bounds the rotated box: along each light axis, the half sizes times the absolute components
    // add up to the furthest reach of a corner.
    Box apply(const Box& b) const {
        const glm::vec3 c = apply(b.center()), e = b.extent();
        const glm::vec3 r(std::abs(x.x) * e.x + std::abs(x.y) * e.y + std::abs(x.z) * e.z,
                          std::abs(y.x) * e.x + std::abs(y.y) * e.y + std::abs(y.z) * e.z,
                          std::abs(z.x) * e.x + std::abs(z.y) * e.y + std::abs(z.z) * e.z);
        return Box{c - r, c + r};
    }
};

LightBasis basisOf(const glm::vec3& towardsLight) {
    LightBasis b;
    b.z = -glm::normalize(towardsLight);
    // The cross product below vanishes when up is parallel to the light, so a nearly vertical
    // light takes the x axis instead.
    const glm::vec3 up = std::abs(b.z.y) < 0.99f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
    b.x = glm::normalize(glm::cross(up, b.z));
    b.y = glm::cross(b.z, b.x);
    return b;
}

glm::vec3 unproject(const glm::mat4& inverse, float x, float y, float z) {
    const glm::vec4 p = inverse * glm::vec4(x, y, z, 1.0f);
    return glm::vec3(p) / p.w;
}

float depthRadius(const Box& b, const glm::vec3& f) {
    const glm::vec3 e = b.extent();
    return std::abs(e.x * f.x) + std::abs(e.y * f.y) + std::abs(e.z * f.z);
}

}  // namespace

ShadowFit fitCascades(const ShadowFitInput& in) {
    ShadowFit fit;
    const glm::vec3 f = glm::normalize(in.forward);
    const glm::mat4 inverse = glm::inverse(in.viewProjection);
    // The camera's frustum: four rays from the near corners to the far ones.
    glm::vec3 nearCorner[4], farCorner[4];
    float nearDepth[4], farDepth[4];
    float cameraNear = 1e30f, cameraFar = -1e30f;
    for (int i = 0; i < 4; ++i) {
        const float x = (i & 1) ? 1.0f : -1.0f, y = (i & 2) ? 1.0f : -1.0f;
        nearCorner[i] = unproject(inverse, x, y, -1.0f);
        farCorner[i] = unproject(inverse, x, y, 1.0f);
        nearDepth[i] = glm::dot(nearCorner[i] - in.eye, f);
        farDepth[i] = glm::dot(farCorner[i] - in.eye, f);
        cameraNear = std::min(cameraNear, nearDepth[i]);
        cameraFar = std::max(cameraFar, farDepth[i]);
    }
    // The depths the receivers span.
    float lo = 1e30f, hi = -1e30f;
    for (const Box& r : in.receivers) {
        if (r.empty()) continue;
        const float d = glm::dot(r.center() - in.eye, f), radius = depthRadius(r, f);
        lo = std::min(lo, d - radius);
        hi = std::max(hi, d + radius);
    }
    // The floor of 0.001 keeps the ratio below finite and its logarithm defined even for receivers
    // around the eye.
    const float nearEnd = std::max(lo, std::max(cameraNear, 1e-3f));
    const float farEnd = std::min({hi, cameraFar, in.shadowDistance});
    // Without receivers lo and hi still hold 1e30 and -1e30 and end here, as do receivers wholly
    // behind the camera.
    if (!(farEnd > nearEnd)) return fit;
    // One cascade per factor of 8 in depth, rounded up: 0.5 to 80 is a ratio of 160, log base 8
    // about 2.44, so three.
    const int count = std::clamp(static_cast<int>(std::ceil(std::log(farEnd / nearEnd) / std::log(8.0f))), 1, kMaxCascades);
    fit.count = count;
    fit.resolution = std::max(256, count > 1 ? in.resolution / 2 : in.resolution);
    // Only a distance limit that cuts receivers off needs a fade, over the last tenth of the
    // range: 1 to 80 fades from 72.1.
    if (hi > in.shadowDistance) {
        fit.fadeEnd = farEnd;
        fit.fadeStart = farEnd - 0.1f * (farEnd - nearEnd);
    } else {
        fit.fadeStart = fit.fadeEnd = 1e30f;
    }
    const LightBasis light = basisOf(in.towardsLight);
    std::vector<Box> receiversLight, castersLight;
    std::vector<float> receiverLo, receiverHi;
    for (const Box& r : in.receivers) {
        if (r.empty()) continue;
        receiversLight.push_back(light.apply(r));
        const float d = glm::dot(r.center() - in.eye, f), radius = depthRadius(r, f);
        receiverLo.push_back(d - radius);
        receiverHi.push_back(d + radius);
    }
    for (const Box& c : in.casters) {
        if (!c.empty()) castersLight.push_back(light.apply(c));
    }
    const glm::mat4 bias(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f);
    // Rotation only, with the light's axes as rows, to match light.apply; the bounds of the
    // orthographic box supply the position.
    glm::mat4 lightView(1.0f);
    for (int c = 0; c < 3; ++c) {
        lightView[c][0] = light.x[c];
        lightView[c][1] = light.y[c];
        lightView[c][2] = light.z[c];
    }
    float start = nearEnd;
    for (int i = 0; i < count; ++i) {
        const float t = static_cast<float>(i + 1) / static_cast<float>(count);
        // Three parts logarithmic to one part even. From 1 to 49 with two cascades, the first ends
        // at 0.75 * 7 + 0.25 * 25 = 11.5; the last takes farEnd exactly, free of rounding.
        const float end = i + 1 == count ? farEnd
                                         : 0.75f * nearEnd * std::pow(farEnd / nearEnd, t) + 0.25f * (nearEnd + (farEnd - nearEnd) * t);
        // The frustum slice between `start` and `end`, in light space.
        Box slice;
        for (int k = 0; k < 4; ++k) {
            const float span = farDepth[k] - nearDepth[k];
            for (float d : {start, end}) {
                const float s = span > 1e-6f ? (d - nearDepth[k]) / span : 0.0f;
                slice.add(light.apply(nearCorner[k] + (farCorner[k] - nearCorner[k]) * s));
            }
        }
        Box seen;  // the receivers in the slice
        for (size_t r = 0; r < receiversLight.size(); ++r) {
            if (receiverHi[r] >= start && receiverLo[r] <= end) seen.add(receiversLight[r]);
        }
        Box box = slice;
        if (!seen.empty()) {
            box.lo = glm::max(box.lo, seen.lo);
            box.hi = glm::min(box.hi, seen.hi);
        }
        // Receivers can match in depth yet lie beside the slice, which turns the intersection
        // inside out; a tiny box keeps the projection valid.
        if (box.lo.x > box.hi.x || box.lo.y > box.hi.y) box = Box{slice.center(), slice.center() + glm::vec3(1e-3f)};
        // Square texels, a margin for the filter taps and the normal offset, snapped to the
        // texel grid so that the map does not crawl as the camera moves.
        const float margin = 4.0f;
        const float side = std::max(box.hi.x - box.lo.x, box.hi.y - box.lo.y);
        // The box fills the map less 4 texels on each side: 10.16 units at 1024 texels give 10.16
        // / 1016 = 0.01 a texel. The addend keeps the divisor below above zero.
        const float texel = side / (static_cast<float>(fit.resolution) - 2.0f * margin) + 1e-6f;
        const float half = texel * static_cast<float>(fit.resolution) * 0.5f;
        // Rounding down moves the centre by less than a texel, which the margin absorbs.
        const glm::vec2 center = glm::floor(glm::vec2(box.center()) / texel) * texel;
        // Along the light: from the first caster over the box to the last receiver.
        float zNear = seen.empty() ? slice.lo.z : seen.lo.z, zFar = seen.empty() ? slice.hi.z : seen.hi.z;
        for (const Box& c : castersLight) {
            if (c.hi.x < center.x - half || c.lo.x > center.x + half || c.hi.y < center.y - half || c.lo.y > center.y + half) continue;
            // z grows away from the light, so a caster that starts beyond the last receiver cannot
            // shadow one.
            if (c.lo.z < zFar) zNear = std::min(zNear, c.lo.z);
        }
        // The padding keeps zNear below zFar even for a flat receiver facing the light.
        const float pad = std::max(0.01f * (zFar - zNear), 1e-3f);
        zNear -= pad;
        zFar += pad;
        Cascade& cascade = fit.cascades[static_cast<size_t>(i)];
        cascade.viewProjection =
            glm::orthoLH_NO(center.x - half, center.x + half, center.y - half, center.y + half, zNear, zFar) * lightView;
        cascade.lookup = bias * cascade.viewProjection;
        cascade.planes = frustumPlanes(cascade.viewProjection);
        cascade.end = end;
        cascade.texel = texel;
        start = end;
    }
    return fit;
}

void ShadowMap::ensure(int side, int layers) {
    // Spare layers are kept, so a frame with fewer cascades reuses the texture; a changed side
    // reallocates, since glTexStorage3D fixes the size.
    if (texture_ && side == side_ && layers <= layers_) return;
    layers = std::max(layers, layers_);
    texture_ = gl::Texture::make();
    glActiveTexture(GL_TEXTURE0 + unitUpload);
    glBindTexture(GL_TEXTURE_2D_ARRAY, texture_.get());
    glTexStorage3D(GL_TEXTURE_2D_ARRAY, 1, GL_DEPTH_COMPONENT24, side, side, layers);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Lookups return the outcome of the comparison, not the depth: 1 where the reference is no
    // farther than the stored value.
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    if (!framebuffer_) framebuffer_ = gl::Framebuffer::make();
    side_ = side;
    layers_ = layers;
}

// One framebuffer serves every layer, so each call swaps the attachment and discards what the
// layer held.
void ShadowMap::beginLayer(GlState& state, int layer) {
    state.bindFramebuffer(framebuffer_.get());
    glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, texture_.get(), 0, layer);
    const GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    state.viewport(0, 0, side_, side_);
    // glClear obeys the write masks, so the pipeline state has to be set before it.
    PipelineState clear;
    clear.colorWrite = false;
    state.pipeline(clear);
    glClear(GL_DEPTH_BUFFER_BIT);
}

}  // namespace velmo::render

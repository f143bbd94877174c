/*
 * Turns keyframes into values and writes them onto scene objects. applyClip walks a clip's
 * channels, finds each target by node index and samples through sampleVec3, sampleRotation or, for
 * morph weights, sampleChannel directly. sampleChannel does the actual work for all of them: it
 * clamps to the first or last key, otherwise finds the two keys around the time and blends them as
 * the channel's interpolation asks.
 */
#include "platform/animation/clip_sampler.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/assets/model_components.h"

namespace velmo {
namespace {

using Interp = AnimationChannel::Interpolation;

// Keys store x, y, z, w, while glm's constructor takes w first.
glm::quat quatAt(const float* v) { return glm::quat(v[3], v[0], v[1], v[2]); }

void storeQuat(const glm::quat& q, float* out) {
    out[0] = q.x;
    out[1] = q.y;
    out[2] = q.z;
    out[3] = q.w;
}

// q and -q are the same rotation, so a negative dot product means the long way round; negating b
// gives the shorter arc.
glm::quat slerpShortest(glm::quat a, glm::quat b, float u) {
    float cosine = glm::dot(a, b);
    if (cosine < 0.0f) {
        b = -b;
        cosine = -cosine;
    }
    // Nearly equal rotations: the sine below vanishes; a normalised lerp is exact enough.
    if (cosine > 0.9995f) return glm::normalize(a * (1.0f - u) + b * u);
    const float angle = std::acos(cosine);
    const float s = std::sin(angle);
    return a * (std::sin((1.0f - u) * angle) / s) + b * (std::sin(u * angle) / s);
}

}  // namespace

bool sampleChannel(const AnimationChannel& channel, float time, std::span<float> out) {
    const size_t keys = channel.times.size();
    const auto c = static_cast<size_t>(channel.components);
    if (keys == 0 || c == 0 || out.size() < c) return false;
    const bool cubic = channel.interpolation == Interp::cubicSpline;
    // A cubic key with 3 components takes 9 floats with its value at offset 3, so the value of key
    // 2 starts at 2 * 9 + 3 = 21.
    const size_t stride = cubic ? 3 * c : c;
    const size_t valueOffset = cubic ? c : 0;  // cubic keys are in-tangent, value, out-tangent
    const float* values = channel.values.data();
    auto keyValue = [&](size_t k) { return values + k * stride + valueOffset; };
    const bool rotation = channel.path == AnimationChannel::Path::rotation && c == 4;

    // Written as a negation so that a NaN time also lands on the first key. One key ends here too,
    // since the code below needs a pair.
    if (!(time > channel.times.front()) || keys == 1) {
        std::copy_n(keyValue(0), c, out.data());
        return true;
    }
    if (time >= channel.times.back()) {
        std::copy_n(keyValue(keys - 1), c, out.data());
        return true;
    }
    // times[k] <= time < times[k + 1]
    const auto upper = std::upper_bound(channel.times.begin(), channel.times.end(), time);
    // With times 0, 1, 2 and time 1.5, upper points at index 2, so k is 1 and u is 0.5. The two
    // early returns guarantee that k and k + 1 are both valid.
    const size_t k = static_cast<size_t>(upper - channel.times.begin()) - 1;
    const float t0 = channel.times[k];
    const float t1 = channel.times[k + 1];
    const float interval = t1 - t0;
    const float u = interval > 0.0f ? (time - t0) / interval : 0.0f;

    switch (channel.interpolation) {
        case Interp::step: std::copy_n(keyValue(k), c, out.data()); break;
        case Interp::linear:
            if (rotation) {
                storeQuat(slerpShortest(quatAt(keyValue(k)), quatAt(keyValue(k + 1)), u), out.data());
            } else {
                const float* a = keyValue(k);
                const float* b = keyValue(k + 1);
                for (size_t i = 0; i < c; ++i) out[i] = a[i] + (b[i] - a[i]) * u;
            }
            break;
        case Interp::cubicSpline: {
            const float u2 = u * u, u3 = u2 * u;
            // Hermite weights; at u = 0.5 they are 0.5, 0.125, 0.5 and -0.125. The tangents are
            // per second while u runs from 0 to 1, hence the factor `interval` below.
            const float h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
            const float* p0 = keyValue(k);
            const float* m0 = values + k * stride + 2 * c;   // out-tangent of key k
            const float* p1 = keyValue(k + 1);
            const float* m1 = values + (k + 1) * stride;     // in-tangent of key k + 1
            for (size_t i = 0; i < c; ++i) {
                out[i] = h00 * p0[i] + h10 * interval * m0[i] + h01 * p1[i] + h11 * interval * m1[i];
            }
            // Blending component by component doesn't keep unit length, which a rotation needs.
            if (rotation) storeQuat(glm::normalize(quatAt(out.data())), out.data());
            break;
        }
    }
    return true;
}

// Gives zero for a channel without keys or without exactly 3 components. applyClip tests for both
// beforehand, so such a channel leaves the target's position or scale as it was instead of zeroing
// it.
glm::vec3 sampleVec3(const AnimationChannel& channel, float time) {
    std::array<float, 3> v{0, 0, 0};
    if (channel.components != 3) return glm::vec3(0.0f);
    sampleChannel(channel, time, v);
    return {v[0], v[1], v[2]};
}

glm::quat sampleRotation(const AnimationChannel& channel, float time) {
    // Starts as the identity, which is what a channel without keys returns.
    std::array<float, 4> v{0, 0, 0, 1};
    if (channel.components != 4) return glm::quat(1, 0, 0, 0);
    sampleChannel(channel, time, v);
    return quatAt(v.data());
}

void applyClip(const AnimationClip& clip, float time, std::span<const Ref<SceneObject>> targets) {
    for (const AnimationChannel& channel : clip.channels) {
        if (channel.node < 0 || static_cast<size_t>(channel.node) >= targets.size()) continue;
        // The Ref gives null once its object is destroyed, and the channel is then skipped.
        SceneObject* target = targets[static_cast<size_t>(channel.node)].get();
        if (!target) continue;
        switch (channel.path) {
            case AnimationChannel::Path::translation:
                if (channel.components == 3 && !channel.times.empty()) target->setLocalPosition(sampleVec3(channel, time));
                break;
            case AnimationChannel::Path::rotation:
                if (channel.components == 4 && !channel.times.empty()) target->setLocalRotation(sampleRotation(channel, time));
                break;
            case AnimationChannel::Path::scale:
                if (channel.components == 3 && !channel.times.empty()) target->setLocalScale(sampleVec3(channel, time));
                break;
            case AnimationChannel::Path::weights:
                if (auto* filter = target->getComponent<MeshFilter>()) {
                    // Sized first because sampleChannel writes in place and refuses a span that is
                    // too short. The max keeps a negative count from turning into a huge size.
                    filter->morphWeights.resize(static_cast<size_t>(std::max(channel.components, 0)));
                    sampleChannel(channel, time, filter->morphWeights);
                }
                break;
        }
    }
}

}  // namespace velmo

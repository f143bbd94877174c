// One-Euro filter (Casiez, Roussel, Vogel, CHI 2012): a low-pass filter whose cut-off rises
// with the signal's speed, so a still pose loses its jitter while a moving one keeps up.
//
//   cutoff = minCutoff + beta * |filtered speed|      (Hz; speed in the value's units per second)
//   the speed itself is low-passed at derivativeCutoff Hz
//
// Parameters (the camera pose defaults, PoseSmoother below; chosen on the static and moving
// synthetic sequences of tests/platform/tracking and bench/tracking_bench.cpp):
//   position: minCutoff 1.0 Hz, beta 4.0 per (m/s), derivativeCutoff 1.0 Hz. At rest the
//             position is averaged over about 1/(2*pi*1.0) = 0.16 s; at 0.25 m/s the cut-off
//             is 2 Hz, so a hand-held motion lags by a frame or two at 30 fps.
//   rotation: minCutoff 1.0 Hz, beta 0.5 per (unit quaternion component / s), same derivative
//             cut-off; applied to the quaternion's components, renormalised.
// A minCutoff of 0 or less turns a filter off (values pass through).
//
// Time comes with each sample (seconds, any origin, increasing); a sample at the same or an
// earlier time than the last restarts the filter.
// Thread safety: a value type; one thread at a time.
#pragma once

#include <cmath>
#include <optional>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace velmo::tracking {

struct OneEuroParameters {
    double minCutoff = 1.0;
    double beta = 0.0;
    double derivativeCutoff = 1.0;
};

class OneEuroFilter {
public:
    explicit OneEuroFilter(OneEuroParameters p = {}) : p_(p) {}
    double filter(double value, double time);
    void reset() { started_ = false; }

private:
    static double alpha(double cutoff, double dt) {
        const double tau = 1.0 / (2.0 * 3.14159265358979323846 * cutoff);
        return 1.0 / (1.0 + tau / dt);
    }
    OneEuroParameters p_;
    struct State {
        double value = 0, speed = 0, time = 0;
    };
    State last_;
    bool started_ = false;
};

inline double OneEuroFilter::filter(double value, double time) {
    if (p_.minCutoff <= 0) return value;
    if (!started_ || !(time > last_.time)) {
        last_ = State{value, 0.0, time};
        started_ = true;
        return value;
    }
    const double dt = time - last_.time;
    const double rawSpeed = (value - last_.value) / dt;
    const double aSpeed = alpha(p_.derivativeCutoff, dt);
    const double speed = last_.speed + aSpeed * (rawSpeed - last_.speed);
    const double cutoff = p_.minCutoff + p_.beta * std::abs(speed);
    const double a = alpha(cutoff, dt);
    const double filtered = last_.value + a * (value - last_.value);
    last_ = State{filtered, speed, time};
    return filtered;
}

struct PoseSmoothing {
    OneEuroParameters position{1.0, 4.0, 1.0};
    OneEuroParameters rotation{1.0, 0.5, 1.0};
    static PoseSmoothing off() { return {{0, 0, 1}, {0, 0, 1}}; }
};

// Smooths a camera placement (position and orientation) sample by sample.
class PoseSmoother {
public:
    explicit PoseSmoother(PoseSmoothing s = {}) {
        for (auto& f : position_) f = OneEuroFilter(s.position);
        for (auto& f : rotation_) f = OneEuroFilter(s.rotation);
    }
    void smooth(glm::vec3& position, glm::quat& rotation, double time) {
        for (int i = 0; i < 3; ++i) position[i] = static_cast<float>(position_[i].filter(position[i], time));
        // q and -q are one rotation: keep the sign continuous so the filter averages sensibly.
        if (previous_ && glm::dot(*previous_, rotation) < 0.f) rotation = -rotation;
        glm::quat q = rotation;
        for (int i = 0; i < 4; ++i) q[i] = static_cast<float>(rotation_[i].filter(rotation[i], time));
        const float length = glm::length(q);
        rotation = length > 1e-6f ? q / length : rotation;
        previous_ = rotation;
    }
    void reset() {
        for (auto& f : position_) f.reset();
        for (auto& f : rotation_) f.reset();
        previous_.reset();
    }

private:
    OneEuroFilter position_[3];
    OneEuroFilter rotation_[4];
    std::optional<glm::quat> previous_;
};

}  // namespace velmo::tracking

/*
 * Eases an object's local scale towards a target: starting fills in one component, reused if the
 * object already has it, and update() advances that component until the elapsed time reaches the
 * duration, while cancelling and querying work through its running flag.
 */
#include "platform/animation/value_animation.h"

#include <cmath>

#include "platform/scene.h"

namespace velmo {

float ScaleAnimation::easeOutExpo(float t, float d) {
    // The negated comparisons also catch NaN: a NaN duration gives 1 and a NaN time gives 0.
    // Halfway through, the result is 1 - 2^-5, about 0.969.
    if (!(d > 0.0f) || t >= d) return 1.0f;
    if (!(t > 0.0f)) return 0.0f;
    return 1.0f - std::exp2(-10.0f * t / d);
}

void ScaleAnimation::update() {
    if (!running) return;
    const double dt = scene().time().deltaTime;
    elapsed += std::isfinite(dt) && dt > 0.0 ? static_cast<float>(dt) : 0.0f;
    if (elapsed >= duration) {
        object().setLocalScale(to);
        running = false;
        return;
    }
    object().setLocalScale(from + (to - from) * easeOutExpo(elapsed, duration));
}

void animateLocalScale(SceneObject& object, const glm::vec3& target, float duration) {
    auto* animation = object.getComponent<ScaleAnimation>();
    if (!animation) animation = &object.addComponent<ScaleAnimation>();
    if (!(duration > 0.0f) || !std::isfinite(duration)) {
        animation->running = false;
        object.setLocalScale(target);
        return;
    }
    animation->from = object.localScale();
    animation->to = target;
    animation->duration = duration;
    animation->elapsed = 0.0f;
    animation->running = true;
}

void cancelValueAnimation(SceneObject& object) {
    if (auto* animation = object.getComponent<ScaleAnimation>()) animation->running = false;
}

bool isValueAnimating(const SceneObject& object) {
    const auto* animation = object.getComponent<ScaleAnimation>();
    return animation && animation->running;
}

}  // namespace velmo

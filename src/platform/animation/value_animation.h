// The value animation: a scene object's local scale moved to a target over a duration with
// an exponential ease-out, as a component on that object.
//
//   animateLocalScale(object, target, 0.2f)   starts (or replaces) the object's animation
//   cancelValueAnimation(object)              stops it where it is
//
// The eased progress after t of a duration d is 1 - 2^(-10 t / d): the remaining distance
// halves with every tenth of the duration. The animation ends exactly on its target in the
// first frame whose elapsed time reaches d. A new animation on the same object replaces the
// running one, starting from the scale of that moment. A duration of zero or less (or not a
// number) sets the target at once. It advances in the update phase with the scene's frame
// time and ends with its object (destroyed or deactivated: the scale stays where it is).
//
// Thread safety: main thread only.
#pragma once

#include <glm/vec3.hpp>

#include "platform/component.h"
#include "platform/scene_object.h"

namespace velmo {

class ScaleAnimation : public CopyableComponent<ScaleAnimation> {
public:
    glm::vec3 from{1.0f};
    glm::vec3 to{1.0f};
    float duration = 0.0f;
    float elapsed = 0.0f;
    bool running = false;

    // The eased fraction of the way for `elapsed` seconds of `duration`.
    static float easeOutExpo(float elapsed, float duration);
    void update() override;
};

void animateLocalScale(SceneObject& object, const glm::vec3& target, float duration);
void cancelValueAnimation(SceneObject& object);
bool isValueAnimating(const SceneObject& object);

}  // namespace velmo

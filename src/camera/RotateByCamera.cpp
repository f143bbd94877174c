/*
 * Turns touches into two angular velocities, a model scale or a double tap message. Each late
 * update looks for a double tap first, then handles one or two fingers, and last lets updateCamera
 * apply the velocity that is left, so a glide goes on without a touch. Because the camera follows
 * only the velocities, setVX and setVY drive the same motion as a finger. Init seeds the angles
 * and has to run before the first update.
 */
#include "camera/RotateByCamera.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

#include "platform/scene.h"

namespace velmo {

// Shifts by one turn at most, then clamps: with limits -75 and 75, 370 becomes 10 and -80 becomes
// -75.
float RotateByCamera::ClampAngle(float angle, float min, float max) {
    if (angle < -360.0f) angle += 360.0f;
    if (angle > 360.0f) angle -= 360.0f;
    // A NaN (from a host value that slipped through) would stick forever; the lower bound
    // stands in for it.
    if (!std::isfinite(angle)) return min;
    if (angle < min) return min;
    if (angle > max) return max;
    return angle;
}

float RotateByCamera::WrapAngle(float angle) {
    if (!std::isfinite(angle)) return 0.0f;
    return std::abs(angle) > 360.0f ? std::fmod(angle, 360.0f) : angle;
}

void RotateByCamera::Init() {
    orgDistance = 6.0f;
    velocityX = 0.0f;
    velocityY = 0.0f;
    if (cameraObject) {
        const glm::vec3 euler = cameraObject->eulerAngles();  // [0, 360)
        // A pitch of -10 reads back as 350. Without the shift, ClampAngle would force it to the
        // upper limit of 75 on the first update.
        orgRotationX = euler.x > 180.0f ? euler.x - 360.0f : euler.x;
        orgRotationY = euler.y;
    }
    resetRotation();
}

void RotateByCamera::resetRotation() {
    rotationYAxis = orgRotationX;
    rotationXAxis = orgRotationY;
}

void RotateByCamera::lateUpdate() {
    SceneObject* centre = mainObject.get();
    if (!centre) return;
    const TouchInput& input = scene().input();
    const int count = input.touchCount();

    if (count == 1 && input.touch(0).phase == TouchPhase::began) {
        const int64_t now = scene().clock().monotonicMillis();
        // Both fields are reset on a match, so a third quick tap starts a new pair. The return
        // also skips this frame's camera update.
        if (tapPending && now - tapDownTime < kDoubleTapMillis) {
            tapDownTime = 0;
            tapPending = false;
            scene().sendMessage(object(), "doubleTap");
            return;
        }
        tapDownTime = now;
        tapPending = true;
    }

    if (count == 0) {
        isZoom = false;
    } else if (count == 1) {
        isZoom = false;
        const Touch& touch = input.touch(0);
        const glm::vec3 position(touch.position, 0.0f);
        if (touch.phase == TouchPhase::began) {
            startMousePos = position;
        } else if (touch.phase == TouchPhase::moved) {
            if (glm::distance(position, startMousePos) > kDragDeadZone) {
                velocityX = limitedSpeed(xSpeed * 0.06f * touch.deltaPosition.x);
                velocityY = limitedSpeed(velocityY + ySpeed * -0.018f * touch.deltaPosition.y);
            } else {
                velocityX = 0.0f;
                velocityY = 0.0f;
            }
        }
    } else if (count == 2) {
        if (isZoom) {
            zoomObject(input.touch(0), input.touch(1));
        } else if (SceneObject* model = centre->child(0)) {
            // The first frame with two fingers only records the start state; scaling begins with
            // the next one.
            isZoom = true;
            firstStartTouch = input.touch(0);
            secondStartTouch = input.touch(1);
            startScale = model->localScale().x;
        }
    }

    if (std::abs(velocityX) > 0.005f || std::abs(velocityY) > 0.005f) updateCamera();
}

void RotateByCamera::zoomObject(const Touch& first, const Touch& second) {
    SceneObject* centre = mainObject.get();
    SceneObject* model = centre ? centre->child(0) : nullptr;
    if (!model) return;
    const float startDistance = glm::distance(firstStartTouch.position, secondStartTouch.position);
    // Written as a negated test so that a NaN distance is turned away too.
    if (!(startDistance >= 1.0f)) return;
    const float ratio = glm::distance(first.position, second.position) / startDistance;
    float s = ratio * startScale;
    if (s > kMaxScale) {
        s = kMaxScale;
    } else if (s < kMinScale) {
        s = kMinScale;
    }
    if (!std::isfinite(s)) return;
    model->setLocalScale(glm::vec3(s));
}

void RotateByCamera::updateCamera() {
    SceneObject* camera = cameraObject.get();
    if (!camera) return;
    rotationXAxis = WrapAngle(rotationXAxis + velocityX);
    rotationYAxis = ClampAngle(rotationYAxis + velocityY, yMinLimit, yMaxLimit);
    const glm::quat rotation = quatFromEulerDegrees(glm::vec3(rotationYAxis, rotationXAxis, 0.0f));
    camera->setRotation(rotation);
    // At 1/60 s and a smoothTime of 5, t is about 0.083, so a velocity of 6 drops to 5.5. The
    // upper bound keeps a long frame from reversing the motion.
    const float t = std::clamp(static_cast<float>(scene().time().deltaTime) * smoothTime, 0.0f, 1.0f);
    velocityX += (0.0f - velocityX) * t;
    velocityY += (0.0f - velocityY) * t;
    // mainObject needs no test here, because lateUpdate has already returned if it is null.
    camera->setPosition(mainObject->position() + rotation * glm::vec3(0.0f, 1.0f, -orgDistance));
}

}  // namespace velmo

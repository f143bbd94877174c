// RotateByCamera: the orbit camera, the module's one touch controller. Each frame, after
// every other update (late update), it reads the touches:
//   one finger     orbits `cameraObject` around `mainObject` with an angular velocity that
//                  glides on after the finger stops and decays with `smoothTime` per second;
//   two fingers    scale the first child of `mainObject` (the shown model) between 0.5 and 2
//                  by the ratio of the finger distance to the one at the pinch's start;
//   two touch starts less than 300 ms apart
//                  send "doubleTap" to the controller's own scene object, whose receivers
//                  play the model's voice and action.
// The host's rotate commands write the same velocities (setVX / setVY).
//
// Units: angles in degrees, velocities in degrees per frame (not scaled by frame time: a
// faster frame rate glides faster), screen positions in pixels. Yaw velocity is replaced by
// each moved frame, pitch velocity accumulates. The camera is written only while a velocity
// exceeds 0.005; otherwise the placement others gave it stays.
//
// Robustness beyond the plain algorithm:
//   - the start angles are seeded pitch = the camera's Euler x (brought into (-180, 180]),
//     yaw = its Euler y, so the first update continues from the camera's start placement
//     (resetRotation restores the same pair);
//   - a pinch starts only when `mainObject` has a first child, and a pinch whose two
//     touches began less than 1 px apart leaves the scale alone (no ratio exists);
//   - an absent `cameraObject` skips the camera update (and the decay) of that frame;
//   - double taps are timed on the scene clock's monotonic counter, and the first touch
//     start after start-up or after a double tap never pairs (no pending start);
//   - velocities stay within +-kMaxSpeed and the yaw within [-360, 360] (a host's
//     "rotate 3e38" or a touch delta of any size spins the camera and glides out, as a
//     large value does, instead of running the angles off the float range).
//
// Instance: set when the controller's scene object is created, cleared when it is destroyed.
// Thread safety: main thread only.
#pragma once

#include <glm/vec3.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/class_instance.h"
#include "platform/component.h"
#include "platform/input.h"
#include "platform/ref.h"
#include "platform/scene_object.h"

namespace velmo {

class RotateByCamera : public CopyableComponent<RotateByCamera> {
public:
    static Ref<RotateByCamera> Instance() { return instance_.get(); }

    static constexpr int64_t kDoubleTapMillis = 300;
    static constexpr float kDragDeadZone = 20.0f;
    static constexpr float kMinScale = 0.5f;
    static constexpr float kMaxScale = 2.0f;
    // The fastest glide, in degrees per frame (ten turns a frame: faster looks no different),
    // so that host values and touch deltas of any size keep every angle finite.
    static constexpr float kMaxSpeed = 3600.0f;

    // Scene wiring and tunables.
    Ref<SceneObject> mainObject;    // orbit centre; its first child is the shown model
    Ref<SceneObject> cameraObject;  // the camera object gestures move
    float xSpeed = 1.0f;
    float ySpeed = 1.0f;
    float yMinLimit = -75.0f;
    float yMaxLimit = 75.0f;
    float smoothTime = 5.0f;
    float rotationYAxis = 0.0f;  // pitch (Euler x)
    float rotationXAxis = 0.0f;  // yaw (Euler y)

    void Init();
    void resetRotation();
    // A value that is not finite stops the glide instead of poisoning the angles; any other
    // is held within +-kMaxSpeed.
    void setVX(float vx) { velocityX = limitedSpeed(vx); }
    void setVY(float vy) { velocityY = limitedSpeed(vy); }
    static float limitedSpeed(float v) { return std::isfinite(v) ? std::clamp(v, -kMaxSpeed, kMaxSpeed) : 0.0f; }
    static float ClampAngle(float angle, float min, float max);
    // An angle brought into [-360, 360] (a finite angle beyond it loses whole turns; one that
    // is not finite becomes 0).
    static float WrapAngle(float angle);

    // State, for the model viewer and tests.
    float getVX() const { return velocityX; }
    float getVY() const { return velocityY; }
    float distance() const { return orgDistance; }
    bool zooming() const { return isZoom; }

    void onCreate() override { instance_.publish(*this); }
    void onDestroy() override { instance_.withdraw(*this); }
    void start() override { Init(); }
    void lateUpdate() override;
    void remapRefs(const RefRemapper& remapper) override {
        remapper.remap(mainObject);
        remapper.remap(cameraObject);
    }

private:
    void zoomObject(const Touch& first, const Touch& second);
    void updateCamera();

    static inline ClassInstance<RotateByCamera> instance_;

    float orgDistance = 6.0f;
    Touch firstStartTouch;
    Touch secondStartTouch;
    float startScale = 1.0f;
    bool isZoom = false;
    float orgRotationX = 0.0f;
    float orgRotationY = 0.0f;
    float velocityX = 0.0f;
    float velocityY = 0.0f;
    glm::vec3 startMousePos{0.0f};
    int64_t tapDownTime = 0;
    bool tapPending = false;  // tapDownTime holds an unpaired touch start
};

}  // namespace velmo

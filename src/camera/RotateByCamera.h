// RotateByCamera: the orbit camera. One finger orbits `cameraObject` around the model, two
// fingers scale the model, a double tap sends "doubleTap" to the controller's own object.
// The host bridge and the controllers tell it which camera to move through `cameraObject`.
//
// This first form carries the class-level Instance and the `cameraObject` field; the touch
// handling comes with the orbit camera's own work, which also adds it to the module's scene.
//
// Instance: set when the controller's scene object is created, cleared when it is
// destroyed.
//
// Thread safety: main thread only.
#pragma once

#include "platform/class_instance.h"
#include "platform/component.h"
#include "platform/ref.h"
#include "platform/scene_object.h"

namespace velmo {

class RotateByCamera : public CopyableComponent<RotateByCamera> {
public:
    static Ref<RotateByCamera> Instance() { return instance_.get(); }

    Ref<SceneObject> cameraObject;  // the camera object that gestures move

    void onCreate() override { instance_.publish(*this); }
    void onDestroy() override { instance_.withdraw(*this); }
    void remapRefs(const RefRemapper& remapper) override { remapper.remap(cameraObject); }

private:
    static inline ClassInstance<RotateByCamera> instance_;
};

}  // namespace velmo

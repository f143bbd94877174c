// ARCameraView: the AR camera's picture of the world. On the AR camera's object (the one the
// tracker places from the pose), it shows the tracker's newest camera frame full-screen
// behind everything that camera draws (Camera::background, scaled to cover the viewport with
// its aspect kept, the excess cropped evenly) and gives the camera the frame's projection
// (projectionFromIntrinsics with the tracker's intrinsics, or those it assumes for the
// frame's size), so an object at the world origin sits on the recognised picture.
//
// The frame lives in one StreamingTexture, updated in place when the tracker's camera image
// has a new revision (one level, no mipmaps; a new texture only when the frame's size
// changes). The projection follows the screen's size every frame.
//
// Runs in late update, after the tracker processed the frame and before the frame is drawn.
// Thread safety: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/component.h"
#include "platform/ref.h"

namespace velmo {

class Camera;
class StreamingTexture;
namespace tracking {
class ImageTracker;
}

class ARCameraView : public CopyableComponent<ARCameraView> {
public:
    ARCameraView() = default;
    // A copy draws its own frames.
    ARCameraView(const ARCameraView& other) : CopyableComponent<ARCameraView>(other), tracker(other.tracker) {}

    Ref<tracking::ImageTracker> tracker;

    // The revision of the camera image on screen (0: none yet).
    uint64_t shownRevision() const { return shown_; }

    void lateUpdate() override;
    void onDisable() override;
    void remapRefs(const RefRemapper& remapper) override;

private:
    void fitProjection(Camera& camera) const;

    std::shared_ptr<StreamingTexture> texture_;
    std::vector<uint8_t> pixels_;
    int width_ = 0, height_ = 0;
    uint64_t shown_ = 0;
};

}  // namespace velmo

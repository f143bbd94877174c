// ARCameraView: the AR camera's picture of the world. On the AR camera's object (the one
// the tracker places from the pose), it shows the tracker's newest camera frame full-screen
// behind everything that camera draws, scaled to cover the screen with its aspect kept
// (the excess cropped evenly from both sides), and gives the camera the projection of the
// frame: its vertical field of view is the part of the frame that stays on screen, seen
// through the frame's intrinsics (the tracker's, or those it assumes for the frame's
// size). So an object at the world origin sits on the recognised picture.
//
// The frame is drawn by `background`, a full-screen image of a canvas bound to this camera
// (UiCanvasMode::camera). A new frame is uploaded once, when the tracker's camera image
// has a new revision (frame_texture.h keeps the texture).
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
class UiImage;
class FrameTexture;
namespace tracking {
class ImageTracker;
}

class ARCameraView : public CopyableComponent<ARCameraView> {
public:
    ARCameraView();
    ARCameraView(const ARCameraView& other);
    ~ARCameraView() override;

    Ref<tracking::ImageTracker> tracker;
    Ref<UiImage> background;

    // The revision of the camera image on screen (0: none yet).
    uint64_t shownRevision() const { return shown_; }

    void lateUpdate() override;
    void onDestroy() override;
    void remapRefs(const RefRemapper& remapper) override;

private:
    void fitProjection(Camera& camera, int frameWidth, int frameHeight) const;

    std::unique_ptr<FrameTexture> texture_;
    std::vector<uint8_t> pixels_;
    uint64_t shown_ = 0;
};

// The vertical field of view, in degrees, of the part of a frame of `frameWidth` x
// `frameHeight` pixels with focal length `fy` (pixels) that covers a screen of
// `screenWidth` x `screenHeight`.
float coveredFieldOfView(int frameWidth, int frameHeight, double fy, int screenWidth, int screenHeight);

}  // namespace velmo

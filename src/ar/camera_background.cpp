#include "ar/camera_background.h"

#include <algorithm>
#include <cmath>

#include "ar/frame_texture.h"
#include "platform/render/components.h"
#include "platform/scene.h"
#include "platform/tracking/geometry.h"
#include "platform/tracking/image_tracker.h"

namespace velmo {

float coveredFieldOfView(int frameWidth, int frameHeight, double fy, int screenWidth, int screenHeight) {
    if (frameWidth <= 0 || frameHeight <= 0 || screenWidth <= 0 || screenHeight <= 0 || !(fy > 0)) return 60.0f;
    // Cover: the frame is scaled by the larger of the two ratios; of its height, the part
    // that fits the screen's height stays.
    const double scale = std::max(static_cast<double>(screenWidth) / frameWidth, static_cast<double>(screenHeight) / frameHeight);
    const double visibleHeight = screenHeight / scale;
    return static_cast<float>(2.0 * std::atan(0.5 * visibleHeight / fy) * 180.0 / 3.14159265358979323846);
}

ARCameraView::ARCameraView() = default;
ARCameraView::~ARCameraView() = default;

// A copy draws its own frames.
ARCameraView::ARCameraView(const ARCameraView& other)
    : CopyableComponent<ARCameraView>(other), tracker(other.tracker), background(other.background) {}

void ARCameraView::remapRefs(const RefRemapper& remapper) {
    remapper.remap(tracker);
    remapper.remap(background);
}

void ARCameraView::onDestroy() {
    if (background && texture_ && background->sprite == texture_->sprite()) background->sprite = nullptr;
    texture_.reset();
}

void ARCameraView::lateUpdate() {
    if (!tracker) return;
    const tracking::CameraImage& image = tracker->cameraImage();
    if (image.revision() == shown_) return;
    int width = 0, height = 0;
    shown_ = image.read(pixels_, width, height);
    if (width <= 0 || height <= 0) return;
    if (!texture_) texture_ = std::make_unique<FrameTexture>();
    std::shared_ptr<const Sprite> sprite = texture_->update(pixels_, width, height);
    if (background) background->sprite = std::move(sprite);
    if (Camera* camera = object().getComponent<Camera>()) fitProjection(*camera, width, height);
}

void ARCameraView::fitProjection(Camera& camera, int frameWidth, int frameHeight) const {
    const tracking::CameraIntrinsics k =
        tracker->intrinsics && tracker->intrinsics->valid() ? *tracker->intrinsics
                                                             : tracking::CameraIntrinsics::forFrame(cv::Size(frameWidth, frameHeight));
    camera.fieldOfView = coveredFieldOfView(frameWidth, frameHeight, k.fy, scene().screen().width, scene().screen().height);
}

}  // namespace velmo

/*
 * Shows the tracker's camera picture behind the scene and gives the camera a projection that
 * matches it. Each lateUpdate copies a new picture into the texture if there is one, then sets the
 * background and the projection again. The texture and its size outlive onDisable, so a reopened
 * view can draw at once.
 */
#include "ar/camera_background.h"

#include "platform/log.h"
#include "platform/render/components.h"
#include "platform/render/streaming_texture.h"
#include "platform/scene.h"
#include "platform/tracking/geometry.h"
#include "platform/tracking/image_tracker.h"

namespace velmo {

void ARCameraView::remapRefs(const RefRemapper& remapper) { remapper.remap(tracker); }

void ARCameraView::lateUpdate() {
    Camera* camera = object().getComponent<Camera>();
    if (!tracker || !camera) return;
    const tracking::CameraImage& image = tracker->cameraImage();
    if (image.revision() != shown_) {
        int width = 0, height = 0;
        // The revision counts as shown even if the texture then fails, so a failed picture is not
        // tried again until the next one arrives.
        shown_ = image.read(pixels_, width, height);
        if (width > 0 && height > 0) {
            if (!texture_ || width != width_ || height != height_) {
                Result<std::shared_ptr<StreamingTexture>> made = StreamingTexture::make(width, height);
                if (!made) {
                    logLine("camera picture error:", made.message());
                    return;
                }
                texture_ = std::move(made).value();
                width_ = width;
                height_ = height;
            }
            if (const Status updated = texture_->update(pixels_); !updated) logLine("camera picture error:", updated.message());
        }
    }
    // Set on each call and not only for new pictures, because onDisable takes it away.
    if (texture_) camera->background = CameraBackground{texture_, BackgroundFit::cover};
    // The size is stored only once a texture exists, so the projection is not computed from an
    // empty picture.
    if (width_ > 0) fitProjection(*camera);
}

// The AR camera stops drawing the picture when its view closes; the texture is kept for the
// frames that come when it opens again.
void ARCameraView::onDisable() {
    // A background that holds another texture is left alone.
    if (Camera* camera = object().getComponent<Camera>(); camera && camera->background.texture == texture_) {
        camera->background.texture = nullptr;
    }
}

void ARCameraView::fitProjection(Camera& camera) const {
    const tracking::CameraIntrinsics k = tracker->intrinsics && tracker->intrinsics->valid()
                                             ? *tracker->intrinsics
                                             : tracking::CameraIntrinsics::forFrame(cv::Size(width_, height_));
    const ScreenSize& screen = scene().screen();
    // The viewport is a fraction of the screen: 0.5 of 1080 pixels gives 540.
    const int viewportWidth = static_cast<int>(camera.viewport.z * static_cast<float>(screen.width));
    const int viewportHeight = static_cast<int>(camera.viewport.w * static_cast<float>(screen.height));
    CameraIntrinsics intrinsics;
    intrinsics.fx = static_cast<float>(k.fx);
    intrinsics.fy = static_cast<float>(k.fy);
    intrinsics.cx = static_cast<float>(k.cx);
    intrinsics.cy = static_cast<float>(k.cy);
    intrinsics.width = width_;
    intrinsics.height = height_;
    // The fit must be the same as the background's, or objects would no longer line up with the
    // picture.
    camera.projectionOverride = projectionFromIntrinsics(intrinsics, viewportWidth, viewportHeight, camera.nearClipPlane,
                                                         camera.farClipPlane, BackgroundFit::cover);
}

}  // namespace velmo

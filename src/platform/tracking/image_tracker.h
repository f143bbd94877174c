// ImageTracker: the one image-target tracker of a scene, as a component. It owns the
// tracking engine (target_tracker.h), takes one frame per engine frame from its frame source,
// publishes it as the AR view's camera background (camera_image.h), and keeps the world
// arranged: the recognised target at the world origin and the AR camera object placed from
// its pose (world_arrangement.h), smoothed by a One-Euro filter (one_euro.h).
//
// Targets attach themselves (TrackedImageTarget::setTracker); the tracker hands them their
// state, and they raise their own found and lost events on the main thread.
//
// A frame is processed at most once per engine frame: by the tracker's update, or earlier by
// the first target's per-frame step that asks for it, so events come in the frame that saw
// the change whatever order the components update in. Time is the scene's game time.
//
// Recognition runs on the engine's worker thread by default (`settings.recognitionOnWorker`,
// target_tracker.h): a target is then found a frame or two after it comes into view, and
// the main thread's per-frame work is tracking and applying results. Settings are read when
// the engine is made (the first target), so set them before.
//
// Copying copies the settings, not the engine state or the frame source.
// Thread safety: main thread only (the frame source and the camera image do their own locking;
// the engine's worker is internal).
#pragma once

#include <memory>
#include <optional>

#include "platform/component.h"
#include "platform/tracking/camera_image.h"
#include "platform/tracking/frame_source.h"
#include "platform/tracking/one_euro.h"
#include "platform/tracking/target_tracker.h"
#include "platform/tracking/world_arrangement.h"

namespace velmo::tracking {

class ImageTracker : public CopyableComponent<ImageTracker> {
public:
    ImageTracker() = default;
    ImageTracker(const ImageTracker& other);

    // Settings, read when the first frame is processed (engine settings) or every frame.
    TrackerSettings settings;
    WorldCentre worldCentre = WorldCentre::firstFound;
    PoseSmoothing smoothing;
    std::optional<CameraIntrinsics> intrinsics;
    Ref<SceneObject> arCamera;  // placed every frame while a target holds the origin

    void setFrameSource(std::shared_ptr<FrameSource> source) { source_ = std::move(source); }
    const std::shared_ptr<FrameSource>& frameSource() const { return source_; }

    // Targets (TrackedImageTarget calls these).
    TargetId addTarget(std::shared_ptr<const ImageTarget> target);
    void removeTarget(TargetId id);
    const TargetStatus* status(TargetId id) const;
    size_t targetCount() const { return engine_ ? engine_->targetCount() : 0; }

    // Processes this engine frame's camera frame unless that was done already.
    void processFrame();

    const CameraImage& cameraImage() const { return cameraImage_; }
    // The target at the world origin and the camera placement from it, when one is found.
    std::optional<TargetId> centreTarget() const { return centre_; }
    std::optional<Placement> cameraPlacement() const { return camera_; }
    TargetTracker& engine();

    void update() override { processFrame(); }
    void onDestroy() override;
    void remapRefs(const RefRemapper& remapper) override;

private:
    void arrangeWorld(double time);

    std::unique_ptr<TargetTracker> engine_;
    std::shared_ptr<FrameSource> source_;
    CameraImage cameraImage_;
    int64_t processedFrame_ = -1;
    std::optional<TargetId> centre_;
    std::optional<Placement> camera_;
    PoseSmoother smoother_;
};

}  // namespace velmo::tracking

/*
 * Drives one camera frame through tracking and turns the result into a camera placement.
 * processFrame() takes a frame from the source, publishes it, has the engine track it and then
 * calls arrangeWorld(), which picks the target at the origin and smooths the camera pose taken
 * from it. The engine and the smoother are made together on first use, so code that only asks
 * about state tests engine_ first.
 */
#include "platform/tracking/image_tracker.h"

#include "platform/scene.h"
#include "platform/scene_object.h"

namespace velmo::tracking {

// The engine, source, processed frame number, centre and placement keep their defaults, so a copy
// starts untracked and builds an engine of its own on first use.
ImageTracker::ImageTracker(const ImageTracker& other)
    : CopyableComponent<ImageTracker>(other),
      settings(other.settings),
      worldCentre(other.worldCentre),
      smoothing(other.smoothing),
      intrinsics(other.intrinsics),
      arCamera(other.arCamera) {}

TargetTracker& ImageTracker::engine() {
    if (!engine_) {
        engine_ = std::make_unique<TargetTracker>(settings);
        // The smoother copies its parameters at this point, once per engine.
        smoother_ = PoseSmoother(smoothing);
    }
    return *engine_;
}

TargetId ImageTracker::addTarget(std::shared_ptr<const ImageTarget> target) { return engine().addTarget(std::move(target)); }

void ImageTracker::removeTarget(TargetId id) {
    if (!engine_) return;
    engine_->removeTarget(id);
    if (centre_ == id) {
        centre_.reset();
        camera_.reset();
        smoother_.reset();
    }
}

const TargetStatus* ImageTracker::status(TargetId id) const { return engine_ ? engine_->status(id) : nullptr; }

void ImageTracker::processFrame() {
    const int64_t frame = scene().time().frameCount;
    if (frame == processedFrame_) return;
    // Marked before the source is asked, so a second call in the same frame returns at once even
    // when no camera frame had come.
    processedFrame_ = frame;
    if (!source_) return;
    std::optional<Frame> next = source_->next();
    if (!next) {
        // No new frame: targets seen last are still where they were, but time runs on.
        if (engine_) engine_->expire(scene().time().time);
        return;
    }
    cameraImage_.publish(*next);
    TargetTracker& tracker = engine();
    tracker.setIntrinsics(intrinsics);
    const double time = scene().time().time;
    tracker.process(next->grey, time);
    arrangeWorld(time);
}

void ImageTracker::arrangeWorld(double time) {
    if (worldCentre == WorldCentre::camera) {
        centre_.reset();
        camera_.reset();
        return;
    }
    const TargetStatus* current = centre_ ? engine_->status(*centre_) : nullptr;
    if (!current || !current->found) {
        // The origin passes to the found target seen most clearly.
        std::optional<TargetId> best;
        int bestInliers = -1;
        for (TargetId id : engine_->targetIds()) {
            const TargetStatus* s = engine_->status(id);
            if (s->found && s->seen && s->inliers > bestInliers) {
                best = id;
                bestInliers = s->inliers;
            }
        }
        // Another target's pose is a jump, so the filter starts afresh instead of gliding from the
        // old origin to the new one.
        if (best != centre_) smoother_.reset();
        centre_ = best;
        current = centre_ ? engine_->status(*centre_) : nullptr;
    }
    if (!current || !current->found) {
        camera_.reset();
        return;
    }
    if (!current->seen || !current->pose) return;  // keep the last placement through a gap
    Placement p = cameraFromPose(*current->pose);
    smoother_.smooth(p.position, p.rotation, time);
    camera_ = p;
    if (arCamera) {
        arCamera->setPosition(p.position);
        arCamera->setRotation(p.rotation);
    }
}

void ImageTracker::remapRefs(const RefRemapper& remapper) { remapper.remap(arCamera); }

void ImageTracker::onDestroy() {
    engine_.reset();
    source_.reset();
}

}  // namespace velmo::tracking

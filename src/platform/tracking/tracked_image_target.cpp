/*
 * Ties one image source to a tracker and turns the tracker's status into found and lost events.
 * startTracking() and setTracker() both lead to handSource(), so the tracker may arrive before or
 * after the start. A non-negative id_ marks the attachment, and detach() ends it. stepTracking()
 * raises an event when the status differs from reportedFound_.
 */
#include "platform/tracking/tracked_image_target.h"

#include "platform/log.h"
#include "platform/scene_object.h"
#include "platform/tracking/target_data.h"

namespace velmo::tracking {

// id_ stays -1 in the copy; with a copied id, the copy's detach() would remove the original's
// target.
TrackedImageTarget::TrackedImageTarget(const TrackedImageTarget& other)
    : CopyableComponent<TrackedImageTarget>(other),
      sourceKind(other.sourceKind),
      sourcePath(other.sourcePath),
      targetName(other.targetName),
      physicalWidth(other.physicalWidth),
      tracker_(other.tracker_) {}

void TrackedImageTarget::setTracker(Ref<ImageTracker> tracker) {
    if (tracker == tracker_ && (id_ >= 0 || !startedTracking_)) return;
    // Runs before tracker_ changes, because id_ means something only to the tracker that gave it.
    detach();
    tracker_ = std::move(tracker);
    if (startedTracking_) handSource();
}

const TargetStatus* TrackedImageTarget::status() const {
    return id_ >= 0 && tracker_ ? tracker_->status(id_) : nullptr;
}

void TrackedImageTarget::startTracking() {
    if (startedTracking_) return;
    startedTracking_ = true;
    handSource();
}

void TrackedImageTarget::handSource() {
    // sourceFailed_ outlives a change of tracker, so a bad source is not read again for the new
    // one.
    if (!tracker_ || id_ >= 0 || sourceFailed_) return;
    Result<ImageTarget> target = [&]() -> Result<ImageTarget> {
        if (sourceKind == TargetSourceKind::targetDataFile) return readTargetDataFile(sourcePath);
        Result<cv::Mat> picture = loadPicture(sourcePath);
        if (!picture) return picture.error();
        return compileTarget(*picture, targetName.empty() ? object().name() : targetName, physicalWidth);
    }();
    if (!target) {
        // Once per target: a bad source stays bad, and the target simply never shows up.
        sourceFailed_ = true;
        logLine("image target source failed: ", sourcePath, ": ", target.message());
        return;
    }
    id_ = tracker_->addTarget(std::make_shared<ImageTarget>(std::move(*target)));
}

void TrackedImageTarget::detach() {
    if (id_ >= 0 && tracker_) tracker_->removeTarget(id_);
    id_ = -1;
    reportedFound_ = false;
}

void TrackedImageTarget::stepTracking() {
    if (id_ < 0 || !tracker_) return;
    // Comes before status(), so that the answer belongs to this frame.
    tracker_->processFrame();
    const TargetStatus* s = tracker_->status(id_);
    if (!s) return;
    if (s->found && !reportedFound_) {
        // Set before the handlers run, so isFound() already agrees with the event inside them.
        reportedFound_ = true;
        raise(targetFound);
    } else if (!s->found && reportedFound_) {
        reportedFound_ = false;
        raise(targetLost);
    }
}

void TrackedImageTarget::raise(TargetEvent& event) {
    // Handlers may connect more handlers or destroy this object: iterate over a copy and
    // stop as soon as this component is gone.
    const std::vector<std::function<void()>> handlers = event.handlers_;
    for (const auto& handler : handlers) {
        if (destroyed()) return;
        handler();
    }
}

}  // namespace velmo::tracking

// TrackedImageTarget: the component on a scene object that follows one image target for an
// ImageTracker. Derived classes (the AR view's own targets) override start() and update()
// and call the two steps themselves:
//
//   startTracking()  the start step: reads the source (a picture file, compiled on the spot,
//                    or a target data file) and hands it to the tracker. The plain class runs
//                    it from start().
//   stepTracking()   the per-frame step: has the tracker process this frame if nobody did yet
//                    and raises targetFound / targetLost when the target's state changed. The
//                    plain class runs it from update().
//
// Source: `sourceKind` and `sourcePath`, plus, for a picture, `targetName` (empty: the
// object's name) and `physicalWidth` in metres. A data file carries its own name and width.
//
// Tracker: setTracker() attaches the target (after its start, at once; before it, at start),
// and detaches it from a previous tracker. A target whose object is destroyed leaves its
// tracker at once (onDestroy) and raises nothing more. A source that cannot be read or
// compiled does not stop the target from existing: it logs one line ("image target source
// failed: <path>: <why>") and is simply never found.
//
// Events: handlers without arguments, called in the order connected, on the main thread,
// inside stepTracking(). A handler may destroy this target's object; the remaining handlers
// of that event then do not run.
//
// Thread safety: main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/tracking/image_tracker.h"

namespace velmo::tracking {

enum class TargetSourceKind { pictureFile, targetDataFile };

// A list of handlers without arguments.
class TargetEvent {
public:
    void connect(std::function<void()> handler) { handlers_.push_back(std::move(handler)); }
    void clear() { handlers_.clear(); }
    size_t size() const { return handlers_.size(); }

private:
    friend class TrackedImageTarget;
    std::vector<std::function<void()>> handlers_;
};

class TrackedImageTarget : public CopyableComponent<TrackedImageTarget> {
public:
    TrackedImageTarget() = default;
    // A copy keeps the source settings and the tracker, not the attachment or the handlers.
    TrackedImageTarget(const TrackedImageTarget& other);

    TargetSourceKind sourceKind = TargetSourceKind::pictureFile;
    std::string sourcePath;
    std::string targetName;
    float physicalWidth = defaultPhysicalWidth;

    void setTracker(Ref<ImageTracker> tracker);
    const Ref<ImageTracker>& tracker() const { return tracker_; }

    TargetEvent targetFound;
    TargetEvent targetLost;

    bool isFound() const { return reportedFound_; }
    // Whether the source was handed to the tracker (false before start and for a bad source).
    bool attached() const { return id_ >= 0; }
    // The state the tracker keeps for this target; null when not attached.
    const TargetStatus* status() const;

    void start() override { startTracking(); }
    void update() override { stepTracking(); }
    void onDestroy() override { detach(); }
    void remapRefs(const RefRemapper& remapper) override { remapper.remap(tracker_); }

protected:
    void startTracking();
    void stepTracking();

private:
    void handSource();
    void detach();
    void raise(TargetEvent& event);

    Ref<ImageTracker> tracker_;
    TargetId id_ = -1;
    bool startedTracking_ = false;
    bool sourceFailed_ = false;
    bool reportedFound_ = false;
};

}  // namespace velmo::tracking

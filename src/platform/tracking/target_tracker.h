// TargetTracker: the tracking engine without the scene. Fed one grey frame at a time with
// its time stamp, it keeps, for every loaded target, whether it is found, its homography and
// its camera pose.
//
// Per frame:
//   1. Every target followed in the previous frame is tracked by pyramidal Lucas-Kanade
//      optical flow on its own points (corners picked inside the target when it was
//      recognised, each remembered in target coordinates), and its homography is estimated
//      again from them (RANSAC). The frame's pyramid is built once and shared by all
//      targets.
//      The homography is then confirmed on the target's own pixels (`confirmOnPicture`): it
//      is aligned on the target's detail picture (alignment.h). Where the flow has drifted
//      from it by more than `driftLimit`, the aligned homography takes over, points it does
//      not carry are dropped and the rest are anchored on it again. Flow alone cannot
//      tell a target from what lies around it: as a target leaves the frame its last points
//      slide onto the background and keep agreeing with each other there. A target whose
//      pixels do not confirm it (gone, covered or mostly out of view) is not followed any
//      more. A target without a detail picture (first file format) is followed on flow alone.
//      When fewer than half of `trackPoints` remain, fresh points are picked where the
//      homography puts the target.
//   2. A target whose flow keeps fewer than `minTrackInliers` agreeing points, or whose
//      pixels do not confirm it, is no longer followed; recognition (recognizer.h) looks for
//      the targets not followed whenever some target is not followed and fewer than
//      `maxTracked` are. A target recognised again has its points picked afresh.
//      With `recognitionOnWorker` (the default) recognition runs on a worker thread
//      (recognition_worker.h), one frame at a time: process() hands it a copy of the frame
//      when it is idle and, in a later process(), applies its result: the recognised
//      targets' points are picked in the frame that was recognised and followed by optical
//      flow from it into the current frame, so they count from the frame the result arrives
//      in, and their found events come in that frame, in order, on the calling thread. A
//      result for a target removed since (or found meanwhile) is dropped. Without it
//      recognition runs inside process(), on the frame it is given (tests that count frames
//      and benchmarks use this).
//   3. A target is *found* from the frame it is first recognised; it stays found while it is
//      followed, and through gaps shorter than `gracePeriod` seconds (motion blur, a hand
//      passing over it). When it has not been seen for longer it is *lost*.
//
// Time is whatever the caller passes to process() (the scene's game time, or a test's
// manual clock): nothing here reads a clock, so the grace period is tested by stepping.
//
// Thread safety: one thread (the worker's thread is internal). Destroying the tracker stops
// the worker, which takes at most one step of a recognition. Failures: a frame that is empty
// or not grey is ignored.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/tracking/alignment.h"
#include "platform/tracking/geometry.h"
#include "platform/tracking/recognition_worker.h"
#include "platform/tracking/recognizer.h"

namespace velmo::tracking {

struct TrackerSettings {
    RecognizerSettings recognition;
    int maxTracked = 4;            // targets followed at once
    int trackPoints = 80;          // points picked inside a recognised target
    int minTrackInliers = 10;      // below this, the target is recognised again
    double trackReprojection = 3.0;// pixels, RANSAC threshold of the frame-to-frame homography
    double gracePeriod = 0.5;      // seconds a found target may go unseen before it is lost
    double silentCameraLimit = 2.0;// seconds without any camera frame before found targets are lost
    int flowWindow = 21;           // Lucas-Kanade window, pixels
    int flowLevels = 3;            // pyramid levels of the flow
    bool recognitionOnWorker = true;  // false: recognition runs inside process(), in the frame it looks at
    bool confirmOnPicture = true;  // each tracked frame is aligned on the target's detail picture (step 1)
    AlignmentSettings confirmation{.rounds = 1};  // the flow starts it close: one round is enough
    double driftLimit = 1.0;       // pixels (mean corner distance) the flow's homography may stray from the aligned one
};

struct TargetStatus {
    bool found = false;            // between found and lost
    bool seen = false;             // recognised or tracked in the last frame
    cv::Matx33d homography = cv::Matx33d::eye();  // last one seen
    std::optional<Pose> pose;      // last one seen (absent without intrinsics)
    int inliers = 0;
    double lastSeen = 0.0;
    uint64_t foundCount = 0;       // how many times it was found (each found adds one)
    uint64_t lostCount = 0;
};

class TargetTracker {
public:
    explicit TargetTracker(TrackerSettings settings = {});

    ~TargetTracker();

    TargetId addTarget(std::shared_ptr<const ImageTarget> target);
    // Leaves at once: the target's status is gone and it is never found again.
    void removeTarget(TargetId id);
    size_t targetCount() const { return targets_.size(); }
    // Every loaded target, in the order added.
    std::vector<TargetId> targetIds() const;
    const TargetStatus* status(TargetId id) const;
    const ImageTarget* target(TargetId id) const;

    // Intrinsics for the pose; without them poses come from a 63-degree camera of the
    // frame's size.
    void setIntrinsics(std::optional<CameraIntrinsics> intrinsics) { intrinsics_ = intrinsics; }

    void process(const cv::Mat& grey, double time);
    // Forgets every followed target's flow state (for a jump in the frame source); found
    // targets stay found until the grace period runs out.
    void resetFlow();
    // Called at `time` when the source delivered no frame: a found target last seen more than
    // `silentCameraLimit` (or `gracePeriod`, if longer) before is lost, even one seen in the last
    // frame (the camera stopped, or its source ended). The limit is longer than the grace
    // period so that a camera that stalls for a moment under load does not drop what it shows.
    void expire(double time);

    const TrackerSettings& settings() const { return settings_; }
    int trackedCount() const;
    // Whether the last process() ran recognition or handed its frame to the worker (for
    // tests and benchmarks).
    bool recognisedLastFrame() const { return recognisedLastFrame_; }
    // The worker's hooks (recognition_worker.h); set them before the first addTarget().
    void setRecognitionHooks(RecognitionHooks hooks) { hooks_ = std::move(hooks); }
    // Waits until the worker's recognition in progress, if any, has finished, so that the
    // next process() applies its result: a driver on a manual clock (velmo-preview's
    // scripts) calls it before each frame and sees the same frames on every machine. Blocks
    // the caller for up to one recognition; nothing to wait for without a worker.
    void finishRecognition();
    // Recognitions the worker started (0 without a worker).
    uint64_t workerRecognitions() const;

private:
    struct Followed {
        std::vector<cv::Point2f> targetPoints;
        std::vector<cv::Point2f> framePoints;
        bool active = false;
    };
    struct Entry {
        std::shared_ptr<const ImageTarget> target;
        TargetStatus status;
        Followed follow;
        std::unique_ptr<AlignmentTemplate> alignment;  // made the first time the target is followed
    };
    // The frame the worker is recognising, kept to carry its result forward.
    struct Pending {
        uint64_t serial = 0;
        cv::Mat grey;
        std::vector<cv::Mat> pyramid;
    };
    bool trackOne(Entry& entry, const std::vector<cv::Mat>& from, const std::vector<cv::Mat>& to, cv::Size size);
    bool follow(Entry& entry, const std::vector<cv::Mat>& from, const std::vector<cv::Mat>& to, const cv::Mat& grey);
    bool confirmOnPicture(Entry& entry, const cv::Mat& grey);
    void seedPoints(Entry& entry, const Detection& detection, const cv::Mat& grey);
    void updatePose(Entry& entry, cv::Size frameSize);
    void applyWorkerResult(const std::vector<cv::Mat>& pyramid, const cv::Mat& grey);

    TrackerSettings settings_;
    Recognizer recognizer_;  // recognition inside process() only
    std::unique_ptr<RecognitionWorker> worker_;
    RecognitionHooks hooks_;
    std::optional<Pending> pending_;
    TargetId nextId_ = 1;
    std::unordered_map<TargetId, Entry> targets_;
    std::optional<CameraIntrinsics> intrinsics_;
    std::vector<cv::Mat> previousPyramid_;
    cv::Size previousSize_;
    bool recognisedLastFrame_ = false;
};

}  // namespace velmo::tracking

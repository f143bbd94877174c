// Recognizer: finds loaded targets in one camera frame, each with its homography.
//
// Pipeline: features of the frame (features.h: FAST corners at the frame's own size and at
// half of it, the half-size ones first: when they find a target, the full-size frame is not
// looked at, and another, smaller target in view is found by the next frame's recognition,
// which leaves the first one out as followed) are matched against every loaded target at once through one vocabulary-tree
// index over all targets' descriptors (binary_index.h), so the cost of a frame grows slowly
// with the number of targets. A match passes a ratio test against the nearest descriptor of
// the same target and compile view at another spot (targets are described at several scales
// and tilts, so a near neighbour is often the same spot at another size, which is no
// ambiguity; nor is a similar spot of another target). Each target's matches vote for a pose
// (pose_votes.h); the targets whose densest pose cluster is largest are verified with a
// robust homography (USAC MAGSAC) and kept when enough matches agree with it, the homography
// is plausible for a flat picture (geometry.h) and the target's pixels, aligned through it
// (alignment.h), confirm and refine it. A target without a detail picture (an old target data
// file) is refined by guided matching instead: every target keypoint is looked for near
// where the homography puts it.
//
// Targets are added and removed at any time; the index is rebuilt on the next recognise()
// (about 20 ms a target). A recognition can be stopped from another thread through `stop`:
// it then returns nothing at its next step (while rebuilding the index, after the features,
// after the search, before each verification).
// Thread safety: one thread (the tracker's recognition thread); `stop` from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/tracking/alignment.h"
#include "platform/tracking/binary_index.h"
#include "platform/tracking/features.h"
#include "platform/tracking/image_target.h"

namespace velmo::tracking {

using TargetId = int;

struct RecognizerSettings {
    FeatureSettings features = frameFeatures();
    float ratio = 0.8f;           // best / second-best distance that still counts as distinct
    int maxDistance = 72;         // Hamming bits (of 256) beyond which a match is ignored
    int minMatches = 12;          // votes a target needs before its pose votes are counted
    int minInliers = 15;          // matches that must agree on the pose and the homography
    double ransacThreshold = 5.0; // pixels in the frame
    int robustIterations = 1000;  // of USAC MAGSAC (plain RANSAC measured slower: it runs every
                                  // iteration on a wrong candidate and is less accurate)
    int maxVerified = 4;          // targets verified per frame, largest pose cluster first
    BinaryIndexSettings index;
    bool align = true;            // refine each detection on the pixels (alignment.h)
    AlignmentSettings alignment;
};

struct Detection {
    TargetId target = -1;
    cv::Matx33d homography;               // target pixels -> frame pixels
    std::vector<cv::Point2f> targetPoints; // inliers, target pixels
    std::vector<cv::Point2f> framePoints;  // the same inliers in the frame
    int inliers() const { return static_cast<int>(framePoints.size()); }
};

class Recognizer {
public:
    explicit Recognizer(RecognizerSettings settings = {});

    TargetId addTarget(std::shared_ptr<const ImageTarget> target);
    // With an id chosen by the caller (one not in use, > 0), for a recognizer that mirrors
    // another's target set.
    void addTarget(TargetId id, std::shared_ptr<const ImageTarget> target);
    void removeTarget(TargetId id);
    size_t targetCount() const { return targets_.size(); }
    const ImageTarget* target(TargetId id) const;

    // Recognises targets in a grey frame. `skip(id)` true leaves a target out (it is
    // tracked already). Detections come sorted by inlier count, best first.
    std::vector<Detection> recognise(const cv::Mat& grey, const std::function<bool(TargetId)>& skip = {},
                                     const std::atomic<bool>* stop = nullptr);
    // The matching and verification steps on features already extracted from a frame of
    // `frameSize`; `grey`, when given, is that frame, for the final alignment.
    std::vector<Detection> recogniseFeatures(const Features& features, cv::Size frameSize,
                                             const std::function<bool(TargetId)>& skip, const cv::Mat& grey = cv::Mat(),
                                             const std::atomic<bool>* stop = nullptr);
    const RecognizerSettings& settings() const { return settings_; }

private:
    bool rebuild(const std::atomic<bool>* stop);
    void refine(Detection& detection, const ImageTarget& target, const Features& features, cv::Size frameSize) const;

    struct Entry {
        std::shared_ptr<const ImageTarget> target;
        float sameSpot = 8.f;  // picture pixels within which two keypoints are one spot
        AlignmentTemplate alignment;
    };
    RecognizerSettings settings_;
    FeatureExtractor extractor_;
    std::unordered_map<TargetId, Entry> targets_;
    TargetId nextId_ = 1;
    bool dirty_ = true;
    // The index's rows: which target and keypoint each descriptor row is.
    std::vector<TargetId> rowTarget_;
    std::vector<int> rowKeypoint_;
    BinaryIndex index_;
};

}  // namespace velmo::tracking

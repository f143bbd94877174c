/*
 * Turns a stream of grey frames into a found/lost state, homography and pose per target. In
 * process(), followed targets are carried forward by optical flow and checked on their pixels,
 * then a finished worker result is merged in, then recognition starts for what is still missing,
 * and a last loop turns the per-frame `seen` flag into found and lost events and poses. That order
 * matters, because the later steps read the `active` and `seen` flags set by the earlier ones.
 * Point lists in `Followed` run in parallel: index i in target coordinates and in the last frame
 * is the same physical point.
 */
#include "platform/tracking/target_tracker.h"

#include <algorithm>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace velmo::tracking {

TargetTracker::TargetTracker(TrackerSettings settings) : settings_(settings), recognizer_(settings.recognition) {}

TargetTracker::~TargetTracker() = default;

TargetId TargetTracker::addTarget(std::shared_ptr<const ImageTarget> target) {
    const TargetId id = nextId_++;
    if (settings_.recognitionOnWorker) {
        // The worker is made with the first target, so the hooks are read at that moment and later
        // changes to them do not reach it.
        if (!worker_) worker_ = std::make_unique<RecognitionWorker>(settings_.recognition, hooks_);
        worker_->addTarget(id, target);
    } else {
        recognizer_.addTarget(id, target);
    }
    Entry entry;
    // The move has to come after the recogniser or worker was given the pointer, since it leaves
    // `target` empty.
    entry.target = std::move(target);
    targets_.emplace(id, std::move(entry));
    return id;
}

void TargetTracker::removeTarget(TargetId id) {
    // An unknown or already removed id ends here, so the recogniser or worker is not asked to drop
    // something the map does not hold.
    if (targets_.erase(id) == 0) return;
    if (worker_) {
        worker_->removeTarget(id);
    } else {
        recognizer_.removeTarget(id);
    }
}

const ImageTarget* TargetTracker::target(TargetId id) const {
    const auto it = targets_.find(id);
    return it == targets_.end() ? nullptr : it->second.target.get();
}

uint64_t TargetTracker::workerRecognitions() const { return worker_ ? worker_->started() : 0; }

void TargetTracker::finishRecognition() {
    if (worker_) worker_->waitUntilIdle();
}

// Null for an unknown id. The pointer refers into the map entry: adding other targets leaves it
// valid, removing this one does not.
const TargetStatus* TargetTracker::status(TargetId id) const {
    const auto it = targets_.find(id);
    return it == targets_.end() ? nullptr : &it->second.status;
}

int TargetTracker::trackedCount() const {
    int n = 0;
    for (const auto& [id, entry] : targets_) n += entry.follow.active ? 1 : 0;
    return n;
}

std::vector<TargetId> TargetTracker::targetIds() const {
    std::vector<TargetId> ids;
    for (const auto& [id, entry] : targets_) ids.push_back(id);
    // The map has no useful order, but ids count upwards from 1, so sorting by id gives the order
    // of adding.
    std::sort(ids.begin(), ids.end());
    return ids;
}

void TargetTracker::expire(double time) {
    // Seen in the last frame or not: without frames for that long the camera has stopped (a
    // camera slower than the caller's frames leaves gaps far shorter).
    const double limit = std::max(settings_.gracePeriod, settings_.silentCameraLimit);
    for (auto& [id, entry] : targets_) {
        TargetStatus& s = entry.status;
        // With the defaults the limit is max(0.5, 2.0) = 2 s: a target last seen at 10.0 is still
        // found at 12.0 and lost at 12.1. Clearing `found` keeps repeated calls from counting the
        // same loss twice. The flow state is left alone, so a target that can still be followed in
        // the next frame is counted as found anew.
        if (s.found && time - s.lastSeen > limit) {
            s.found = false;
            s.seen = false;
            ++s.lostCount;
        }
    }
}

void TargetTracker::resetFlow() {
    for (auto& [id, entry] : targets_) entry.follow = Followed{};
    // An empty previous pyramid makes the next process() treat its frame as not continuous, so no
    // flow is run across the jump.
    previousPyramid_.clear();
    pending_.reset();  // its frame is no longer a neighbour of the next one
}

// Moves the points from one frame to the next and fits the homography from target coordinates
// straight to the new frame, not from frame to frame, so it needs no chaining. The point lists
// shrink to the RANSAC inliers, and lost points come back only through seedPoints(). After a false
// return the lists may already be cut down, so callers reset the flow state.
bool TargetTracker::trackOne(Entry& entry, const std::vector<cv::Mat>& from, const std::vector<cv::Mat>& to, cv::Size size) {
    Followed& f = entry.follow;
    if (f.framePoints.size() < static_cast<size_t>(settings_.minTrackInliers)) return false;
    std::vector<cv::Point2f> next;
    std::vector<uchar> ok;
    std::vector<float> error;
    const cv::Size window(settings_.flowWindow, settings_.flowWindow);
    cv::calcOpticalFlowPyrLK(from, to, f.framePoints, next, ok, error, window, settings_.flowLevels,
                             cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03));
    std::vector<cv::Point2f> targetPoints, framePoints;
    const cv::Rect frame(0, 0, size.width, size.height);
    for (size_t i = 0; i < next.size(); ++i) {
        // The rectangle excludes its right and bottom edges: in a frame 640 wide, x = 639.6 rounds
        // to 640 and the point is dropped. Both lists are filled together to keep the indices
        // matched.
        if (ok[i] && frame.contains(cv::Point(cvRound(next[i].x), cvRound(next[i].y)))) {
            targetPoints.push_back(f.targetPoints[i]);
            framePoints.push_back(next[i]);
        }
    }
    if (framePoints.size() < static_cast<size_t>(settings_.minTrackInliers)) return false;
    std::vector<uchar> mask;
    const cv::Mat h = cv::findHomography(targetPoints, framePoints, cv::RANSAC, settings_.trackReprojection, mask, 500, 0.995);
    if (h.empty()) return false;
    f.targetPoints.clear();
    f.framePoints.clear();
    for (size_t i = 0; i < mask.size(); ++i) {
        if (mask[i]) {
            f.targetPoints.push_back(targetPoints[i]);
            f.framePoints.push_back(framePoints[i]);
        }
    }
    if (f.framePoints.size() < static_cast<size_t>(settings_.minTrackInliers)) return false;
    entry.status.homography = cv::Matx33d(h);
    entry.status.inliers = static_cast<int>(f.framePoints.size());
    return true;
}

// trackOne() writes the homography that the plausibility test and the alignment then read, so the
// short-circuit order is needed. On false the entry must not be followed further; both callers
// clear its flow state.
bool TargetTracker::follow(Entry& entry, const std::vector<cv::Mat>& from, const std::vector<cv::Mat>& to, const cv::Mat& grey) {
    const ImageTarget& target = *entry.target;
    const cv::Size targetSize(target.width, target.height);
    if (!trackOne(entry, from, to, grey.size()) || !plausibleHomography(entry.status.homography, targetSize, grey.size())) return false;
    return !settings_.confirmOnPicture || confirmOnPicture(entry, grey);
}

bool TargetTracker::confirmOnPicture(Entry& entry, const cv::Mat& grey) {
    const AlignmentSettings& alignment = settings_.confirmation;
    const ImageTarget& target = *entry.target;
    const cv::Size targetSize(target.width, target.height);
    // Built once per target and kept, since the target's picture is constant and the template does
    // not depend on the frame.
    if (!entry.alignment) entry.alignment = std::make_unique<AlignmentTemplate>(makeAlignmentTemplate(target, alignment));
    if (entry.alignment->levels.empty()) return true;  // no detail picture (first file format): the flow's word stands
    const std::optional<cv::Matx33d> aligned = alignHomography(grey, *entry.alignment, entry.status.homography, alignment);
    if (!aligned || !plausibleHomography(*aligned, targetSize, grey.size())) return false;
    // While the flow's homography stays this close to the pixels' it stands (it is the
    // steadier of the two on a still target); beyond, the aligned one takes over.
    if (meanCornerError(mapCorners(*aligned, targetSize), mapCorners(entry.status.homography, targetSize)) <= settings_.driftLimit) {
        return true;
    }
    entry.status.homography = *aligned;
    // Points the aligned homography does not carry (slipped onto the background, or picked
    // through a homography that had drifted) are dropped; the rest are anchored on it again,
    // so that the flow's small errors do not add up.
    Followed& f = entry.follow;
    const cv::Matx33d inverse = aligned->inv();
    size_t kept = 0;
    for (size_t i = 0; i < f.framePoints.size(); ++i) {
        const std::optional<cv::Point2f> predicted = mapPoint(*aligned, f.targetPoints[i]);
        const std::optional<cv::Point2f> onTarget = mapPoint(inverse, f.framePoints[i]);
        // With the default threshold of 3 pixels, a point lying 2 pixels from where the aligned
        // homography puts it is kept and one at 3.5 is dropped.
        if (!predicted || !onTarget || cv::norm(*predicted - f.framePoints[i]) > settings_.trackReprojection) continue;
        f.framePoints[kept] = f.framePoints[i];
        // The frame position is the measured one, so the target coordinate is what gets rewritten:
        // afterwards the aligned homography maps it back onto the frame point. Writing in place
        // works because `kept` never passes i.
        f.targetPoints[kept] = *onTarget;
        ++kept;
    }
    f.framePoints.resize(kept);
    f.targetPoints.resize(kept);
    // This may be fewer than `minTrackInliers`. process() then picks fresh points in the same
    // frame, as it does below half of `trackPoints`.
    entry.status.inliers = static_cast<int>(kept);
    return true;
}

// Replaces the flow state with new corners inside the quad that the detection's homography draws
// in `grey`, which must be the frame that homography belongs to. The entry's status is not
// touched. The target becomes active even if few points are found; trackOne() then refuses it for
// lack of points.
void TargetTracker::seedPoints(Entry& entry, const Detection& detection, const cv::Mat& grey) {
    const ImageTarget& target = *entry.target;
    Followed& f = entry.follow;
    f = Followed{};
    f.active = true;
    const std::array<cv::Point2f, 4> quad = mapCorners(detection.homography, cv::Size(target.width, target.height));
    std::vector<cv::Point> polygon;
    for (const cv::Point2f& p : quad) polygon.emplace_back(cvRound(p.x), cvRound(p.y));
    const cv::Rect frame(0, 0, grey.cols, grey.rows);
    const cv::Rect box = cv::boundingRect(polygon) & frame;
    cv::Matx33d inverse;
    cv::invert(detection.homography, inverse);
    // A target outside the frame, or showing as a mere sliver, has too small a box to search for
    // corners and goes straight to the fallback below.
    if (box.area() > 64) {
        cv::Mat mask = cv::Mat::zeros(box.size(), CV_8U);
        std::vector<cv::Point> local;
        // Corners of the quad may lie outside the clipped box and get negative or oversized
        // coordinates here; fillConvexPoly clips them to the mask.
        for (const cv::Point& p : polygon) local.emplace_back(p.x - box.x, p.y - box.y);
        cv::fillConvexPoly(mask, local, cv::Scalar(255));
        // Keep corners away from the target's edges, where the background moves differently.
        cv::erode(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(9, 9)));
        std::vector<cv::Point2f> corners;
        cv::goodFeaturesToTrack(grey(box), corners, settings_.trackPoints, 0.01, 6, mask, 5);
        for (const cv::Point2f& c : corners) {
            // Corners are found relative to the box: one at x = 12 in a box starting at x = 100 is
            // at 112 in the frame.
            const cv::Point2f framePoint(c.x + static_cast<float>(box.x), c.y + static_cast<float>(box.y));
            const std::optional<cv::Point2f> onTarget = mapPoint(inverse, framePoint);
            if (!onTarget) continue;
            f.framePoints.push_back(framePoint);
            f.targetPoints.push_back(*onTarget);
        }
    }
    // Twice the minimum, 20 points by default, leaves room for losses before the flow gives up.
    if (f.framePoints.size() < static_cast<size_t>(2 * settings_.minTrackInliers)) {
        // A picture with little corner texture: follow the recognition's own inliers.
        f.framePoints.insert(f.framePoints.end(), detection.framePoints.begin(), detection.framePoints.end());
        f.targetPoints.insert(f.targetPoints.end(), detection.targetPoints.begin(), detection.targetPoints.end());
    }
}

void TargetTracker::updatePose(Entry& entry, cv::Size frameSize) {
    const ImageTarget& target = *entry.target;
    const CameraIntrinsics k = intrinsics_ ? *intrinsics_ : CameraIntrinsics::forFrame(frameSize);
    entry.status.pose = poseFromHomography(entry.status.homography, cv::Size(target.width, target.height), target.physicalWidth, k);
}

void TargetTracker::applyWorkerResult(const std::vector<cv::Mat>& pyramid, const cv::Mat& grey) {
    std::optional<RecognitionWorker::Result> result = worker_->take();
    // The serial ties the result to the kept frame. After resetFlow() nothing is pending, so a
    // result still on its way is taken and dropped here.
    if (!result || !pending_ || result->serial != pending_->serial) return;
    int followed = trackedCount();
    for (const Detection& d : result->detections) {
        if (followed >= settings_.maxTracked) break;
        const auto it = targets_.find(d.target);
        if (it == targets_.end() || it->second.follow.active) continue;  // removed, or found meanwhile
        Entry& entry = it->second;
        // Points picked in the recognised frame, followed into this one.
        seedPoints(entry, d, pending_->grey);
        // Flow needs both frames to be the same size. If the target cannot be carried into the
        // current frame it goes back to inactive, takes no slot, and can be searched for again in
        // this same process() call.
        if (pending_->grey.size() != grey.size() || !follow(entry, pending_->pyramid, pyramid, grey)) {
            entry.follow = Followed{};
            continue;
        }
        entry.status.seen = true;
        ++followed;
    }
    pending_.reset();
}

void TargetTracker::process(const cv::Mat& grey, double time) {
    recognisedLastFrame_ = false;
    // A rejected frame leaves the previous pyramid, the `seen` flags and the found states as they
    // were; even the grace period is not checked.
    if (grey.empty() || grey.type() != CV_8UC1) return;
    std::vector<cv::Mat> pyramid;
    // Built with the window and level count that trackOne() passes to the flow, because the
    // pyramid's border must be wide enough for that window.
    cv::buildOpticalFlowPyramid(grey, pyramid, cv::Size(settings_.flowWindow, settings_.flowWindow), settings_.flowLevels);
    // False for the first frame, after resetFlow() and when the frame size changes; targets being
    // followed are then let go and have to be recognised again.
    const bool continuous = !previousPyramid_.empty() && previousSize_ == grey.size();

    for (auto& [id, entry] : targets_) {
        entry.status.seen = false;
        if (!entry.follow.active) continue;
        if (continuous && follow(entry, previousPyramid_, pyramid, grey)) {
            entry.status.seen = true;
            if (static_cast<int>(entry.follow.framePoints.size()) < settings_.trackPoints / 2) {
                // Points drift away, leave the frame or get covered: pick fresh ones where the
                // target is now, so a long stretch of tracking does not wear down to nothing.
                Detection current;
                current.target = id;
                current.homography = entry.status.homography;
                // Copied, because seedPoints() clears the entry's own lists before it may need
                // these as its fallback.
                current.targetPoints = entry.follow.targetPoints;
                current.framePoints = entry.follow.framePoints;
                seedPoints(entry, current, grey);
            }
        } else {
            entry.follow = Followed{};
        }
    }
    // Runs after the loop above, which would otherwise clear `seen` again, and before the count
    // below, so that targets gained here use up slots and are skipped by the next recognition.
    if (worker_) applyWorkerResult(pyramid, grey);

    int followed = trackedCount();
    const bool someoneMissing = std::any_of(targets_.begin(), targets_.end(), [](const auto& e) { return !e.second.follow.active; });
    if (someoneMissing && followed < settings_.maxTracked) {
        if (worker_) {
            // While the worker is busy the frame is not queued; a later frame is offered instead.
            if (!worker_->busy()) {
                std::vector<TargetId> skip;
                for (const auto& [id, entry] : targets_) {
                    if (entry.follow.active) skip.push_back(id);
                }
                cv::Mat copy = grey.clone();  // the caller may reuse its buffer
                if (const std::optional<uint64_t> serial = worker_->submit(copy, std::move(skip))) {
                    // Copying the pyramid copies matrix headers that share pixels. It stays intact
                    // because each process() builds a new one.
                    pending_ = Pending{*serial, copy, pyramid};
                    recognisedLastFrame_ = true;
                }
            }
        } else {
            recognisedLastFrame_ = true;
            std::vector<Detection> detections =
                recognizer_.recognise(grey, [&](TargetId id) { return targets_.at(id).follow.active; });
            for (const Detection& d : detections) {
                if (followed >= settings_.maxTracked) break;
                Entry& entry = targets_.at(d.target);
                entry.status.homography = d.homography;
                entry.status.inliers = d.inliers();
                entry.status.seen = true;
                seedPoints(entry, d, grey);
                ++followed;
            }
        }
    }

    for (auto& [id, entry] : targets_) {
        TargetStatus& s = entry.status;
        if (s.seen) {
            s.lastSeen = time;
            updatePose(entry, grey.size());
            // Only the change from not found to found counts, so a target seen again within the
            // grace period adds nothing. With 0.5 s, one last seen at 10.0 is still found at 10.5
            // and lost at 10.6.
            if (!s.found) {
                s.found = true;
                ++s.foundCount;
            }
        } else if (s.found && time - s.lastSeen > settings_.gracePeriod) {
            s.found = false;
            ++s.lostCount;
        }
    }
    // Moved last, since the steps above still read the pyramid; the size is stored with it for the
    // next continuity test.
    previousPyramid_ = std::move(pyramid);
    previousSize_ = grey.size();
}

}  // namespace velmo::tracking

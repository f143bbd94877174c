/*
 * Finds which stored pictures appear in a grey frame and the homography that maps each into it.
 * recognise() extracts features level by level and hands them to recogniseFeatures(), which looks
 * them up in one index over all targets' descriptors, lets the matches vote on a pose per target,
 * fits a homography to the winning cluster, then settles it by pixel alignment or tightens it in
 * refine(). Adding or removing a target marks the index dirty, and the next recognition rebuilds
 * it before searching; rowTarget_ and rowKeypoint_ lead from an index row back to its keypoint.
 */
#include "platform/tracking/recognizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/tracking/geometry.h"
#include "platform/tracking/pose_votes.h"

namespace velmo::tracking {
namespace {

constexpr int neighbourCount = 4;  // nearest descriptors looked at per frame keypoint

}  // namespace

Recognizer::Recognizer(RecognizerSettings settings) : settings_(settings), extractor_(settings.features) {}

TargetId Recognizer::addTarget(std::shared_ptr<const ImageTarget> target) {
    const TargetId id = nextId_;
    addTarget(id, std::move(target));
    return id;
}

// An id given by the caller also moves nextId_ past it, so ids handed out later do not collide. An
// id already present has its entry replaced.
void Recognizer::addTarget(TargetId id, std::shared_ptr<const ImageTarget> target) {
    nextId_ = std::max(nextId_, id + 1);
    Entry entry;
    // Two keypoints closer than this count as one spot in the ratio test: 15 pixels for a long
    // side of 1000, and 8 for sides up to 533.
    entry.sameSpot = std::max(8.f, 0.015f * static_cast<float>(std::max(target->width, target->height)));
    if (settings_.align) entry.alignment = makeAlignmentTemplate(*target, settings_.alignment);
    entry.target = std::move(target);
    targets_[id] = std::move(entry);
    dirty_ = true;
}

void Recognizer::removeTarget(TargetId id) {
    if (targets_.erase(id) > 0) dirty_ = true;
}

const ImageTarget* Recognizer::target(TargetId id) const {
    const auto it = targets_.find(id);
    return it == targets_.end() ? nullptr : it->second.target.get();
}

// Stacks all descriptors into one matrix and records, for each row, its target and keypoint
// number; the two lists must be filled in the order the rows are stacked. Returns false when the
// build does not complete, and dirty_ then stays set so that the next recognition starts the build
// over.
bool Recognizer::rebuild(const std::atomic<bool>* stop) {
    dirty_ = false;
    rowTarget_.clear();
    rowKeypoint_.clear();
    std::vector<cv::Mat> rows;
    // A stable order (by id) so results do not depend on the hash map's layout.
    std::vector<TargetId> ids;
    for (const auto& [id, entry] : targets_) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (TargetId id : ids) {
        const ImageTarget& t = *targets_.at(id).target;
        if (t.descriptors.empty()) continue;
        rows.push_back(t.descriptors);
        for (int k = 0; k < t.descriptors.rows; ++k) {
            rowTarget_.push_back(id);
            rowKeypoint_.push_back(k);
        }
    }
    cv::Mat all;
    if (!rows.empty()) cv::vconcat(rows, all);
    dirty_ = !index_.build(all, settings_.index, stop);
    return !dirty_;
}

// Replaces d only by a plausible homography with more inliers; on every other way out d is left as
// it came. The frame keypoints are sorted into 8 pixel cells first, so each target keypoint is
// compared with a few neighbours rather than the whole frame.
void Recognizer::refine(Detection& d, const ImageTarget& t, const Features& features, cv::Size frameSize) const {
    // Guided matching: with the homography known, every target keypoint has a place in the
    // frame; the frame keypoint nearest that place with a close enough descriptor is a match,
    // no ratio test needed. Many more matches than the first pass, so a tighter fit.
    constexpr float cell = 8.f, reach = 6.f;
    const int cols = static_cast<int>(std::ceil(static_cast<float>(frameSize.width) / cell));
    const int rows = static_cast<int>(std::ceil(static_cast<float>(frameSize.height) / cell));
    std::vector<std::vector<int>> grid(static_cast<size_t>(cols * rows));
    for (size_t i = 0; i < features.keypoints.size(); ++i) {
        const cv::Point2f p = features.keypoints[i].pt;
        const int cx = std::clamp(static_cast<int>(p.x / cell), 0, cols - 1), cy = std::clamp(static_cast<int>(p.y / cell), 0, rows - 1);
        grid[static_cast<size_t>(cy * cols + cx)].push_back(static_cast<int>(i));
    }
    // 257 is one above the greatest distance between two 32-byte descriptors, 256 bits, so the
    // first candidate is taken whatever its distance.
    std::vector<int> bestForFrame(features.keypoints.size(), -1), bestDistance(features.keypoints.size(), 257);
    for (int k = 0; k < t.descriptors.rows; ++k) {
        const std::optional<cv::Point2f> at = mapPoint(d.homography, t.keypoints[static_cast<size_t>(k)].pt);
        if (!at || at->x < 0 || at->y < 0 || at->x >= static_cast<float>(frameSize.width) || at->y >= static_cast<float>(frameSize.height)) continue;
        // All cells that the reach touches: for x = 20 the span 14 to 26 gives cells 1 to 3.
        const int x0 = std::max(0, static_cast<int>((at->x - reach) / cell)), x1 = std::min(cols - 1, static_cast<int>((at->x + reach) / cell));
        const int y0 = std::max(0, static_cast<int>((at->y - reach) / cell)), y1 = std::min(rows - 1, static_cast<int>((at->y + reach) / cell));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                for (int f : grid[static_cast<size_t>(y * cols + x)]) {
                    const cv::Point2f p = features.keypoints[static_cast<size_t>(f)].pt;
                    if (std::abs(p.x - at->x) > reach || std::abs(p.y - at->y) > reach) continue;
                    BinaryIndex::Descriptor a, b;
                    std::memcpy(a.data(), features.descriptors.ptr<uint8_t>(f), 32);
                    std::memcpy(b.data(), t.descriptors.ptr<uint8_t>(k), 32);
                    const int dist = BinaryIndex::distance(a, b);
                    // Each frame keypoint keeps its closest target keypoint, the earlier one on a
                    // tie, so it enters the fit at most once. A target keypoint may still be kept
                    // by several frame keypoints.
                    if (dist < bestDistance[static_cast<size_t>(f)]) {
                        bestDistance[static_cast<size_t>(f)] = dist;
                        bestForFrame[static_cast<size_t>(f)] = k;
                    }
                }
            }
        }
    }
    std::vector<cv::Point2f> targetPoints, framePoints;
    for (size_t f = 0; f < bestForFrame.size(); ++f) {
        if (bestForFrame[f] >= 0 && bestDistance[f] <= settings_.maxDistance) {
            targetPoints.push_back(t.keypoints[static_cast<size_t>(bestForFrame[f])].pt);
            framePoints.push_back(features.keypoints[f].pt);
        }
    }
    // With no more pairs than d already has inliers, the fit could not win the comparison at the
    // end.
    if (framePoints.size() <= d.framePoints.size()) return;
    std::vector<uchar> mask;
    cv::Mat h;
    try {
        h = cv::findHomography(targetPoints, framePoints, cv::RANSAC, 3.0, mask, 200, 0.995);
    } catch (const cv::Exception&) {
        return;
    }
    if (h.empty()) return;
    Detection refined;
    refined.target = d.target;
    refined.homography = cv::Matx33d(h);
    for (size_t i = 0; i < mask.size(); ++i) {
        if (mask[i]) {
            refined.targetPoints.push_back(targetPoints[i]);
            refined.framePoints.push_back(framePoints[i]);
        }
    }
    if (refined.inliers() > d.inliers() && plausibleHomography(refined.homography, cv::Size(t.width, t.height), frameSize)) {
        d = std::move(refined);
    }
}

// With 3 levels a 640 by 480 frame is searched at 160 by 120 first, then 320 by 240, then full
// size. Features add up across levels, so a finer pass also matches what the coarser ones
// extracted. An empty result means that nothing was found or that stop was set.
std::vector<Detection> Recognizer::recognise(const cv::Mat& grey, const std::function<bool(TargetId)>& skip, const std::atomic<bool>* stop) {
    // Coarse to fine: the smallest level first, which finds a target that is not small at a
    // fraction of the cost, then each finer level's features added to what is there while
    // nothing has been found.
    std::vector<cv::Mat> pyramid{grey};
    for (int l = 1; l < settings_.features.levels; ++l) {
        cv::Mat half;
        cv::pyrDown(pyramid.back(), half);
        pyramid.push_back(half);
    }
    Features features;
    std::vector<Detection> found;
    for (int l = static_cast<int>(pyramid.size()) - 1; l >= 0 && found.empty(); --l) {
        append(features, extractor_.extractLevel(pyramid[static_cast<size_t>(l)], l, extractor_.levelBudget(l)));
        if (stop && stop->load(std::memory_order_relaxed)) return {};
        // The full frame size goes with features of whatever level, since homographies are fitted
        // and judged in full-frame pixels.
        found = recogniseFeatures(features, grey.size(), skip, grey, stop);
    }
    return found;
}

std::vector<Detection> Recognizer::recogniseFeatures(const Features& features, cv::Size frameSize,
                                                     const std::function<bool(TargetId)>& skip, const cv::Mat& grey,
                                                     const std::atomic<bool>* stop) {
    auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    if (dirty_ && !rebuild(stop)) return {};
    std::vector<Detection> detections;
    if (index_.size() == 0 || features.descriptors.rows < settings_.minMatches || stopped()) return detections;

    std::vector<Neighbour> neighbours;
    index_.search(features.descriptors, neighbourCount, neighbours);
    if (stopped()) return detections;

    std::unordered_map<TargetId, std::vector<PoseVote>> votes;
    for (int q = 0; q < features.descriptors.rows; ++q) {
        // The neighbours lie in one flat array, neighbourCount per query, and the code relies on
        // nearest first; query 3 starts at entry 12.
        const Neighbour* found = neighbours.data() + static_cast<size_t>(q) * neighbourCount;
        const int row = found[0].row;
        if (row < 0 || row >= static_cast<int>(rowTarget_.size()) || found[0].distance > settings_.maxDistance) continue;
        const TargetId target = rowTarget_[static_cast<size_t>(row)];
        const Entry& entry = targets_.at(target);
        const cv::KeyPoint& bestKey = entry.target->keypoints[static_cast<size_t>(rowKeypoint_[static_cast<size_t>(row)])];
        // Ambiguity is judged within the target and the view (straight or one tilt) the best
        // match came from: the nearest descriptor of the same target and view at another
        // spot. A near descriptor of another target does not count against a match (with a
        // hundred targets loaded, some other picture nearly always has one), nor does one of
        // another view, which describes the picture squeezed; the pose votes and the
        // homography weed out the matches that vote for the wrong target.
        int second = -1;
        for (int n = 1; n < neighbourCount; ++n) {
            const int r = found[n].row;
            if (r < 0 || r >= static_cast<int>(rowTarget_.size())) break;
            if (rowTarget_[static_cast<size_t>(r)] != target) continue;
            const cv::KeyPoint& other = entry.target->keypoints[static_cast<size_t>(rowKeypoint_[static_cast<size_t>(r)])];
            if (compileView(other) != compileView(bestKey)) continue;
            // The same spot described at another compile scale can give a very similar descriptor,
            // which is no sign of ambiguity.
            if (std::hypot(other.pt.x - bestKey.pt.x, other.pt.y - bestKey.pt.y) <= entry.sameSpot) continue;
            second = found[n].distance;
            break;
        }
        // Without a rival the match stands. With a ratio of 0.8, for example, a distance of 40
        // against 48 is dropped, as 40 exceeds 38.4.
        if (second >= 0 && static_cast<float>(found[0].distance) > settings_.ratio * static_cast<float>(second)) continue;
        if (skip && skip(target)) continue;
        const cv::KeyPoint& framePoint = features.keypoints[static_cast<size_t>(q)];
        // Brought to 0 or above: a frame angle of 10 degrees against 350 gives -340, then 20.
        float turn = framePoint.angle - bestKey.angle;
        while (turn < 0) turn += 360.f;
        votes[target].push_back({bestKey.pt, framePoint.pt, turn * static_cast<float>(CV_PI / 180.0), framePoint.size / bestKey.size});
    }

    // Each target's matches that agree on one pose (pose_votes.h), most first.
    struct Candidate {
        TargetId id;
        std::vector<cv::Point2f> targetPoints, framePoints;
    };
    std::vector<Candidate> candidates;
    for (const auto& [id, targetVotes] : votes) {
        if (static_cast<int>(targetVotes.size()) < settings_.minMatches) continue;
        const ImageTarget& t = *targets_.at(id).target;
        const std::vector<size_t> cluster = densestPoseCluster(targetVotes, cv::Size(t.width, t.height));
        if (static_cast<int>(cluster.size()) < settings_.minInliers) continue;
        Candidate c{id, {}, {}};
        for (size_t i : cluster) {
            c.targetPoints.push_back(targetVotes[i].targetPoint);
            c.framePoints.push_back(targetVotes[i].framePoint);
        }
        candidates.push_back(std::move(c));
    }
    // Ties go to the lower id, so the order, and which candidates the cut below drops, does not
    // follow the hash map's order.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.framePoints.size() != b.framePoints.size() ? a.framePoints.size() > b.framePoints.size() : a.id < b.id;
    });
    // Caps the number of robust fits per call, keeping the targets with the largest clusters.
    if (static_cast<int>(candidates.size()) > settings_.maxVerified) candidates.resize(static_cast<size_t>(settings_.maxVerified));

    for (const Candidate& c : candidates) {
        // A stop drops detections already confirmed as well, so the caller gets nothing rather
        // than part of the result.
        if (stopped()) return {};
        const Entry& entry = targets_.at(c.id);
        const ImageTarget& t = *entry.target;
        const cv::Size targetSize(t.width, t.height);
        std::vector<uchar> mask;
        cv::Mat h;
        try {
            // Maps target pixels to frame pixels, so the threshold is a distance in the frame. The
            // mask marks the pairs that fit.
            h = cv::findHomography(c.targetPoints, c.framePoints, cv::USAC_MAGSAC, settings_.ransacThreshold, mask,
                                   settings_.robustIterations, 0.995);
        } catch (const cv::Exception&) {
            // A set of points OpenCV refuses costs this candidate, not the whole recognition.
            continue;
        }
        if (h.empty()) continue;
        Detection d;
        d.target = c.id;
        d.homography = cv::Matx33d(h);
        for (size_t i = 0; i < mask.size(); ++i) {
            if (mask[i]) {
                d.targetPoints.push_back(c.targetPoints[i]);
                d.framePoints.push_back(c.framePoints[i]);
            }
        }
        // The fit can discard pairs of the cluster, so the minimum is tested again on what is
        // left.
        if (d.inliers() < settings_.minInliers || !plausibleHomography(d.homography, targetSize, frameSize)) continue;
        if (settings_.align && !entry.alignment.levels.empty() && !grey.empty()) {
            // The alignment is the last word: where the pixels do not agree with the pose,
            // the matches agreed by chance (a repeated pattern, clutter), so nothing is found.
            const std::optional<cv::Matx33d> aligned = alignHomography(grey, entry.alignment, d.homography, settings_.alignment);
            if (!aligned || !plausibleHomography(*aligned, targetSize, frameSize)) continue;
            // Only the homography changes; the point pairs stay the inliers of the robust fit.
            d.homography = *aligned;
        } else {
            refine(d, t, features, frameSize);
        }
        detections.push_back(std::move(d));
    }
    std::sort(detections.begin(), detections.end(), [](const Detection& a, const Detection& b) { return a.inliers() > b.inliers(); });
    return detections;
}

}  // namespace velmo::tracking

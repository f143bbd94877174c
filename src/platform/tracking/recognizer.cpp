#include "platform/tracking/recognizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/calib3d.hpp>

#include "platform/tracking/geometry.h"

namespace velmo::tracking {

Recognizer::Recognizer(RecognizerSettings settings) : settings_(settings), extractor_(settings.features) {}

TargetId Recognizer::addTarget(std::shared_ptr<const ImageTarget> target) {
    const TargetId id = nextId_++;
    Entry entry;
    entry.sameSpot = std::max(8.f, 0.015f * static_cast<float>(std::max(target->width, target->height)));
    entry.target = std::move(target);
    targets_.emplace(id, std::move(entry));
    dirty_ = true;
    return id;
}

void Recognizer::removeTarget(TargetId id) {
    if (targets_.erase(id) > 0) dirty_ = true;
}

const ImageTarget* Recognizer::target(TargetId id) const {
    const auto it = targets_.find(id);
    return it == targets_.end() ? nullptr : it->second.target.get();
}

void Recognizer::rebuild() {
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
    index_.build(all, settings_.index);
}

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
    std::vector<int> bestForFrame(features.keypoints.size(), -1), bestDistance(features.keypoints.size(), 257);
    for (int k = 0; k < t.descriptors.rows; ++k) {
        const std::optional<cv::Point2f> at = mapPoint(d.homography, t.keypoints[static_cast<size_t>(k)].pt);
        if (!at || at->x < 0 || at->y < 0 || at->x >= static_cast<float>(frameSize.width) || at->y >= static_cast<float>(frameSize.height)) continue;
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

std::vector<Detection> Recognizer::recogniseFeatures(const Features& features, cv::Size frameSize,
                                                     const std::function<bool(TargetId)>& skip) {
    if (dirty_) rebuild();
    std::vector<Detection> detections;
    if (index_.size() == 0 || features.descriptors.rows < settings_.minMatches) return detections;

    constexpr int k = 4;
    std::vector<Neighbour> neighbours;
    index_.search(features.descriptors, k, neighbours);

    struct Vote {
        std::vector<cv::Point2f> targetPoints, framePoints;
        std::vector<int> turn;  // bin of the frame keypoint's angle minus the target keypoint's
    };
    constexpr int turnBins = 12;  // 30 degrees each
    std::unordered_map<TargetId, Vote> votes;
    for (int q = 0; q < features.descriptors.rows; ++q) {
        const Neighbour* found = neighbours.data() + static_cast<size_t>(q) * k;
        int row[k], dist[k];
        for (int n = 0; n < k; ++n) {
            row[n] = found[n].row;
            dist[n] = found[n].distance;
        }
        if (row[0] < 0 || row[0] >= static_cast<int>(rowTarget_.size())) continue;
        const int best = dist[0];
        if (best > settings_.maxDistance) continue;
        const TargetId target = rowTarget_[static_cast<size_t>(row[0])];
        const Entry& entry = targets_.at(target);
        const cv::Point2f spot = entry.target->keypoints[static_cast<size_t>(rowKeypoint_[static_cast<size_t>(row[0])])].pt;
        // Ambiguity is judged within the target: the nearest descriptor of the same target at
        // another spot. A near descriptor of another target does not count against a match
        // (with a hundred targets loaded, some other picture nearly always has one); the
        // homography check weeds out the matches that vote for the wrong target.
        int second = -1;
        for (int n = 1; n < k; ++n) {
            const int r = row[n];
            if (r < 0 || r >= static_cast<int>(rowTarget_.size())) break;
            if (rowTarget_[static_cast<size_t>(r)] != target) continue;
            const cv::Point2f p = entry.target->keypoints[static_cast<size_t>(rowKeypoint_[static_cast<size_t>(r)])].pt;
            if (std::hypot(p.x - spot.x, p.y - spot.y) <= entry.sameSpot) continue;
            second = dist[n];
            break;
        }
        if (second >= 0 && static_cast<float>(best) > settings_.ratio * static_cast<float>(second)) continue;
        if (skip && skip(target)) continue;
        Vote& vote = votes[target];
        const cv::KeyPoint& framePoint = features.keypoints[static_cast<size_t>(q)];
        const float targetAngle = entry.target->keypoints[static_cast<size_t>(rowKeypoint_[static_cast<size_t>(row[0])])].angle;
        float turn = framePoint.angle - targetAngle;
        while (turn < 0) turn += 360.f;
        vote.targetPoints.push_back(spot);
        vote.framePoints.push_back(framePoint.pt);
        vote.turn.push_back(static_cast<int>(turn / (360.f / turnBins)) % turnBins);
    }

    // Matches of a target seen in the frame turn by about the same angle (the picture's
    // rotation, give or take perspective): keep those within 45 degrees of the most common
    // turn. Wrong matches spread over every angle, so this halves them before the costly
    // robust fit, and a target with few consistent matches is not fitted at all.
    std::vector<std::pair<TargetId, Vote*>> candidates;
    for (auto& [id, vote] : votes) {
        if (static_cast<int>(vote.framePoints.size()) < settings_.minMatches) continue;
        int histogram[turnBins] = {};
        for (int t : vote.turn) ++histogram[t];
        int bestBin = 0, bestCount = -1;
        for (int b = 0; b < turnBins; ++b) {
            const int c = histogram[(b + turnBins - 1) % turnBins] + histogram[b] + histogram[(b + 1) % turnBins];
            if (c > bestCount) {
                bestCount = c;
                bestBin = b;
            }
        }
        if (bestCount < settings_.minInliers) continue;
        size_t kept = 0;
        for (size_t i = 0; i < vote.turn.size(); ++i) {
            const int offset = (vote.turn[i] - bestBin + turnBins) % turnBins;
            if (offset == 0 || offset == 1 || offset == turnBins - 1) {
                vote.targetPoints[kept] = vote.targetPoints[i];
                vote.framePoints[kept] = vote.framePoints[i];
                ++kept;
            }
        }
        vote.targetPoints.resize(kept);
        vote.framePoints.resize(kept);
        candidates.emplace_back(id, &vote);
    }
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return a.second->framePoints.size() != b.second->framePoints.size() ? a.second->framePoints.size() > b.second->framePoints.size()
                                                                             : a.first < b.first;
    });
    if (static_cast<int>(candidates.size()) > settings_.maxVerified) candidates.resize(static_cast<size_t>(settings_.maxVerified));

    for (const auto& [id, vote] : candidates) {
        const ImageTarget& t = *targets_.at(id).target;
        std::vector<uchar> mask;
        cv::Mat h;
        try {
            h = cv::findHomography(vote->targetPoints, vote->framePoints, cv::USAC_MAGSAC,
                                   settings_.ransacThreshold, mask, settings_.robustIterations, 0.995);
        } catch (const cv::Exception&) {
            continue;
        }
        if (h.empty()) continue;
        Detection d;
        d.target = id;
        d.homography = cv::Matx33d(h);
        for (size_t i = 0; i < mask.size(); ++i) {
            if (mask[i]) {
                d.targetPoints.push_back(vote->targetPoints[i]);
                d.framePoints.push_back(vote->framePoints[i]);
            }
        }
        if (d.inliers() < settings_.minInliers) continue;
        if (!plausibleHomography(d.homography, cv::Size(t.width, t.height), frameSize)) continue;
        refine(d, t, features, frameSize);
        detections.push_back(std::move(d));
    }
    std::sort(detections.begin(), detections.end(), [](const Detection& a, const Detection& b) { return a.inliers() > b.inliers(); });
    return detections;
}

}  // namespace velmo::tracking

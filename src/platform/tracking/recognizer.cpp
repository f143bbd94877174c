#include "platform/tracking/recognizer.h"

#include <algorithm>
#include <cmath>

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
    index_.reset();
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
    if (rows.empty()) return;
    cv::vconcat(rows, allDescriptors_);
    index_ = std::make_unique<cv::flann::Index>(
        allDescriptors_, cv::flann::LshIndexParams(settings_.lshTables, settings_.lshKeySize, settings_.lshMultiProbe),
        cvflann::FLANN_DIST_HAMMING);
}

std::vector<Detection> Recognizer::recogniseFeatures(const Features& features, cv::Size frameSize,
                                                     const std::function<bool(TargetId)>& skip) {
    if (dirty_) rebuild();
    std::vector<Detection> detections;
    if (!index_ || features.descriptors.rows < settings_.minMatches) return detections;

    constexpr int k = 4;
    cv::Mat indices, distances;
    index_->knnSearch(features.descriptors, indices, distances, k, cv::flann::SearchParams());

    struct Vote {
        std::vector<cv::Point2f> targetPoints, framePoints;
    };
    std::unordered_map<TargetId, Vote> votes;
    for (int q = 0; q < indices.rows; ++q) {
        const int* row = indices.ptr<int>(q);
        const int* dist = distances.ptr<int>(q);
        if (row[0] < 0 || row[0] >= static_cast<int>(rowTarget_.size())) continue;
        const int best = dist[0];
        if (best > settings_.maxDistance) continue;
        const TargetId target = rowTarget_[static_cast<size_t>(row[0])];
        const Entry& entry = targets_.at(target);
        const cv::Point2f spot = entry.target->keypoints[static_cast<size_t>(rowKeypoint_[static_cast<size_t>(row[0])])].pt;
        // The second neighbour that is a different spot (or another target) decides ambiguity.
        int second = -1;
        for (int n = 1; n < k; ++n) {
            const int r = row[n];
            if (r < 0 || r >= static_cast<int>(rowTarget_.size())) break;
            const TargetId other = rowTarget_[static_cast<size_t>(r)];
            if (other == target) {
                const cv::Point2f p = entry.target->keypoints[static_cast<size_t>(rowKeypoint_[static_cast<size_t>(r)])].pt;
                if (std::hypot(p.x - spot.x, p.y - spot.y) <= entry.sameSpot) continue;
            }
            second = dist[n];
            break;
        }
        if (second >= 0 && static_cast<float>(best) > settings_.ratio * static_cast<float>(second)) continue;
        if (skip && skip(target)) continue;
        Vote& vote = votes[target];
        vote.targetPoints.push_back(spot);
        vote.framePoints.push_back(features.keypoints[static_cast<size_t>(q)].pt);
    }

    std::vector<std::pair<TargetId, Vote*>> candidates;
    for (auto& [id, vote] : votes) {
        if (static_cast<int>(vote.framePoints.size()) >= settings_.minMatches) candidates.emplace_back(id, &vote);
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
            h = cv::findHomography(vote->targetPoints, vote->framePoints, cv::USAC_MAGSAC, settings_.ransacThreshold, mask,
                                   2000, 0.995);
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
        detections.push_back(std::move(d));
    }
    std::sort(detections.begin(), detections.end(), [](const Detection& a, const Detection& b) { return a.inliers() > b.inliers(); });
    return detections;
}

}  // namespace velmo::tracking

#include "platform/tracking/features.h"

#include <algorithm>
#include <cmath>

namespace velmo::tracking {

FeatureExtractor::FeatureExtractor(FeatureSettings settings) : settings_(settings) {
    // Detect twice as many as kept so spreading has a choice.
    orb_ = cv::ORB::create(settings_.maxFeatures * 2, settings_.scaleFactor, settings_.levels, 31, 0, 2,
                           cv::ORB::FAST_SCORE, 31, settings_.fastThreshold);
}

Features FeatureExtractor::extract(const cv::Mat& grey, const cv::Mat& mask) {
    Features features;
    if (grey.empty() || grey.cols < 32 || grey.rows < 32) return features;
    std::vector<cv::KeyPoint> detected;
    orb_->detect(grey, detected, mask);
    features.keypoints = spreadKeypoints(std::move(detected), grey.size(), settings_.gridCells, settings_.maxFeatures);
    orb_->compute(grey, features.keypoints, features.descriptors);
    return features;
}

std::vector<cv::KeyPoint> spreadKeypoints(std::vector<cv::KeyPoint> keypoints, cv::Size size, int cellsAcross,
                                          int maxCount) {
    if (static_cast<int>(keypoints.size()) <= maxCount || cellsAcross <= 1) {
        if (static_cast<int>(keypoints.size()) > maxCount) {
            std::nth_element(keypoints.begin(), keypoints.begin() + maxCount, keypoints.end(),
                             [](const cv::KeyPoint& a, const cv::KeyPoint& b) { return a.response > b.response; });
            keypoints.resize(static_cast<size_t>(maxCount));
        }
        return keypoints;
    }
    const float cell = static_cast<float>(std::max(size.width, size.height)) / static_cast<float>(cellsAcross);
    const int cols = std::max(1, static_cast<int>(std::ceil(static_cast<float>(size.width) / cell)));
    const int rows = std::max(1, static_cast<int>(std::ceil(static_cast<float>(size.height) / cell)));
    std::vector<std::vector<cv::KeyPoint>> cells(static_cast<size_t>(cols * rows));
    for (const cv::KeyPoint& k : keypoints) {
        const int cx = std::clamp(static_cast<int>(k.pt.x / cell), 0, cols - 1);
        const int cy = std::clamp(static_cast<int>(k.pt.y / cell), 0, rows - 1);
        cells[static_cast<size_t>(cy * cols + cx)].push_back(k);
    }
    for (auto& c : cells) {
        std::sort(c.begin(), c.end(), [](const cv::KeyPoint& a, const cv::KeyPoint& b) { return a.response > b.response; });
    }
    // Round robin over the cells: the best of each, then the second best of each, ...
    std::vector<cv::KeyPoint> kept;
    kept.reserve(static_cast<size_t>(maxCount));
    for (size_t rank = 0; static_cast<int>(kept.size()) < maxCount; ++rank) {
        bool any = false;
        for (const auto& c : cells) {
            if (rank < c.size()) {
                kept.push_back(c[rank]);
                any = true;
                if (static_cast<int>(kept.size()) == maxCount) break;
            }
        }
        if (!any) break;
    }
    return kept;
}

}  // namespace velmo::tracking

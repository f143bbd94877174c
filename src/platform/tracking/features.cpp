/*
 * Finds corners with FAST on successively halved copies of a grey picture and gives each an
 * orientation and an ORB descriptor. On each level the corners are filtered, thinned to a budget
 * by a grid, oriented, described and only then moved to full-picture coordinates. The levels are
 * joined into one list in which a keypoint's index is also its descriptor's row, and that pairing
 * has to survive each change made here.
 */
#include "platform/tracking/features.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace velmo::tracking {

namespace {
// ORB's descriptor needs its rotated 31-pixel patch inside the picture.
constexpr int border = 31;
// The radius of the 31-pixel patch. It is smaller than the border, so a keypoint that passed the
// border filter can be oriented without reading outside the picture.
constexpr int halfPatch = 15;

// ORB's orientation: the direction from the keypoint to the intensity centroid of the
// circular patch around it (ORB computes it only for keypoints it detects itself).
void orient(const cv::Mat& grey, std::vector<cv::KeyPoint>& keypoints) {
    static const std::array<int, halfPatch + 1> rowHalfWidth = [] {
        std::array<int, halfPatch + 1> w{};
        // Half the circle's width at each row offset: 15 at v = 0, 12 at v = 9 and 0 at v = 15.
        for (int v = 0; v <= halfPatch; ++v) w[static_cast<size_t>(v)] = static_cast<int>(std::floor(std::sqrt(halfPatch * halfPatch - v * v + 0.5)));
        return w;
    }();
    const int step = static_cast<int>(grey.step1());
    for (cv::KeyPoint& k : keypoints) {
        const uint8_t* centre = grey.ptr<uint8_t>(cvRound(k.pt.y)) + cvRound(k.pt.x);
        int m10 = 0, m01 = 0;
        // The middle row adds nothing to the vertical moment, so it is summed alone; the loop
        // after it takes the rows above and below in pairs.
        for (int u = -halfPatch; u <= halfPatch; ++u) m10 += u * centre[u];
        for (int v = 1; v <= halfPatch; ++v) {
            int sum = 0;
            const int d = rowHalfWidth[static_cast<size_t>(v)];
            for (int u = -d; u <= d; ++u) {
                const int below = centre[u + v * step], above = centre[u - v * step];
                sum += below - above;
                m10 += u * (below + above);
            }
            m01 += v * sum;
        }
        // The angle is in degrees with y pointing down: a patch brighter on its right gives 0, one
        // brighter below gives 90.
        float angle = cv::fastAtan2(static_cast<float>(m01), static_cast<float>(m10));
        if (angle >= 360.f) angle -= 360.f;
        k.angle = angle;
    }
}

}  // namespace

FeatureExtractor::FeatureExtractor(FeatureSettings settings) : settings_(settings) {
    // Used only to describe, so it gets a single level; the halved pictures are made in extract().
    describer_ = cv::ORB::create(settings_.maxFeatures, 1.2f, 1, border, 0, 2, cv::ORB::FAST_SCORE, 31, settings_.fastThreshold);
}

Features FeatureExtractor::extractLevel(const cv::Mat& picture, int level, int maxFeatures, const cv::Mat& mask) {
    Features features;
    // A side of 70 pixels or less (2 * 31 + 8) yields no features, as the border would leave
    // almost nothing to search.
    if (picture.empty() || picture.cols <= 2 * border + 8 || picture.rows <= 2 * border + 8 || maxFeatures <= 0) return features;
    std::vector<cv::KeyPoint> detected;
    // A weak threshold of 0 or less turns the faint corners off, and one above the normal
    // threshold has no effect: with 20 as normal, 7 gives 7, while 0 and 30 both give 20.
    const int weak = std::min(settings_.fastThreshold, settings_.weakFastThreshold > 0 ? settings_.weakFastThreshold : settings_.fastThreshold);
    cv::FAST(picture, detected, weak, true, cv::FastFeatureDetector::TYPE_9_16);
    // Runs before the budget is shared out, so no place goes to a corner that cannot be described,
    // and before orient(), which does no bounds check.
    cv::KeyPointsFilter::runByImageBorder(detected, picture.size(), border);
    if (!mask.empty()) cv::KeyPointsFilter::runByPixelsMask(detected, mask);
    // Strong corners first, spread over the picture; weak ones only fill what is left of the
    // budget (a blurred or dim picture), so they never take a textured area's share.
    std::vector<cv::KeyPoint> strong, faint;
    for (cv::KeyPoint& k : detected) {
        k.size = 31.f;
        (k.response >= static_cast<float>(settings_.fastThreshold) ? strong : faint).push_back(k);
    }
    features.keypoints = spreadKeypoints(std::move(strong), picture.size(), settings_.gridCells, maxFeatures);
    // With a budget of 500 and 320 strong corners kept, at most 180 faint ones are added.
    if (static_cast<int>(features.keypoints.size()) < maxFeatures && !faint.empty()) {
        const std::vector<cv::KeyPoint> more =
            spreadKeypoints(std::move(faint), picture.size(), settings_.gridCells, maxFeatures - static_cast<int>(features.keypoints.size()));
        features.keypoints.insert(features.keypoints.end(), more.begin(), more.end());
    }
    orient(picture, features.keypoints);
    describer_->compute(picture, features.keypoints, features.descriptors);
    // Has to follow compute(), which reads this level's own pixels at the keypoints' positions.
    if (level > 0) {
        const float scale = static_cast<float>(1 << level);
        for (cv::KeyPoint& k : features.keypoints) {
            k.pt = (k.pt + cv::Point2f(0.5f, 0.5f)) * scale - cv::Point2f(0.5f, 0.5f);
            k.size *= scale;
            k.octave = level;
        }
    }
    return features;
}

// Each level gets levelShare of the one before, rounded down at the end: 1000 features with a
// share of 0.5 leave 250 for level 2.
int FeatureExtractor::levelBudget(int level) const {
    float budget = static_cast<float>(settings_.maxFeatures);
    for (int l = 0; l < level; ++l) budget *= settings_.levelShare;
    return static_cast<int>(budget);
}

Features FeatureExtractor::extract(const cv::Mat& grey, const cv::Mat& mask) {
    Features features = extractLevel(grey, 0, settings_.maxFeatures, mask);
    cv::Mat level = grey, levelMask = mask;
    for (int l = 1; l < settings_.levels; ++l) {
        // The result has another size, so OpenCV allocates a new matrix and the caller's picture
        // is not overwritten.
        cv::pyrDown(level, level);
        // Nearest neighbour keeps the mask's own values; interpolation would blend new ones along
        // its edges.
        if (!levelMask.empty()) cv::resize(levelMask, levelMask, level.size(), 0, 0, cv::INTER_NEAREST);
        const Features more = extractLevel(level, l, levelBudget(l), levelMask);
        if (more.keypoints.empty()) break;
        append(features, more);
    }
    return features;
}

void append(Features& to, const Features& more) {
    to.keypoints.insert(to.keypoints.end(), more.keypoints.begin(), more.keypoints.end());
    if (more.descriptors.empty()) return;
    if (to.descriptors.empty()) {
        // A clone, so the joined list does not share its rows with the level they came from.
        to.descriptors = more.descriptors.clone();
    } else {
        cv::vconcat(to.descriptors, more.descriptors, to.descriptors);
    }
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
    // Cells are square and sized by the longer side: 640x480 with 8 across gives 80-pixel cells, 8
    // columns by 6 rows.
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
    // Cells holding 5, 1 and 0 corners with room for 4 give 3 from the first and 1 from the
    // second: an empty or exhausted cell passes its turn on.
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

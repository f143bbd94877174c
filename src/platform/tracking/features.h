// Feature detection and description, shared by target compilation and frame recognition so
// both sides describe pictures the same way.
//
// The choice (measured in bench/tracking_bench.cpp against plain ORB with 1000 features on 8
// levels): FAST corners, spread over a grid, described by ORB's oriented rotated-BRIEF
// descriptors (32 bytes). Scale coverage comes mostly from the target side, described at
// several sizes at compile time (image_target.h) from a little larger than a frame down to
// 100 pixels, which costs nothing per frame; a camera frame has a shallow pyramid of its own,
// its own size and half of it (frameFeatures()), where a blurred frame still has corners. ORB's
// own detector (its pyramid, scoring and orientation for twice the kept features) took about
// twice as long for the same recognition; AKAZE and BRISK are slower again.
//
// Keypoints are spread over the picture: the strongest few per grid cell are kept, so that a
// textured corner of a picture cannot take every feature. With a weak threshold set, corners
// between the two thresholds only fill the part of the budget that strong corners leave.
//
// Thread safety: one extractor per thread (OpenCV's detector objects keep scratch state).
#pragma once

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

namespace velmo::tracking {

struct FeatureSettings {
    int maxFeatures = 700;       // kept after spreading, at the picture's own size
    int fastThreshold = 15;
    int weakFastThreshold = 0;   // > 0: corners down to this fill the budget the strong ones leave
    int gridCells = 8;           // cells across the longer side for spreading
    int levels = 1;              // picture pyramid levels, each half the size of the one before
    float levelShare = 0.4f;     // features of a level relative to the one before
};

// What a camera frame is described with: more features than a target view, spread finer,
// at the frame's own size and at half of it (a blurred frame keeps its corners there), weak
// corners filling in where strong ones are few (blur, dim light).
inline FeatureSettings frameFeatures() {
    FeatureSettings s;
    s.maxFeatures = 1200;
    s.weakFastThreshold = 10;
    s.gridCells = 12;
    s.levels = 2;
    return s;
}

struct Features {
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;  // CV_8U, 32 bytes a row
};

class FeatureExtractor {
public:
    explicit FeatureExtractor(FeatureSettings settings = {});
    // Every level of `grey` (CV_8UC1). An empty picture gives no features.
    Features extract(const cv::Mat& grey, const cv::Mat& mask = cv::Mat());
    // One pyramid level: `picture` is the picture halved `level` times (cv::pyrDown), its
    // keypoints come back in the full picture's pixels with `octave` = level.
    Features extractLevel(const cv::Mat& picture, int level, int maxFeatures, const cv::Mat& mask = cv::Mat());
    // Features kept at a level: maxFeatures times levelShare per level.
    int levelBudget(int level) const;
    const FeatureSettings& settings() const { return settings_; }

private:

    FeatureSettings settings_;
    cv::Ptr<cv::ORB> describer_;
};

// Adds `more`'s keypoints and descriptor rows to `to`.
void append(Features& to, const Features& more);

// Keeps at most `maxCount` keypoints, the strongest of each cell of a grid first.
std::vector<cv::KeyPoint> spreadKeypoints(std::vector<cv::KeyPoint> keypoints, cv::Size size, int cellsAcross,
                                          int maxCount);

}  // namespace velmo::tracking

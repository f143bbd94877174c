// Trackability: how well a picture will work as an image target, 0 (useless) to 100, with
// the reasons that cost points, for content authors choosing pictures (velmo-targetc score).
//
// Measured on the picture brought to at most 640 pixels on its longer side, the size it has
// in a camera frame:
//   features      ORB keypoints found (300 or more is full marks)         "too few features"
//   spread        share of an 8-across grid's cells holding features      "features bunched in one area"
//   uniqueness    share of corners (Shi-Tomasi, which also sees a checker-
//                 board's crossings) whose descriptor has no near twin
//                 elsewhere in the picture (a twin makes matching guess)  "repetitive pattern"
//   contrast      standard deviation of the grey levels (40 is full)      "low contrast"
//   size          the shorter side in pixels (320 is full)                "too small"
// The score is 100 times the product of the five factors, each 0..1, rounded.
//
// Thread safety: pure function.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace velmo::tracking {

struct Trackability {
    int score = 0;
    std::vector<std::string> reasons;  // empty when nothing costs points
    int features = 0;
    double spread = 0, uniqueness = 0, contrast = 0;
};

Trackability rateTrackability(const cv::Mat& grey);

}  // namespace velmo::tracking

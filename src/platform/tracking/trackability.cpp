/*
 * Scores how well a picture would work as a tracking target, from 0 to 100, and says in words what
 * holds it back. Feature count, spread, uniqueness of corners and contrast are measured on a copy
 * shrunk to at most 640 pixels, while size is judged on the original. Each measure becomes a
 * factor capped at 1, and the factors are multiplied, so one bad property cannot be made up for by
 * the others.
 */
#include "platform/tracking/trackability.h"

#include <algorithm>
#include <cmath>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/tracking/features.h"

namespace velmo::tracking {

Trackability rateTrackability(const cv::Mat& original) {
    Trackability t;
    if (original.empty() || original.type() != CV_8UC1) {
        t.reasons.push_back("too small: the picture is empty");
        return t;
    }
    cv::Mat grey = original;
    const int longSide = std::max(original.cols, original.rows);
    // Shrinks but never enlarges: 1280x960 becomes 640x480, and a 300x200 picture stays as it is.
    if (longSide > 640) cv::resize(original, grey, cv::Size(), 640.0 / longSide, 640.0 / longSide, cv::INTER_AREA);

    FeatureSettings settings;
    settings.maxFeatures = 600;
    settings.fastThreshold = 20;
    FeatureExtractor extractor(settings);
    const Features features = extractor.extract(grey);
    t.features = static_cast<int>(features.keypoints.size());

    // Spread: cells of an 8-across grid with at least two features.
    const double cell = std::max(grey.cols, grey.rows) / 8.0;
    // For 640x480 a cell is 80 pixels, giving 8 by 6 = 48 cells. At least one row and column
    // remain for very narrow pictures, so the division for the spread is never by zero.
    const int cols = std::max(1, static_cast<int>(std::ceil(grey.cols / cell)));
    const int rows = std::max(1, static_cast<int>(std::ceil(grey.rows / cell)));
    std::vector<int> counts(static_cast<size_t>(cols * rows), 0);
    for (const cv::KeyPoint& k : features.keypoints) {
        const int cx = std::clamp(static_cast<int>(k.pt.x / cell), 0, cols - 1);
        const int cy = std::clamp(static_cast<int>(k.pt.y / cell), 0, rows - 1);
        ++counts[static_cast<size_t>(cy * cols + cx)];
    }
    t.spread = static_cast<double>(std::count_if(counts.begin(), counts.end(), [](int c) { return c >= 2; })) / counts.size();

    // Uniqueness, on corners of any kind (Shi-Tomasi also finds the X-shaped corners of a
    // checkerboard that FAST skips): a corner is ambiguous when another spot's descriptor is
    // within 40 bits of its own.
    std::vector<cv::Point2f> corners;
    cv::goodFeaturesToTrack(grey, corners, 400, 0.01, 8);
    std::vector<cv::KeyPoint> cornerPoints;
    for (const cv::Point2f& c : corners) cornerPoints.emplace_back(c, 31.f, 0.f);
    cv::Mat cornerDescriptors;
    // compute() may remove corners it cannot describe, such as those near the border, so the count
    // below comes from the descriptor rows, which still match `cornerPoints` by index.
    if (!cornerPoints.empty()) cv::ORB::create()->compute(grey, cornerPoints, cornerDescriptors);
    int unique = 0;
    const int n = cornerDescriptors.rows;
    for (int i = 0; i < n; ++i) {
        // 256 bits is the largest distance between two 32-byte descriptors, so a corner with no
        // other spot to compare with counts as unique.
        int nearest = 256;
        for (int j = 0; j < n; ++j) {
            if (i == j) continue;
            const cv::Point2f d = cornerPoints[static_cast<size_t>(i)].pt - cornerPoints[static_cast<size_t>(j)].pt;
            // Corners less than 10 pixels apart see much the same patch and would make each other
            // look ambiguous.
            if (d.x * d.x + d.y * d.y < 100.f) continue;  // the same spot
            nearest = std::min(nearest, static_cast<int>(cv::norm(cornerDescriptors.row(i), cornerDescriptors.row(j), cv::NORM_HAMMING)));
        }
        unique += nearest > 40 ? 1 : 0;
    }
    // Without any corners the factor stays neutral; the low feature count lowers the score instead
    // of a supposed repetition.
    t.uniqueness = n > 0 ? static_cast<double>(unique) / n : 1.0;

    cv::Scalar mean, deviation;
    cv::meanStdDev(grey, mean, deviation);
    t.contrast = deviation[0];

    const double featureFactor = std::min(1.0, t.features / 300.0);
    const double spreadFactor = std::min(1.0, t.spread / 0.6);
    const double uniqueFactor = std::min(1.0, t.uniqueness / 0.8);
    const double contrastFactor = std::min(1.0, t.contrast / 40.0);
    const double sizeFactor = std::clamp(std::min(original.cols, original.rows) / 320.0, 0.0, 1.0);
    // For example, 150 features (0.5) with a spread of 0.3 (0.5) and the other factors at 1 give
    // 25.
    t.score = static_cast<int>(std::lround(100.0 * featureFactor * spreadFactor * uniqueFactor * contrastFactor * sizeFactor));

    auto percent = [](double v) { return std::to_string(static_cast<int>(std::lround(v * 100))) + " %"; };
    if (featureFactor < 1) t.reasons.push_back("too few features: " + std::to_string(t.features) + " found, 300 or more wanted");
    // With no features at all the spread is 0 too, and the reason above already says why.
    if (spreadFactor < 1 && t.features > 0) {
        t.reasons.push_back("features bunched in one area: they cover " + percent(t.spread) + " of the picture, 60 % or more wanted");
    }
    // Under 20 corners the share is too coarse to call a pattern repetitive, though the factor
    // still lowers the score.
    if (uniqueFactor < 1 && n >= 20) {
        t.reasons.push_back("repetitive pattern: " + percent(1 - t.uniqueness) + " of the corners look alike");
    }
    if (contrastFactor < 1) {
        t.reasons.push_back("low contrast: grey levels vary by " + std::to_string(static_cast<int>(std::lround(t.contrast))) + ", 40 or more wanted");
    }
    if (sizeFactor < 1) {
        t.reasons.push_back("too small: " + std::to_string(original.cols) + "x" + std::to_string(original.rows) +
                            " pixels, 320 or more on the shorter side wanted");
    }
    return t;
}

}  // namespace velmo::tracking

// Pictures and ground truth for the tracker's tests (tests/data/targets, see its SOURCES.md).
#pragma once

#include <array>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/tracking/geometry.h"
#include "platform/tracking/image_target.h"
#include "platform/tracking/synthetic_source.h"

namespace velmo::test {

// A picture under tests/data/targets, grey or BGR; fails the test when it cannot be read.
cv::Mat targetPicture(const std::string& relative, bool colour = false);
// An Oxford-style homography file (3x3, row-major, whitespace-separated).
cv::Matx33d readHomography(const std::string& relative);

// Pictures tuned on (the Oxford sequences' first pictures) and checked on (never tuned on).
std::vector<std::string> tuningPictures();
std::vector<std::string> checkPictures();
std::vector<std::string> backgroundPictures();

tracking::ImageTarget compiled(const std::string& relative, float width = 0.2f);

// Corners of a target of `size` mapped by `h`.
inline std::array<cv::Point2f, 4> corners(const cv::Matx33d& h, cv::Size size) { return tracking::mapCorners(h, size); }

}  // namespace velmo::test

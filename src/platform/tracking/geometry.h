// Planar geometry shared by recognition, tracking and the tools: mapping a target's corners
// through a homography, the sanity test a homography must pass before it counts as a
// recognised target, and the camera pose from a homography (IPPE).
//
// Conventions: a homography maps target picture pixels (x right, y down) to frame pixels.
// Target object coordinates for the pose are metres in the picture plane with the origin
// at the picture's centre, x right, y down, z into the picture (OpenCV's convention), and
// the pose maps them into OpenCV camera coordinates (x right, y down, z forward).
//
// Thread safety: pure functions; any thread.
#pragma once

#include <array>
#include <optional>

#include <opencv2/core.hpp>

namespace velmo::tracking {

struct CameraIntrinsics {
    double fx = 0, fy = 0, cx = 0, cy = 0;
    // A phone camera's typical horizontal field of view (63 degrees) for a frame size.
    static CameraIntrinsics forFrame(cv::Size size, double horizontalFovDegrees = 63.0);
    cv::Matx33d matrix() const { return {fx, 0, cx, 0, fy, cy, 0, 0, 1}; }
    bool valid() const { return fx > 0 && fy > 0; }
};

struct Pose {
    cv::Matx33d rotation = cv::Matx33d::eye();  // object -> camera
    cv::Vec3d translation{0, 0, 0};             // metres, camera coordinates
};

std::array<cv::Point2f, 4> mapCorners(const cv::Matx33d& homography, cv::Size targetSize);
std::optional<cv::Point2f> mapPoint(const cv::Matx33d& homography, cv::Point2f p);

// Mean distance in pixels between corresponding corners.
double meanCornerError(const std::array<cv::Point2f, 4>& a, const std::array<cv::Point2f, 4>& b);

// A homography that could be a flat picture seen by a camera: every corner in front of the
// camera, the mapped quad convex and not mirrored, not degenerate (area at least
// `minAreaFraction` of the frame), opposite sides within a factor 6 of each other, and not
// absurdly far out of the frame.
bool plausibleHomography(const cv::Matx33d& homography, cv::Size targetSize, cv::Size frameSize,
                         double minAreaFraction = 0.003);

// The camera pose from the target corners mapped by the homography, by IPPE (planar PnP).
std::optional<Pose> poseFromHomography(const cv::Matx33d& homography, cv::Size targetSize, double physicalWidth,
                                       const CameraIntrinsics& intrinsics);

}  // namespace velmo::tracking

/*
 * Maps target corners through a homography, judges whether the resulting quad could be a real
 * view, and recovers a camera pose from it. The functions keep no state and share one corner
 * order: top left, top right, bottom right, bottom left. poseFromHomography() relies on that order
 * to pair mapCorners() results with points in metres. It does not run plausibleHomography()
 * itself, so a caller wanting that test makes it separately.
 */
#include "platform/tracking/geometry.h"

#include <cmath>
#include <vector>

#include <opencv2/calib3d.hpp>

namespace velmo::tracking {

CameraIntrinsics CameraIntrinsics::forFrame(cv::Size size, double horizontalFovDegrees) {
    CameraIntrinsics k;
    // Dividing by 360 both halves the angle and turns degrees into radians.
    const double halfFov = horizontalFovDegrees * CV_PI / 360.0;
    // Half the width over the tangent of the half angle: 640 pixels at 63 degrees give about 522.
    // Using it for fy too assumes square pixels.
    k.fx = k.fy = 0.5 * size.width / std::tan(halfFov);
    k.cx = 0.5 * size.width;
    k.cy = 0.5 * size.height;
    return k;
}

std::optional<cv::Point2f> mapPoint(const cv::Matx33d& h, cv::Point2f p) {
    const double w = h(2, 0) * p.x + h(2, 1) * p.y + h(2, 2);
    // Written as a negation so that a NaN divisor is refused as well. A negative w passes: this
    // does not test whether the point is in front.
    if (!(std::abs(w) > 1e-12)) return std::nullopt;
    return cv::Point2f(static_cast<float>((h(0, 0) * p.x + h(0, 1) * p.y + h(0, 2)) / w),
                       static_cast<float>((h(1, 0) * p.x + h(1, 1) * p.y + h(1, 2)) / w));
}

std::array<cv::Point2f, 4> mapCorners(const cv::Matx33d& h, cv::Size s) {
    const std::array<cv::Point2f, 4> corners{cv::Point2f(0, 0), cv::Point2f(static_cast<float>(s.width), 0),
                                             cv::Point2f(static_cast<float>(s.width), static_cast<float>(s.height)),
                                             cv::Point2f(0, static_cast<float>(s.height))};
    std::array<cv::Point2f, 4> out{};
    // A corner without an image becomes NaN, keeping the other positions in place; callers have to
    // test with isfinite.
    for (size_t i = 0; i < 4; ++i) out[i] = mapPoint(h, corners[i]).value_or(cv::Point2f(NAN, NAN));
    return out;
}

// Compares by position, so both quads need the same corner order; a NaN corner makes the result
// NaN.
double meanCornerError(const std::array<cv::Point2f, 4>& a, const std::array<cv::Point2f, 4>& b) {
    double sum = 0;
    for (size_t i = 0; i < 4; ++i) sum += std::hypot(a[i].x - b[i].x, a[i].y - b[i].y);
    return sum / 4.0;
}

bool plausibleHomography(const cv::Matx33d& given, cv::Size targetSize, cv::Size frameSize, double minAreaFraction) {
    // A homography is defined up to scale; take the sign that puts the target's origin in front.
    const cv::Matx33d h = given(2, 2) < 0 ? given * -1.0 : given;
    const std::array<cv::Point2d, 4> corners{cv::Point2d(0, 0), cv::Point2d(targetSize.width, 0),
                                             cv::Point2d(targetSize.width, targetSize.height),
                                             cv::Point2d(0, targetSize.height)};
    std::array<cv::Point2d, 4> q{};
    for (size_t i = 0; i < 4; ++i) {
        const double w = h(2, 0) * corners[i].x + h(2, 1) * corners[i].y + h(2, 2);
        // Since the origin's w is h(2, 2) itself, a matrix with zero there fails at the first
        // corner.
        if (!(w > 1e-9)) return false;  // behind the camera or at infinity
        q[i] = {(h(0, 0) * corners[i].x + h(0, 1) * corners[i].y + h(0, 2)) / w,
                (h(1, 0) * corners[i].x + h(1, 1) * corners[i].y + h(1, 2)) / w};
        if (!std::isfinite(q[i].x) || !std::isfinite(q[i].y)) return false;
        // Measured from the frame's top left: for 640x480, coordinates may run from -1280 to 1280.
        const double reach = 2.0 * std::max(frameSize.width, frameSize.height);
        if (std::abs(q[i].x) > reach || std::abs(q[i].y) > reach) return false;
    }
    // Convex and turning the same way as the target's corners (clockwise in y-down pixels).
    double area = 0;
    for (size_t i = 0; i < 4; ++i) {
        const cv::Point2d a = q[i], b = q[(i + 1) % 4], c = q[(i + 2) % 4];
        // Cross product of two successive edges. A mirrored quad turns the other way and gives
        // negative values, three corners in line give zero; both are rejected.
        const double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        if (!(cross > 0)) return false;
        // Shoelace sum, twice the area until halved below; positive here because the turning
        // direction has been checked.
        area += a.x * b.y - b.x * a.y;
    }
    area *= 0.5;
    if (area < minAreaFraction * frameSize.area()) return false;
    auto length = [](cv::Point2d a, cv::Point2d b) { return std::hypot(a.x - b.x, a.y - b.y); };
    const double top = length(q[0], q[1]), right = length(q[1], q[2]), bottom = length(q[2], q[3]), left = length(q[3], q[0]);
    const double maxRatio = 6.0;
    // Multiplying instead of dividing copes with very short sides. A top of 300 against a bottom
    // of 40 fails, as 300 exceeds 240.
    if (top > maxRatio * bottom || bottom > maxRatio * top || left > maxRatio * right || right > maxRatio * left) return false;
    return true;
}

std::optional<Pose> poseFromHomography(const cv::Matx33d& h, cv::Size targetSize, double physicalWidth,
                                       const CameraIntrinsics& intrinsics) {
    if (!intrinsics.valid() || targetSize.width <= 0 || physicalWidth <= 0) return std::nullopt;
    // A 400x300 picture 0.2 m wide gives 0.0005 m per pixel, so hw is 0.1 and hh 0.075; the height
    // follows from the picture's proportions.
    const double metresPerPixel = physicalWidth / targetSize.width;
    const double hw = 0.5 * targetSize.width * metresPerPixel, hh = 0.5 * targetSize.height * metresPerPixel;
    // Must list the corners in mapCorners() order, and with z = 0, since IPPE solves for flat
    // objects only.
    const std::vector<cv::Point3d> object{{-hw, -hh, 0}, {hw, -hh, 0}, {hw, hh, 0}, {-hw, hh, 0}};
    const std::array<cv::Point2f, 4> mapped = mapCorners(h, targetSize);
    std::vector<cv::Point2d> image;
    for (const cv::Point2f& p : mapped) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
        image.emplace_back(p.x, p.y);
    }
    cv::Vec3d rvec, tvec;
    try {
        // Passing no distortion coefficients treats the lens as ideal. A solver failure and an
        // OpenCV exception both end as no pose.
        if (!cv::solvePnP(object, image, intrinsics.matrix(), cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_IPPE)) {
            return std::nullopt;
        }
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    Pose pose;
    // Expands the solver's axis-angle vector into the 3x3 matrix.
    cv::Rodrigues(rvec, pose.rotation);
    pose.translation = tvec;
    // The translation is where the picture's centre lies in camera coordinates, so a depth of
    // zero, below zero or NaN is no visible target.
    if (!(pose.translation[2] > 0)) return std::nullopt;
    return pose;
}

}  // namespace velmo::tracking

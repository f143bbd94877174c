/*
 * Prepares a target's picture at several sizes, then uses one of them to correct a rough
 * homography in a frame. The estimate is carried through the rounds as a single matrix from level
 * pixels to source pixels; each round warps, tracks, fits and multiplies its correction into it.
 * The target-to-frame homography is rebuilt at the end and checked against the starting corners.
 * Both calls need matching settings, because the flow pyramids are built for the window and level
 * count that the tracking later uses.
 */
#include "platform/tracking/alignment.h"

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "platform/tracking/geometry.h"

namespace velmo::tracking {
namespace {

constexpr int smallestLevelSide = 48;

// Pixel-centre scaling: a picture resized by `s` maps pixel x to (x + 0.5) s - 0.5.
cv::Matx33d scaling(double sx, double sy) { return {sx, 0, 0.5 * sx - 0.5, 0, sy, 0.5 * sy - 0.5, 0, 0, 1}; }

double quadArea(const std::array<cv::Point2f, 4>& q) {
    double a = 0;
    for (size_t i = 0; i < 4; ++i) {
        const cv::Point2f& p = q[i];
        const cv::Point2f& n = q[(i + 1) % 4];
        a += static_cast<double>(p.x) * n.y - static_cast<double>(n.x) * p.y;
    }
    return std::abs(a) / 2;
}

int margin(const AlignmentSettings& settings) { return settings.window / 2 + 2; }

}  // namespace

AlignmentTemplate makeAlignmentTemplate(const ImageTarget& target, const AlignmentSettings& settings) {
    AlignmentTemplate templ;
    templ.targetSize = cv::Size(target.width, target.height);
    if (target.detail.empty() || target.width <= 0 || target.height <= 0) return templ;
    const int m = margin(settings);
    cv::Mat picture = target.detail;
    // Four margins a side leave the mask below an inner area. With window 15 the margin is 9, so
    // 48 decides: a 200x100 picture is tried at 200x100 and 100x50, and 50x25 ends the loop.
    while (std::min(picture.cols, picture.rows) >= std::max(smallestLevelSide, 4 * m)) {
        AlignmentTemplate::Level level;
        level.picture = picture;
        level.fromTarget = scaling(static_cast<double>(picture.cols) / target.width, static_cast<double>(picture.rows) / target.height);
        level.scale = std::sqrt(static_cast<double>(picture.cols) * picture.rows / (static_cast<double>(target.width) * target.height));
        cv::Mat mask = cv::Mat::zeros(picture.size(), CV_8U);
        mask(cv::Rect(m, m, picture.cols - 2 * m, picture.rows - 2 * m)).setTo(255);
        cv::goodFeaturesToTrack(picture, level.corners, settings.corners, 0.01, std::max(3.0, picture.cols / 24.0), mask, 5);
        cv::buildOpticalFlowPyramid(picture, level.pyramid, cv::Size(settings.window, settings.window), settings.levels);
        // A level with too few corners could not pass alignHomography's count, so it is left out;
        // smaller ones are still tried.
        if (static_cast<int>(level.corners.size()) >= settings.minAgreeing) templ.levels.push_back(std::move(level));
        cv::Mat half;
        cv::resize(picture, half, cv::Size((picture.cols + 1) / 2, (picture.rows + 1) / 2), 0, 0, cv::INTER_AREA);
        picture = half;
    }
    return templ;
}

std::optional<cv::Matx33d> alignHomography(const cv::Mat& frame, const AlignmentTemplate& templ, const cv::Matx33d& homography,
                                           const AlignmentSettings& settings) {
    if (templ.levels.empty() || frame.empty() || frame.type() != CV_8UC1) return std::nullopt;
    const cv::Size targetSize = templ.targetSize;
    const std::array<cv::Point2f, 4> start = mapCorners(homography, targetSize);
    // Side scale of the target in the frame: 400x300 shown over 30000 square pixels gives
    // sqrt(30000 / 120000) = 0.5.
    const double apparent = std::sqrt(quadArea(start) / (static_cast<double>(targetSize.width) * targetSize.height));

    // The finest level that is coarser than the target shows in the frame by `finest`.
    const AlignmentTemplate::Level* level = &templ.levels.back();
    // Levels run from fine to coarse, so the first match is the finest allowed. At apparent 0.5
    // and finest 0.75 the limit is 0.375, which passes over scales 1 and 0.5 and takes 0.25; with
    // no match the coarsest stays.
    for (const AlignmentTemplate::Level& l : templ.levels) {
        if (l.scale <= settings.finest * apparent) {
            level = &l;
            break;
        }
    }
    // A frame far finer than the template is halved first, so that the warp does not alias.
    cv::Mat source = frame;
    cv::Matx33d toSource = cv::Matx33d::eye();
    // At apparent 3 and level scale 1 the ratio 3 gives one halving, then 1.5 stops the loop.
    for (double ratio = apparent / level->scale; ratio > 1.6 && source.cols > 64; ratio /= 2) {
        cv::pyrDown(source, source);
        toSource = scaling(0.5, 0.5) * toSource;
    }
    const cv::Size size = level->picture.size();
    const int m = margin(settings);
    const cv::Rect interior(m, m, size.width - 2 * m, size.height - 2 * m);
    // Read from right to left: level pixels to target pixels, to frame pixels, to source pixels.
    cv::Matx33d levelToSource = toSource * homography * level->fromTarget.inv();
    for (int round = 0; round < settings.rounds; ++round) {
        cv::Mat warped;
        cv::warpPerspective(source, warped, cv::Mat(levelToSource), size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
        // Where the frame covers the template: everywhere unless the target reaches out of it.
        cv::Mat covered;
        const std::array<cv::Point2f, 4> reach = mapCorners(levelToSource, size);
        const bool inside = std::all_of(reach.begin(), reach.end(), [&](const cv::Point2f& p) {
            return p.x >= 0 && p.y >= 0 && p.x <= static_cast<float>(source.cols - 1) && p.y <= static_cast<float>(source.rows - 1);
        });
        if (!inside) {
            cv::warpPerspective(cv::Mat(source.size(), CV_8U, cv::Scalar(255)), covered, cv::Mat(levelToSource), size,
                                cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, 0);
        }
        // Match brightness and contrast to the template's.
        cv::Scalar templateMean, templateDev, warpedMean, warpedDev;
        // An empty `covered` means no mask, so the whole picture counts; otherwise both pictures
        // are measured over the same covered pixels.
        cv::meanStdDev(level->picture, templateMean, templateDev, covered);
        cv::meanStdDev(warped, warpedMean, warpedDev, covered);
        // A nearly flat warp has nothing to follow, and its deviation would make the gain explode
        // or divide by zero.
        if (warpedDev[0] < 1.0) return std::nullopt;
        const double gain = templateDev[0] / warpedDev[0];
        // Template mean 120 and deviation 40 against 100 and 20 give gain 2 and offset -80, so 100
        // becomes 120.
        warped.convertTo(warped, CV_8U, gain, templateMean[0] - gain * warpedMean[0]);

        std::vector<cv::Point2f> moved;
        std::vector<uchar> ok;
        std::vector<float> error;
        cv::calcOpticalFlowPyrLK(level->pyramid, warped, level->corners, moved, ok, error, cv::Size(settings.window, settings.window),
                                 settings.levels, cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03));
        std::vector<cv::Point2f> from, to;
        for (size_t i = 0; i < level->corners.size(); ++i) {
            const cv::Point2f& c = level->corners[i];
            if (!ok[i] || !interior.contains(cv::Point(cvRound(moved[i].x), cvRound(moved[i].y)))) continue;
            if (!covered.empty() && !covered.at<uchar>(cvRound(c.y), cvRound(c.x))) continue;
            from.push_back(c);
            to.push_back(moved[i]);
        }
        if (static_cast<int>(from.size()) < settings.minAgreeing) return std::nullopt;
        std::vector<uchar> agreeing;
        const cv::Mat residual = cv::findHomography(from, to, cv::RANSAC, 1.0, agreeing, 500, 0.995);
        if (residual.empty() || cv::countNonZero(agreeing) < settings.minAgreeing) return std::nullopt;
        // The residual maps a level pixel to where it was found in the warp, which is itself
        // addressed in level coordinates, so it applies first and stands on the right.
        levelToSource = levelToSource * cv::Matx33d(residual);
    }
    const cv::Matx33d refined = toSource.inv() * levelToSource * level->fromTarget;
    const std::array<cv::Point2f, 4> end = mapCorners(refined, targetSize);
    // For a 400x300 target at apparent 0.5 the limit is 0.15 * 0.5 * 400 = 30 frame pixels; one
    // corner beyond it rejects the result.
    const double allowed = settings.maxShift * apparent * std::max(targetSize.width, targetSize.height);
    for (size_t i = 0; i < 4; ++i) {
        if (cv::norm(end[i] - start[i]) > allowed) return std::nullopt;
    }
    return refined * (1.0 / refined(2, 2));
}

}  // namespace velmo::tracking

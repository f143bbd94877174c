// Alignment: refines a recognised target's homography on the pixels themselves, so its
// corners land within a few pixels even where feature positions are off (a blurred frame
// moves FAST corners inwards by about the blur's width; a small target's features come from
// a coarse scale of the picture).
//
// The target's detail picture (ImageTarget::detail) and its halvings, each with its strongest
// corners, make the template (made once a target); the level nearest the size the target
// has in the frame is used. Each round, the frame is warped into the template's
// geometry through the current homography (so perspective is undone and only a small
// residual motion remains), its brightness and contrast matched to the template's, and the
// template's strongest corners are followed into it by pyramidal Lucas-Kanade optical flow;
// the residual homography fitted to them (RANSAC) corrects the estimate. Blur and motion
// streaks are symmetric, so they smear the pixels but move neither the correlation peak nor
// the corners' flow.
//
// A result is given only when enough corners agree and the correction stays small (a
// fraction of the target's size in the frame); otherwise the caller keeps what it had.
//
// Thread safety: pure function; any thread.
#pragma once

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/tracking/image_target.h"

namespace velmo::tracking {

struct AlignmentSettings {
    int corners = 60;        // template corners followed
    int window = 15;         // Lucas-Kanade window, template pixels
    int levels = 2;          // pyramid levels of the flow
    int rounds = 2;
    int minAgreeing = 16;    // corners that must agree with the residual homography
    double maxShift = 0.15;  // largest corner correction, as a fraction of the target's size in the frame
    double finest = 0.75;    // template level: the finest no finer than this times the target's size in the frame
                             // (a coarser template aligns as well: a pixel of it is still under one of the frame's)
};

struct AlignmentTemplate {
    struct Level {
        cv::Mat picture;
        std::vector<cv::Mat> pyramid;     // of the flow
        std::vector<cv::Point2f> corners; // level pixels
        cv::Matx33d fromTarget;           // target pixels -> level pixels
        double scale = 1;                 // level pixels per target pixel
    };
    std::vector<Level> levels;            // finest first; none without a detail picture
    cv::Size targetSize;
};
AlignmentTemplate makeAlignmentTemplate(const ImageTarget& target, const AlignmentSettings& settings = {});

// `frame` is the grey (CV_8UC1) frame the homography (target pixels -> frame pixels) was
// found in. Nothing when the template is empty or the alignment did not hold.
std::optional<cv::Matx33d> alignHomography(const cv::Mat& frame, const AlignmentTemplate& templ, const cv::Matx33d& homography,
                                           const AlignmentSettings& settings = {});

}  // namespace velmo::tracking

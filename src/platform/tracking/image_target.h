// ImageTarget: one picture the tracker can recognise, as features in the picture's own pixel
// coordinates (x right, y down, origin at the top-left corner of the picture), plus its
// physical width for the pose. Made by compileTarget() from a picture, or read from a target
// data file (target_data.h); both give the same value.
//
// Pictures come in through decodePicture()/loadPicture(), which are the module's one picture
// decoder (platform/assets/picture.h, picture_files.h) with each side capped at
// maxTargetPictureSide: PNG or JPEG only, the header and the decode work judged before any
// pixel is decoded, so the same caps hold for every picture the tracker and its tools read
// (frames from a folder included). Errors are the decoder's ("<path>: truncated PNG data").
//
// Keypoints are multi-scale and multi-view: the picture is described at several sizes, so
// that a camera frame needs only a shallow pyramid of its own (the expensive part of
// detection), and at every other size also squeezed to half along four directions (0, 45,
// 90, 135 degrees), as a camera tilted by about 60 degrees sees it, since ORB descriptors do
// not follow such a squeeze. Every keypoint's position is mapped back to full-picture
// coordinates; `octave` holds the index of the compile scale plus 100 times the view (0
// straight, 1..4 the squeezed ones), see compileView().
//
// Thread safety: values and pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include "platform/result.h"

namespace velmo::tracking {

inline constexpr int maxTargetPictureSide = 8192;
inline constexpr int detailSide = 320;

struct ImageTarget {
    std::string name;
    int width = 0;                 // picture size in pixels
    int height = 0;
    float physicalWidth = 0.1f;    // metres across the picture's width
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;           // one row of 32 bytes (CV_8U) per keypoint
    cv::Mat preview;               // small grey thumbnail (CV_8U), for tools and people
    cv::Mat detail;                // grey picture of at most detailSide a side (CV_8U), which a
                                   // recognised target's corners are aligned on (alignment.h);
                                   // empty in files of the first format version

    float physicalHeight() const { return width > 0 ? physicalWidth * static_cast<float>(height) / static_cast<float>(width) : 0.f; }
};

// The compile view a keypoint came from (0 straight, 1..4 squeezed) and its scale index;
// any octave a file holds gives values in range.
inline int compileView(const cv::KeyPoint& k) { return k.octave < 0 ? 0 : k.octave / 100; }
inline int compileScale(const cv::KeyPoint& k) { return k.octave < 0 ? 0 : k.octave % 100; }

// Grey (CV_8UC1) or colour (CV_8UC3, BGR) pixels of a PNG or JPEG.
Result<cv::Mat> decodePicture(std::span<const uint8_t> bytes, bool colour = false);
Result<cv::Mat> loadPicture(const std::string& path, bool colour = false);

// Describes a grey picture as a target. Fails on an empty or tiny picture (a side under 16
// px) or when fewer than 8 features are found (nothing a camera could recognise).
Result<ImageTarget> compileTarget(const cv::Mat& grey, std::string name, float physicalWidth);

// The default physical width of a target whose source gives none (10 cm).
inline constexpr float defaultPhysicalWidth = 0.1f;

}  // namespace velmo::tracking

#include "platform/tracking/image_target.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "platform/assets/picture.h"
#include "platform/assets/picture_files.h"
#include "platform/tracking/features.h"

namespace velmo::tracking {
namespace {

// Compile scales: the picture's longer side is brought to at most this many pixels (a little
// more than a camera frame, which is described at its own size only), then described again
// at each step down to about 100 pixels.
constexpr int compileLongSide = 800;
constexpr float compileScaleStep = 0.8f;
constexpr int compileSmallestLongSide = 100;
constexpr int previewSide = 64;

// Squeezed views: four directions, to half (about a 60-degree tilt), at every other scale.
constexpr int tiltDirections = 4;
constexpr double tiltSqueeze = 0.5;

// Describes the picture as seen through `toView` (picture pixels -> view pixels, an affine
// map: a scaling, or a scaling and a squeeze as a tilted camera sees it) and adds the
// keypoints, mapped back to picture pixels, to the target.
void describeView(const cv::Mat& grey, cv::Matx23d toView, int index, FeatureExtractor& extractor, ImageTarget& target,
                  std::vector<cv::Mat>& descriptorRows) {
    const cv::Matx22d linear(toView(0, 0), toView(0, 1), toView(1, 0), toView(1, 1));
    const bool plain = toView(0, 1) == 0 && toView(1, 0) == 0 && toView(0, 0) == toView(1, 1);
    cv::Mat view, mask;
    if (plain) {
        const double scale = toView(0, 0);
        cv::resize(grey, view, cv::Size(), scale, scale, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    } else {
        // Place the squeezed picture in its own bounding box.
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (const cv::Point2d corner : {cv::Point2d(0, 0), cv::Point2d(grey.cols, 0), cv::Point2d(grey.cols, grey.rows), cv::Point2d(0, grey.rows)}) {
            const cv::Vec2d p = linear * cv::Vec2d(corner.x, corner.y);
            x0 = std::min(x0, static_cast<float>(p[0]));
            y0 = std::min(y0, static_cast<float>(p[1]));
            x1 = std::max(x1, static_cast<float>(p[0]));
            y1 = std::max(y1, static_cast<float>(p[1]));
        }
        toView(0, 2) = -x0;
        toView(1, 2) = -y0;
        const cv::Size size(static_cast<int>(std::ceil(x1 - x0)), static_cast<int>(std::ceil(y1 - y0)));
        // Blur first, as the squeeze would otherwise alias.
        cv::Mat smooth;
        cv::GaussianBlur(grey, smooth, cv::Size(), 0.8 / std::sqrt(std::abs(cv::determinant(linear))));
        cv::warpAffine(smooth, view, cv::Mat(toView), size, cv::INTER_AREA, cv::BORDER_CONSTANT, 0);
        cv::warpAffine(cv::Mat(grey.size(), CV_8U, cv::Scalar(255)), mask, cv::Mat(toView), size, cv::INTER_NEAREST, cv::BORDER_CONSTANT, 0);
        cv::erode(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
    }
    const Features features = extractor.extract(view, mask);
    cv::Matx33d back(toView(0, 0), toView(0, 1), toView(0, 2), toView(1, 0), toView(1, 1), toView(1, 2), 0, 0, 1);
    back = back.inv();
    const double sizeScale = 1.0 / std::sqrt(std::abs(cv::determinant(linear)));
    for (cv::KeyPoint k : features.keypoints) {
        const cv::Vec3d p = back * cv::Vec3d(k.pt.x, k.pt.y, 1);
        k.pt = cv::Point2f(static_cast<float>(p[0]), static_cast<float>(p[1]));
        k.size = static_cast<float>(k.size * sizeScale);
        k.octave = index;
        target.keypoints.push_back(k);
    }
    if (!features.descriptors.empty()) descriptorRows.push_back(features.descriptors);
}

}  // namespace

namespace {

constexpr PictureLimits targetPictureLimits{maxTargetPictureSide,
                                            uint64_t{maxTargetPictureSide} * uint64_t{maxTargetPictureSide}};

// Grey pixels as they are; RGB into OpenCV's BGR order.
cv::Mat toMat(PixelImage& image) {
    cv::Mat view(image.height, image.width, image.channels == 1 ? CV_8UC1 : CV_8UC3, image.pixels.data());
    cv::Mat out;
    if (image.channels == 1) {
        out = view.clone();
    } else {
        cv::cvtColor(view, out, cv::COLOR_RGB2BGR);
    }
    return out;
}

}  // namespace

Result<cv::Mat> decodePicture(std::span<const uint8_t> bytes, bool colour) {
    Result<PixelImage> image = velmo::decodePicture(bytes, "picture", colour ? 3 : 1, targetPictureLimits);
    if (!image) return image.error();
    return toMat(*image);
}

Result<cv::Mat> loadPicture(const std::string& path, bool colour) {
    Result<PixelImage> image = readPictureFile(path, colour ? 3 : 1, targetPictureLimits);
    if (!image) return image.error();
    return toMat(*image);
}

Result<ImageTarget> compileTarget(const cv::Mat& grey, std::string name, float physicalWidth) {
    if (grey.empty() || grey.type() != CV_8UC1) return fail("target picture is empty or not grey");
    if (grey.cols < 16 || grey.rows < 16) return fail("target picture is too small (", std::to_string(grey.cols), "x", std::to_string(grey.rows), ")");
    if (!std::isfinite(physicalWidth) || physicalWidth <= 0.f) physicalWidth = defaultPhysicalWidth;

    ImageTarget target;
    target.name = std::move(name);
    target.width = grey.cols;
    target.height = grey.rows;
    target.physicalWidth = physicalWidth;

    const int longSide = std::max(grey.cols, grey.rows);
    // Upscaling adds nothing a camera could see: the largest scale is the picture's own size.
    float scale = std::min(1.f, static_cast<float>(compileLongSide) / static_cast<float>(longSide));
    FeatureSettings settings;
    settings.maxFeatures = 400;
    FeatureExtractor extractor(settings);
    std::vector<cv::Mat> descriptorRows;
    for (int index = 0; static_cast<float>(longSide) * scale >= compileSmallestLongSide || index == 0; ++index) {
        describeView(grey, cv::Matx23d(scale, 0, 0.5 * scale - 0.5, 0, scale, 0.5 * scale - 0.5), index, extractor, target, descriptorRows);
        if (index % 2 == 0) {
            for (int direction = 0; direction < tiltDirections; ++direction) {
                const double a = CV_PI * direction / tiltDirections, c = std::cos(a), s = std::sin(a);
                // Squeeze along the direction a: R(-a) diag(tiltSqueeze, 1) R(a), after the scaling.
                const cv::Matx22d r(c, s, -s, c);
                const cv::Matx22d squeeze = r.t() * cv::Matx22d(tiltSqueeze, 0, 0, 1) * r * static_cast<double>(scale);
                describeView(grey, cv::Matx23d(squeeze(0, 0), squeeze(0, 1), 0, squeeze(1, 0), squeeze(1, 1), 0), index + 100 * (direction + 1), extractor, target,
                             descriptorRows);
            }
        }
        scale *= compileScaleStep;
        if (index > 16) break;
    }
    if (target.keypoints.size() < 8) return fail("target picture has too few features to be recognised");
    cv::vconcat(descriptorRows, target.descriptors);
    const float detailScale = std::min(1.f, static_cast<float>(detailSide) / static_cast<float>(longSide));
    cv::resize(grey, target.detail,
               cv::Size(std::max(1, static_cast<int>(std::lround(grey.cols * detailScale))),
                        std::max(1, static_cast<int>(std::lround(grey.rows * detailScale)))),
               0, 0, cv::INTER_AREA);
    const float previewScale = static_cast<float>(previewSide) / static_cast<float>(longSide);
    cv::resize(grey, target.preview,
               cv::Size(std::max(1, static_cast<int>(std::lround(grey.cols * previewScale))),
                        std::max(1, static_cast<int>(std::lround(grey.rows * previewScale)))),
               0, 0, cv::INTER_AREA);
    return target;
}

}  // namespace velmo::tracking

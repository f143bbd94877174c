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
        cv::Mat scaled;
        cv::resize(grey, scaled, cv::Size(), scale, scale, scale < 1.f ? cv::INTER_AREA : cv::INTER_LINEAR);
        // Keypoints are counted per scale relative to the area, so small scales add fewer.
        Features features = extractor.extract(scaled);
        for (size_t i = 0; i < features.keypoints.size(); ++i) {
            cv::KeyPoint k = features.keypoints[i];
            k.pt.x = (k.pt.x + 0.5f) / scale - 0.5f;
            k.pt.y = (k.pt.y + 0.5f) / scale - 0.5f;
            k.size /= scale;
            k.octave = index;
            target.keypoints.push_back(k);
        }
        if (!features.descriptors.empty()) descriptorRows.push_back(features.descriptors);
        scale *= compileScaleStep;
        if (index > 16) break;
    }
    if (target.keypoints.size() < 8) return fail("target picture has too few features to be recognised");
    cv::vconcat(descriptorRows, target.descriptors);
    const float previewScale = static_cast<float>(previewSide) / static_cast<float>(longSide);
    cv::resize(grey, target.preview,
               cv::Size(std::max(1, static_cast<int>(std::lround(grey.cols * previewScale))),
                        std::max(1, static_cast<int>(std::lround(grey.rows * previewScale)))),
               0, 0, cv::INTER_AREA);
    return target;
}

}  // namespace velmo::tracking

#include "platform/tracking/image_target.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/assets/picture.h"
#include "platform/files.h"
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

Result<cv::Mat> decodePicture(std::span<const uint8_t> bytes, bool colour) {
    Result<PictureInfo> info = inspectPicture(bytes);
    if (!info) return info.error();
    if (info->width > static_cast<uint32_t>(maxTargetPictureSide) || info->height > static_cast<uint32_t>(maxTargetPictureSide)) {
        return fail("picture is too large (", std::to_string(info->width), "x", std::to_string(info->height), ", at most ",
                    std::to_string(maxTargetPictureSide), " a side)");
    }
    cv::Mat decoded;
    try {
        const cv::Mat encoded(1, static_cast<int>(bytes.size()), CV_8U, const_cast<uint8_t*>(bytes.data()));
        decoded = cv::imdecode(encoded, colour ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE);
    } catch (const cv::Exception& error) {
        return fail("cannot decode picture: ", error.what());
    }
    if (decoded.empty()) return fail("cannot decode picture (corrupt ", info->format == PictureFormat::png ? "PNG" : "JPEG", " data)");
    if (decoded.cols != static_cast<int>(info->width) || decoded.rows != static_cast<int>(info->height)) {
        return fail("picture decodes to a size other than its header's");
    }
    return decoded;
}

Result<cv::Mat> loadPicture(const std::string& path, bool colour) {
    Result<std::vector<uint8_t>> bytes = readAll(path);
    if (!bytes) return bytes.error();
    Result<cv::Mat> picture = decodePicture(*bytes, colour);
    if (!picture) return fail(path, ": ", picture.message());
    return picture;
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

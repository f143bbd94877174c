/*
 * Keeps the newest camera frame as a pixel handle with its size and layout, and converts it to
 * RGBA in the reader's buffer.
 */
#include "platform/tracking/camera_image.h"

#include <opencv2/imgproc.hpp>

namespace velmo::tracking {

void CameraImage::publish(const Frame& frame) {
    if (!frame.colour.empty()) {
        publish(frame.colour);
        return;
    }
    if (frame.raw.empty() || frame.grey.empty()) return;
    std::lock_guard lock(mutex_);
    pixels_ = frame.raw;
    format_ = frame.rawFormat;
    bgr_ = false;
    // The size comes from the grey picture because an NV21 matrix has half as many rows again:
    // 640x480 is stored as 720 rows.
    width_ = frame.grey.cols;
    height_ = frame.grey.rows;
    revision_.fetch_add(1, std::memory_order_acq_rel);
}

void CameraImage::publish(const cv::Mat& colour) {
    if (colour.empty() || colour.type() != CV_8UC3) return;
    std::lock_guard lock(mutex_);
    pixels_ = colour;
    bgr_ = true;
    width_ = colour.cols;
    height_ = colour.rows;
    revision_.fetch_add(1, std::memory_order_acq_rel);
}

uint64_t CameraImage::read(std::vector<uint8_t>& rgba, int& width, int& height) const {
    cv::Mat pixels;
    bool bgr = true;
    PixelFormat format = PixelFormat::rgba;
    uint64_t revision = 0;
    {
        std::lock_guard lock(mutex_);
        pixels = pixels_;
        bgr = bgr_;
        format = format_;
        width = width_;
        height = height_;
        // Taken under the lock, so the number returned belongs to exactly the pixels copied above.
        revision = revision_.load(std::memory_order_acquire);
    }
    rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    if (pixels.empty()) return revision;
    // Wraps the reader's buffer; its size and type already match the result, so the conversions
    // write there without allocating.
    cv::Mat out(height, width, CV_8UC4, rgba.data());
    if (bgr) {
        cv::cvtColor(pixels, out, cv::COLOR_BGR2RGBA);
    } else if (format == PixelFormat::nv21) {
        cv::cvtColor(pixels, out, cv::COLOR_YUV2RGBA_NV21);
    } else {
        pixels.copyTo(out);
    }
    return revision;
}

}  // namespace velmo::tracking

#include "platform/tracking/camera_image.h"

#include <opencv2/imgproc.hpp>

namespace velmo::tracking {

void CameraImage::publish(const cv::Mat& colour) {
    if (colour.empty() || colour.type() != CV_8UC3) return;
    std::lock_guard lock(mutex_);
    rgba_.resize(colour.total() * 4);
    cv::Mat out(colour.rows, colour.cols, CV_8UC4, rgba_.data());
    cv::cvtColor(colour, out, cv::COLOR_BGR2RGBA);
    width_ = colour.cols;
    height_ = colour.rows;
    revision_.fetch_add(1, std::memory_order_acq_rel);
}

uint64_t CameraImage::read(std::vector<uint8_t>& rgba, int& width, int& height) const {
    std::lock_guard lock(mutex_);
    rgba = rgba_;
    width = width_;
    height = height_;
    return revision_.load(std::memory_order_acquire);
}

}  // namespace velmo::tracking

// CameraImage: the newest camera frame, for drawing the camera behind the AR view, with a
// revision counter. The tracker publishes every frame it takes from its source; publishing
// keeps the frame's pixels as they are (shared, no copy, no conversion). A reader compares
// revision() with the one it took last and reads RGBA pixels only when they changed: read()
// converts then (NV21 straight to RGBA, BGR to RGBA), so a frame nobody draws is never
// converted, and nothing here waits for a reader or knows about textures.
//
// Thread safety: publish and read from any thread (one internal lock, held only to swap the
// pixels' handles; the conversion runs outside it).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/tracking/frame_source.h"

namespace velmo::tracking {

class CameraImage {
public:
    // A frame without colour or raw pixels is ignored.
    void publish(const Frame& frame);
    // `colour` is BGR (CV_8UC3); an empty picture is ignored.
    void publish(const cv::Mat& colour);
    // 0 until the first frame; each publish adds one.
    uint64_t revision() const { return revision_.load(std::memory_order_acquire); }
    // Fills `rgba` with the pixels (width * height * 4 bytes, rows top to bottom) and returns
    // their revision.
    uint64_t read(std::vector<uint8_t>& rgba, int& width, int& height) const;

private:
    mutable std::mutex mutex_;
    cv::Mat pixels_;  // BGR, RGBA or NV21, as published
    PixelFormat format_ = PixelFormat::rgba;
    bool bgr_ = true;
    int width_ = 0, height_ = 0;
    std::atomic<uint64_t> revision_{0};
};

}  // namespace velmo::tracking

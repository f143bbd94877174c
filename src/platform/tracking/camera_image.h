// CameraImage: the newest camera frame as CPU RGBA pixels with a revision counter, for
// drawing the camera behind the AR view. The tracker publishes every frame it takes from its
// source; a reader compares revision() with the one it took last and copies the pixels only
// when they changed, so nothing here waits for a reader or knows about textures.
//
// Thread safety: publish and read from any thread (one internal lock; a read copies).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

namespace velmo::tracking {

class CameraImage {
public:
    // `colour` is BGR (CV_8UC3); an empty picture is ignored.
    void publish(const cv::Mat& colour);
    // 0 until the first frame; each publish adds one.
    uint64_t revision() const { return revision_.load(std::memory_order_acquire); }
    // Copies the pixels (width * height * 4 bytes, rows top to bottom) and returns their revision.
    uint64_t read(std::vector<uint8_t>& rgba, int& width, int& height) const;

private:
    mutable std::mutex mutex_;
    std::vector<uint8_t> rgba_;
    int width_ = 0, height_ = 0;
    std::atomic<uint64_t> revision_{0};
};

}  // namespace velmo::tracking

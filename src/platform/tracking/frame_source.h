// Frame sources: where the tracker's camera frames come from, behind one interface.
//
//   VideoFrameSource     a camera or a video file through OpenCV's video input
//   PictureFolderSource  the PNG/JPEG pictures of a folder, in name order, one a frame
//   PushedFrameSource    frames pushed by someone else: the host's camera (RGBA or NV21
//                        buffers through JNI, Velmo.pushCameraFrame in module/velmo_jni.cpp) or a test
//   SyntheticFrameSource (synthetic_source.h) a target picture warped into a background
//
// next() is called once per engine frame on the main thread; it returns the newest frame
// not yet returned, or nothing when none arrived since (a live source) or when the source has
// ended (finished() tells). A source never blocks the main thread: live input is read by
// OpenCV's capture or queued by the pusher, and only the newest frame is kept.
//
// Frames: `grey` (CV_8UC1) is what the tracker reads, always there. Colour comes as the
// source has it: `colour` BGR (CV_8UC3) for files, folders and synthetic frames; for pushed
// frames `colour` is empty and `raw` holds the bytes as they arrived (NV21, whose luma plane
// is `grey` itself, or RGBA), converted only when someone asks (bgr(), or the camera image
// when the AR view draws it), never per frame on the tracker's path. Pixels are never
// written after a frame is made, so its matrices may be shared between threads. `time` in
// seconds on the source's own clock (frame index / rate for files and folders; the host's
// time stamp for pushed frames).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/result.h"

namespace cv {
class VideoCapture;
}

namespace velmo::tracking {

enum class PixelFormat { rgba, nv21 };

struct Frame {
    cv::Mat colour;                       // BGR, or empty (see raw)
    cv::Mat grey;
    double time = 0.0;
    uint64_t index = 0;
    cv::Mat raw;                          // NV21 (height * 3 / 2 rows) or RGBA (CV_8UC4), or empty
    PixelFormat rawFormat = PixelFormat::rgba;

    // The frame in BGR: `colour`, or converted from `raw` (each call converts).
    cv::Mat bgr() const;
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual std::optional<Frame> next() = 0;
    virtual bool finished() const { return false; }
};

class VideoFrameSource final : public FrameSource {
public:
    static Result<std::unique_ptr<VideoFrameSource>> openFile(const std::string& path);
    static Result<std::unique_ptr<VideoFrameSource>> openCamera(int index);
    ~VideoFrameSource() override;
    std::optional<Frame> next() override;
    bool finished() const override { return finished_; }

private:
    VideoFrameSource();
    std::unique_ptr<cv::VideoCapture> capture_;
    double rate_ = 30.0;
    uint64_t index_ = 0;
    bool finished_ = false;
};

class PictureFolderSource final : public FrameSource {
public:
    // Lists the folder once; fails when it cannot be listed or holds no .png/.jpg/.jpeg.
    static Result<std::unique_ptr<PictureFolderSource>> open(const std::string& folder, double rate = 30.0);
    std::optional<Frame> next() override;
    bool finished() const override { return position_ >= files_.size(); }
    const std::vector<std::string>& files() const { return files_; }

private:
    std::vector<std::string> files_;
    size_t position_ = 0;
    double rate_ = 30.0;
};

// Frames pushed from another thread. push() copies the bytes at once, so the caller's
// buffer may be reused as soon as it returns; an NV21 frame's grey is its luma plane, an
// RGBA frame's is converted. A frame pushed before the previous one was taken replaces it.
class PushedFrameSource final : public FrameSource {
public:
    // Any thread. Fails (and keeps nothing) on a size that does not fit the bytes or is out
    // of range (1..8192 a side; NV21 needs even sides).
    Status push(std::span<const uint8_t> bytes, int width, int height, PixelFormat format, double time);
    std::optional<Frame> next() override;  // main thread
    uint64_t pushedCount() const;

    // The source the host's JNI entry point pushes into (class-level, like the module's
    // Instance fields): the AR view sets it when it starts and clears it when it stops.
    static void setHostSource(std::shared_ptr<PushedFrameSource> source);
    static std::shared_ptr<PushedFrameSource> hostSource();

private:
    mutable std::mutex mutex_;
    std::optional<Frame> pending_;
    uint64_t pushed_ = 0;
};

// The JNI entry point's work, without JNI (desktop tests call it directly): pushes into the
// host source, or fails when none is set.
Status pushHostFrame(std::span<const uint8_t> bytes, int width, int height, PixelFormat format, double time);

}  // namespace velmo::tracking

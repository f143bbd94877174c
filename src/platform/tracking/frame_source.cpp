/*
 * Turns video, camera, folder and pushed pixels into frames whose grey picture is ready for the
 * tracker. Video and folder sources are pulled: next() reads one picture, makeFrame() derives its
 * grey, and the time is the index divided by the rate. Pushed frames arrive from another thread
 * instead, are copied and converted there, and wait in a single slot that next() empties. A
 * process-wide slot holds the source that pushHostFrame() feeds, so setHostSource() has to run
 * before host frames are accepted.
 */
#include "platform/tracking/frame_source.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "platform/files.h"
#include "platform/tracking/image_target.h"

namespace velmo::tracking {
namespace {

// Takes over `colour`, which must have the BGR channels the grey conversion expects; grey gets
// pixels of its own.
Frame makeFrame(cv::Mat colour, double time, uint64_t index) {
    Frame f;
    f.colour = std::move(colour);
    cv::cvtColor(f.colour, f.grey, cv::COLOR_BGR2GRAY);
    f.time = time;
    f.index = index;
    return f;
}

bool isPictureName(const std::string& name) {
    auto endsWith = [&](std::string_view suffix) {
        if (name.size() < suffix.size()) return false;
        for (size_t i = 0; i < suffix.size(); ++i) {
            // std::tolower needs a non-negative value, hence the cast for bytes above 127. Only
            // the name is lowered, so suffixes must be given in lower case.
            if (std::tolower(static_cast<unsigned char>(name[name.size() - suffix.size() + i])) != suffix[i]) return false;
        }
        return true;
    };
    return endsWith(".png") || endsWith(".jpg") || endsWith(".jpeg");
}

// Guards the slot alone; a source's frames are under its own mutex.
std::mutex hostMutex;
std::shared_ptr<PushedFrameSource> hostSourceSlot;

}  // namespace

cv::Mat Frame::bgr() const {
    // With neither colour nor raw bytes the result is an empty matrix. The colour matrix is
    // returned sharing its pixels, not copied.
    if (!colour.empty() || raw.empty()) return colour;
    cv::Mat out;
    cv::cvtColor(raw, out, rawFormat == PixelFormat::nv21 ? cv::COLOR_YUV2BGR_NV21 : cv::COLOR_RGBA2BGR);
    return out;
}

// Constructor and destructor are defined here because the header only forward-declares
// cv::VideoCapture, which unique_ptr needs complete to delete.
VideoFrameSource::VideoFrameSource() : capture_(std::make_unique<cv::VideoCapture>()) {}
VideoFrameSource::~VideoFrameSource() = default;

Result<std::unique_ptr<VideoFrameSource>> VideoFrameSource::openFile(const std::string& path) {
    std::unique_ptr<VideoFrameSource> source(new VideoFrameSource());
    try {
        // File readers only (FFmpeg, then OpenCV's own MJPEG reader): letting OpenCV try every
        // backend on a file name also probes cameras and image sequences.
        if (!source->capture_->open(path, cv::CAP_FFMPEG) && !source->capture_->open(path, cv::CAP_OPENCV_MJPEG)) {
            return fail("cannot open video ", path);
        }
    } catch (const cv::Exception& error) {
        return fail("cannot open video ", path, ": ", error.what());
    }
    const double rate = source->capture_->get(cv::CAP_PROP_FPS);
    // A rate of zero, NaN or 1000 and more leaves the default of 30, so next() never divides by
    // zero.
    if (rate > 0 && rate < 1000) source->rate_ = rate;
    return source;
}

Result<std::unique_ptr<VideoFrameSource>> VideoFrameSource::openCamera(int index) {
    std::unique_ptr<VideoFrameSource> source(new VideoFrameSource());
    try {
        if (!source->capture_->open(index)) return fail("cannot open camera ", std::to_string(index));
    } catch (const cv::Exception& error) {
        return fail("cannot open camera ", std::to_string(index), ": ", error.what());
    }
    return source;
}

std::optional<Frame> VideoFrameSource::next() {
    if (finished_) return std::nullopt;
    cv::Mat picture;
    try {
        // The end of the input and a failed read are treated alike: the source is finished for
        // good and later calls return at once.
        if (!capture_->read(picture) || picture.empty()) {
            finished_ = true;
            return std::nullopt;
        }
    } catch (const cv::Exception&) {
        finished_ = true;
        return std::nullopt;
    }
    // A single-channel picture is widened first, as makeFrame() converts from BGR.
    if (picture.type() == CV_8UC1) cv::cvtColor(picture, picture, cv::COLOR_GRAY2BGR);
    // Counts from 0 and only for pictures really read: at 25 frames a second, index 50 gets time
    // 2.0.
    const uint64_t index = index_++;
    return makeFrame(std::move(picture), static_cast<double>(index) / rate_, index);
}

Result<std::unique_ptr<PictureFolderSource>> PictureFolderSource::open(const std::string& folder, double rate) {
    Result<std::vector<std::string>> names = listDirectory(folder);
    if (!names) return names.error();
    auto source = std::make_unique<PictureFolderSource>();
    for (const std::string& name : *names) {
        if (isPictureName(name)) source->files_.push_back(folder + "/" + name);
    }
    // Plain string order, so "10.png" comes before "2.png"; numbered pictures need leading zeros
    // to play in sequence.
    std::sort(source->files_.begin(), source->files_.end());
    if (source->files_.empty()) return fail("no pictures in ", folder);
    source->rate_ = rate > 0 ? rate : 30.0;
    return source;
}

std::optional<Frame> PictureFolderSource::next() {
    // An unreadable picture is skipped, so one bad file does not end the sequence.
    while (position_ < files_.size()) {
        // Advanced before loading, so an unreadable picture still uses up its index and time: if
        // file 1 fails at rate 30, file 2 keeps time 2/30.
        const uint64_t index = position_++;
        Result<cv::Mat> picture = loadPicture(files_[index], true);
        if (picture) return makeFrame(std::move(*picture), static_cast<double>(index) / rate_, index);
    }
    return std::nullopt;
}

Status PushedFrameSource::push(std::span<const uint8_t> bytes, int width, int height, PixelFormat format, double time) {
    // Checked before any size arithmetic, so the products below stay small and positive.
    if (width < 1 || height < 1 || width > maxTargetPictureSide || height > maxTargetPictureSide) {
        return fail("camera frame size ", std::to_string(width), "x", std::to_string(height), " is out of range");
    }
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    Frame frame;
    frame.time = time;
    frame.rawFormat = format;
    if (format == PixelFormat::rgba) {
        if (bytes.size() < pixels * 4) return fail("camera frame has ", std::to_string(bytes.size()), " bytes, RGBA needs ", std::to_string(pixels * 4));
        // The inner matrix only borrows the caller's buffer; clone() makes the copy that outlives
        // this call. The const_cast is for the constructor's signature, nothing writes through it.
        frame.raw = cv::Mat(height, width, CV_8UC4, const_cast<uint8_t*>(bytes.data())).clone();
        cv::cvtColor(frame.raw, frame.grey, cv::COLOR_RGBA2GRAY);
    } else {
        // NV21 stores one colour pair per 2x2 block, so odd sides would not give whole rows:
        // 640x480 takes 720 rows, 460800 bytes.
        if (width % 2 != 0 || height % 2 != 0) return fail("an NV21 camera frame needs even sides");
        if (bytes.size() < pixels * 3 / 2) return fail("camera frame has ", std::to_string(bytes.size()), " bytes, NV21 needs ", std::to_string(pixels * 3 / 2));
        // The luma plane is the grey picture: no conversion at all.
        frame.raw = cv::Mat(height * 3 / 2, width, CV_8UC1, const_cast<uint8_t*>(bytes.data())).clone();
        // Shares memory with `raw`; the reference count keeps the buffer alive for either matrix.
        frame.grey = frame.raw.rowRange(0, height);
    }
    // Locked only after copying and converting, so next() waits for no more than the hand-over.
    // Rejected pushes have returned by now and use no index; a gap in the indices therefore shows
    // replaced frames.
    std::lock_guard lock(mutex_);
    frame.index = pushed_++;
    pending_ = std::move(frame);
    return {};
}

std::optional<Frame> PushedFrameSource::next() {
    std::lock_guard lock(mutex_);
    std::optional<Frame> frame = std::move(pending_);
    // A moved-from optional still counts as filled; without the reset the next call would return a
    // hollow frame.
    pending_.reset();
    return frame;
}

uint64_t PushedFrameSource::pushedCount() const {
    std::lock_guard lock(mutex_);
    return pushed_;
}

void PushedFrameSource::setHostSource(std::shared_ptr<PushedFrameSource> source) {
    std::lock_guard lock(hostMutex);
    hostSourceSlot = std::move(source);
}

std::shared_ptr<PushedFrameSource> PushedFrameSource::hostSource() {
    std::lock_guard lock(hostMutex);
    return hostSourceSlot;
}

Status pushHostFrame(std::span<const uint8_t> bytes, int width, int height, PixelFormat format, double time) {
    // Holding a shared pointer keeps the source alive through the push, even if another thread
    // clears the slot meanwhile.
    const std::shared_ptr<PushedFrameSource> source = PushedFrameSource::hostSource();
    if (!source) return fail("no camera frame source is listening (the AR view is not running)");
    return source->push(bytes, width, height, format, time);
}

}  // namespace velmo::tracking

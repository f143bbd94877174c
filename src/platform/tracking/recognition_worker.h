// RecognitionWorker: runs recognition (recognizer.h) on a thread of its own, so that the
// thread that feeds frames only tracks and applies results.
//
// One request at a time: submit() hands over a grey frame (the worker keeps it; the caller
// must not write into its pixels afterwards) with the targets to leave out, and is refused
// while a request is queued or running; take() returns the finished result, if there is one,
// tagged with the request's serial number. The worker keeps its own copy of the target set:
// addTarget() and removeTarget() take effect before the next recognition starts, never in
// the middle of one. A result may name a target removed since; the caller drops those.
//
// stop() (and the destructor) ends the thread (requestStop() only asks): a recognition in progress stops at its next
// step (recognizer.h) and its result is discarded, a queued one never starts, so stopping
// takes at most one step of one recognition.
//
// Hooks, when set, are called on the worker thread as each recognition starts and once its
// result can be taken (tests make the worker slow on purpose by blocking in `started`, and
// wait for `finished` instead of sleeping); `started` must return for stop() to finish.
//
// Thread safety: every method from the owning thread (the main thread); the work runs on the
// worker's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/tracking/recognizer.h"

namespace velmo::tracking {

struct RecognitionHooks {
    std::function<void()> started;
    std::function<void()> finished;
};

class RecognitionWorker {
public:
    struct Result {
        uint64_t serial = 0;
        std::vector<Detection> detections;
    };

    explicit RecognitionWorker(RecognizerSettings settings, RecognitionHooks hooks = {});
    ~RecognitionWorker();
    RecognitionWorker(const RecognitionWorker&) = delete;
    RecognitionWorker& operator=(const RecognitionWorker&) = delete;

    void addTarget(TargetId id, std::shared_ptr<const ImageTarget> target);
    void removeTarget(TargetId id);

    // A request queued or running.
    bool busy() const;
    // Queues a recognition of `grey`; its serial number, or nothing while busy or stopped.
    std::optional<uint64_t> submit(cv::Mat grey, std::vector<TargetId> skip);
    std::optional<Result> take();
    // Asks the thread to end without waiting for it; stop() (or the destructor) waits.
    void requestStop();
    void stop();
    // Recognitions started (for tests).
    uint64_t started() const { return started_.load(); }

private:
    struct Change {
        TargetId id;
        std::shared_ptr<const ImageTarget> target;  // null: remove
    };
    void run();

    Recognizer recognizer_;  // the worker thread's only
    RecognitionHooks hooks_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Change> changes_;
    std::optional<uint64_t> queuedSerial_;
    cv::Mat queuedGrey_;
    std::vector<TargetId> queuedSkip_;
    bool running_ = false;
    std::optional<Result> done_;
    uint64_t nextSerial_ = 1;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> started_{0};
    std::thread thread_;
};

}  // namespace velmo::tracking

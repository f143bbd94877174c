/*
 * Passes recognition requests from the owning thread to one worker thread and results back,
 * through single slots guarded by one mutex. submit() fills the queue slot and wakes run(), which
 * empties it, brings its target set up to date, recognises without holding the lock and leaves the
 * result for take(). Target changes gather in a list until a request comes.
 */
#include "platform/tracking/recognition_worker.h"

#include <algorithm>

#include "platform/thread_priority.h"

namespace velmo::tracking {

// thread_ is the last member declared, so run() starts when the mutex, the flags and the
// recogniser already exist.
RecognitionWorker::RecognitionWorker(RecognizerSettings settings, RecognitionHooks hooks)
    : recognizer_(settings), hooks_(std::move(hooks)), thread_([this] { run(); }) {}

RecognitionWorker::~RecognitionWorker() { stop(); }

// No wake-up here: the change waits in order until the next request is picked up.
void RecognitionWorker::addTarget(TargetId id, std::shared_ptr<const ImageTarget> target) {
    std::lock_guard lock(mutex_);
    changes_.push_back({id, std::move(target)});
}

void RecognitionWorker::removeTarget(TargetId id) {
    std::lock_guard lock(mutex_);
    changes_.push_back({id, nullptr});
}

bool RecognitionWorker::busy() const {
    std::lock_guard lock(mutex_);
    return queuedSerial_.has_value() || running_;
}

std::optional<uint64_t> RecognitionWorker::submit(cv::Mat grey, std::vector<TargetId> skip) {
    std::lock_guard lock(mutex_);
    if (queuedSerial_ || running_ || stopping_.load()) return std::nullopt;
    queuedSerial_ = nextSerial_++;
    queuedGrey_ = std::move(grey);
    queuedSkip_ = std::move(skip);
    wake_.notify_one();
    return queuedSerial_;
}

std::optional<RecognitionWorker::Result> RecognitionWorker::take() {
    std::lock_guard lock(mutex_);
    std::optional<Result> result = std::move(done_);
    // A moved-from optional still holds a value, so without the reset the next call would return
    // an emptied result.
    done_.reset();
    return result;
}

void RecognitionWorker::requestStop() {
    {
        std::lock_guard lock(mutex_);
        stopping_.store(true);
        queuedSerial_.reset();
        queuedGrey_ = cv::Mat();
    }
    wake_.notify_all();
}

void RecognitionWorker::stop() {
    requestStop();
    if (thread_.joinable()) thread_.join();
}

void RecognitionWorker::run() {
    // Below the threads that draw and track, so that a recognition never delays a frame.
    (void)setCurrentThreadPriority(ThreadPriority::belowNormal);
    for (;;) {
        uint64_t serial = 0;
        cv::Mat grey;
        std::vector<TargetId> skip;
        std::vector<Change> changes;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_.load() || queuedSerial_.has_value(); });
            if (stopping_.load()) return;
            serial = *queuedSerial_;
            queuedSerial_.reset();
            grey = std::move(queuedGrey_);
            skip = std::move(queuedSkip_);
            changes.swap(changes_);
            // Set under the lock that clears queuedSerial_, so busy() and submit() see no idle
            // moment between queued and running.
            running_ = true;
        }
        started_.fetch_add(1);
        if (hooks_.started) hooks_.started();
        for (Change& c : changes) {
            if (c.target) {
                recognizer_.addTarget(c.id, std::move(c.target));
            } else {
                recognizer_.removeTarget(c.id);
            }
        }
        std::vector<Detection> detections =
            stopping_.load() ? std::vector<Detection>{}
                             : recognizer_.recognise(grey, [&](TargetId id) { return std::find(skip.begin(), skip.end(), id) != skip.end(); },
                                                     &stopping_);
        {
            std::lock_guard lock(mutex_);
            running_ = false;
            if (stopping_.load()) return;
            done_ = Result{serial, std::move(detections)};
        }
        // Called after the lock is released, so a hook that blocks does not hold up take() or
        // busy().
        if (hooks_.finished) hooks_.finished();
    }
}

}  // namespace velmo::tracking

#include "platform/workers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <string>

#include "platform/log.h"
#include "platform/thread_priority.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmo {
namespace {

// What workers make (decoded pictures, sound samples, glTF streams) is freed later on the
// main thread, into the worker's own allocator arena. glibc raises its mapping threshold each
// time such a block is freed, so later blocks of that size come from the arenas and stay
// there when freed: each worker's arena keeps a load's worth of memory. A fixed threshold
// keeps large blocks mapped on their own, given back whole when freed.
void keepLargeBlocksMapped() {
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 64 * 1024); });
#endif
}

}  // namespace

int Workers::defaultThreads() {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, 4);
}

Workers::Workers(int threads) {
    keepLargeBlocksMapped();
    threads_.reserve(static_cast<size_t>(std::max(threads, 0)));
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
}

Workers::~Workers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    idle_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void Workers::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

size_t Workers::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void Workers::runOne(Job& job) {
    try {
        job();
    } catch (const std::exception& e) {
        logLine("worker job failed: ", e.what());
    } catch (...) {
        logLine("worker job failed: ", "an unknown exception");
    }
}

size_t Workers::runPending() {
    size_t ran = 0;
    while (true) {
        Job job;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return ran;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        runOne(job);
        ++ran;
    }
}

void Workers::finish() {
    if (threads_.empty()) {
        runPending();
        return;
    }
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return stopping_ || (queue_.empty() && running_ == 0); });
}

void Workers::serve() {
    (void)setCurrentThreadPriority(ThreadPriority::belowNormal);  // refused: keep the normal one
    while (true) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            ++running_;
        }
        runOne(job);
        job = nullptr;  // what it holds goes before it counts as ended
        std::lock_guard lock(mutex_);
        if (--running_ == 0 && queue_.empty()) idle_.notify_all();
    }
}

// --- groups ------------------------------------------------------------------------------

struct JobGroup::State {
    Workers& workers;
    // Jobs posted and not yet ended, plus one for the group itself until close().
    std::atomic<size_t> open{1};
    std::atomic<bool> cancelled{false};
    std::function<void()> done;
    explicit State(Workers& w) : workers(w) {}
};

JobGroup::JobGroup(Workers& workers) : state_(std::make_shared<State>(workers)) {}

void JobGroup::post(Workers::Job job) const {
    state_->open.fetch_add(1, std::memory_order_relaxed);
    state_->workers.post([group = *this, job = std::move(job)] {
        // The job's end counts even when it throws (Workers logs the exception).
        struct End {
            const JobGroup& group;
            ~End() { group.finishOne(); }
        } end{group};
        if (!group.cancelled()) job();
    });
}

void JobGroup::cancel() const { state_->cancelled.store(true, std::memory_order_relaxed); }

bool JobGroup::cancelled() const { return state_->cancelled.load(std::memory_order_relaxed); }

void JobGroup::close(std::function<void()> done) const {
    state_->done = std::move(done);
    finishOne();
}

void JobGroup::finishOne() const {
    if (state_->open.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (auto done = std::move(state_->done)) done();
}

}  // namespace velmo

// PausableClock: the module's clock in a host runtime: another clock's monotonic readings
// less the time spent paused, so that nothing the module times (game time, sound ends,
// double taps, routines waiting for seconds) sees a pause go by: after resume() the
// readings go on from where pause() stopped them. The wall time (utcNow) is the source's.
//
// Thread safety: readings from any thread; pause and resume from the module's main thread.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/clock.h"

namespace velmo {

class PausableClock final : public Clock {
public:
    explicit PausableClock(const Clock& source) : source_(source) {}

    UtcTime utcNow() const override { return source_.utcNow(); }
    int64_t monotonicNanos() const override {
        std::lock_guard lock(mutex_);
        return (pausedAt_ >= 0 ? pausedAt_ : source_.monotonicNanos()) - pausedTotal_;
    }

    void pause() {
        std::lock_guard lock(mutex_);
        if (pausedAt_ < 0) pausedAt_ = source_.monotonicNanos();
    }
    void resume() {
        std::lock_guard lock(mutex_);
        if (pausedAt_ < 0) return;
        pausedTotal_ += source_.monotonicNanos() - pausedAt_;
        pausedAt_ = -1;
    }
    bool paused() const {
        std::lock_guard lock(mutex_);
        return pausedAt_ >= 0;
    }

private:
    const Clock& source_;
    mutable std::mutex mutex_;
    int64_t pausedAt_ = -1;  // the source's reading at pause(), -1 while running
    int64_t pausedTotal_ = 0;
};

}  // namespace velmo

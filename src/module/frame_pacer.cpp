#include "module/frame_pacer.h"

#include <algorithm>
#include <cmath>

namespace velmo {

FramePacer::FramePacer(const Clock& clock, double framesPerSecond)
    : clock_(clock),
      interval_(std::max<int64_t>(1, std::llround(1e9 / std::max(framesPerSecond, 1e-3)))),
      tick_(clock.monotonicNanos()),
      frameStart_(tick_) {}

void FramePacer::frameStarted() { frameStart_ = clock_.monotonicNanos(); }

void FramePacer::restart() {
    tick_ = clock_.monotonicNanos();
    frameStart_ = tick_;
}

int64_t FramePacer::nextFrameAt(bool swapPaced) {
    const int64_t now = clock_.monotonicNanos();
    if (swapPaced && now - frameStart_ >= interval_ * 3 / 4) {
        // The present most likely waited for the display: follow it, but never start frames
        // faster than the display's rate, which a slow frame on a window system without vsync
        // would otherwise do. A sixteenth of an interval allows for a present released early.
        tick_ = std::max(now, frameStart_ + interval_ - interval_ / 16);
        return tick_;
    }
    tick_ += interval_;
    if (tick_ < now - interval_) tick_ = now;  // too far behind: no burst to catch up
    return std::max(tick_, now);
}

}  // namespace velmo

// FramePacer: when the host runtime's next frame starts, so that frames come at a steady
// rate without the main thread ever spinning.
//
//   clock paced  frames start on a schedule of `framesPerSecond` ticks of the clock (60 by
//                default): a frame that ends early waits for its tick; one that overran
//                lets the next start at once; a schedule more than one frame behind starts
//                again from now, so a stall is never made up by a burst of frames.
//   swap paced   on a window surface whose present waits for the display's refresh (swap
//                interval 1), the present paces the frames itself: a frame that took at
//                least three quarters of an interval (its present waited) lets the next
//                start at once, though never sooner than 15/16 of an interval after it
//                started (a slow frame whose present did not wait). A present that does
//                not wait (a window system without vsync, such as Xvfb) leaves cheap
//                frames short, and the schedule above takes over for them.
//
// The clock is the caller's (the runtime's; a manual clock in tests), read for its
// monotonic time only.
//
// Thread safety: one thread (the module's main thread).
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace velmo {

class FramePacer {
public:
    explicit FramePacer(const Clock& clock, double framesPerSecond = 60.0);

    // The frame starts now.
    void frameStarted();
    // After the frame: the clock's monotonic time at which the next one should start (now,
    // or later). `swapPaced`: the frame was presented to a window surface (see above).
    int64_t nextFrameAt(bool swapPaced);
    // The schedule begins again now (after a pause).
    void restart();

    int64_t intervalNanos() const { return interval_; }

private:
    const Clock& clock_;
    int64_t interval_;
    int64_t tick_;         // the start the schedule gave the current frame
    int64_t frameStart_;
};

}  // namespace velmo

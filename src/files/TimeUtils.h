// TimeUtils: the module's time stamps and a start/show pair for logging how long
// something took. All state is class-level; nothing creates an instance.
//
// GetTimeStamp is wall time: UTC since 1970-01-01 00:00:00, in milliseconds or seconds,
// rounded to the nearest whole number (an exact half goes to the even neighbour), so 0.6 s
// past a whole second already counts as the next second. Because the wall clock can jump
// (the user changes the date, the network corrects it), durations inside the module (double
// taps, sound ends) use monotonicMillis() instead, which never goes back.
//
// logtimeStart / logTimeShow measure with GetTimeStamp(false), as their log line promises
// wall-clock milliseconds: logTimeShow writes
//   "time label : " + label + ", using time : " + elapsed milliseconds
// startTime is 0 until the first logtimeStart, so a logTimeShow before it logs the
// milliseconds since the epoch.
//
// The clock is replaceable for tests (setClock with a ManualClock); reset() puts back the
// system clock and startTime 0, for tests and the module's stop.
//
// Thread safety: GetTimeStamp and monotonicMillis may be called from any thread. The
// start mark belongs to the main thread (it is atomic only so that a stray reader is not a
// data race). A clock given to setClock must outlive its use.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/clock.h"

namespace velmo {

class TimeUtils {
public:
    TimeUtils() = default;

    // Seconds (bflag true) or milliseconds (bflag false) since the Unix epoch, UTC, rounded
    // half to even.
    static int64_t GetTimeStamp(bool bflag);
    // Marks now: startTime = GetTimeStamp(false).
    static void logtimeStart();
    // Logs the milliseconds since the last mark (see above); the mark stays.
    static void logTimeShow(std::string_view label);

    // Milliseconds on the clock's monotonic counter (origin meaningless): the module's
    // source for measuring durations.
    static int64_t monotonicMillis();

    // nullptr puts back systemClock().
    static void setClock(const Clock* clock);
    static void reset();

private:
    static const Clock& clock();

    static std::atomic<const Clock*> clock_;
    static std::atomic<int64_t> startTime;
};

}  // namespace velmo

#include "files/TimeUtils.h"

#include <cmath>
#include <string>

#include "platform/log.h"

namespace velmo {

std::atomic<const Clock*> TimeUtils::clock_{nullptr};
std::atomic<int64_t> TimeUtils::startTime{0};

const Clock& TimeUtils::clock() {
    const Clock* current = clock_.load(std::memory_order_acquire);
    return current ? *current : systemClock();
}

namespace {

// Nearest whole number, an exact half to the even neighbour, whatever the floating-point
// rounding mode of the thread.
double roundHalfToEven(double value) {
    const double below = std::floor(value);
    const double fraction = value - below;  // exact for every finite double
    if (fraction > 0.5) return below + 1.0;
    if (fraction < 0.5) return below;
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

}  // namespace

int64_t TimeUtils::GetTimeStamp(bool bflag) {
    const int64_t nanos = clock().utcNow().time_since_epoch().count();
    // Work on whole 100 ns ticks (floor, also before the epoch), then divide as a double,
    // fractions included, before rounding.
    int64_t ticks = nanos / 100;
    if (nanos % 100 < 0) --ticks;
    const double elapsed = static_cast<double>(ticks) / (bflag ? 1e7 : 1e4);
    return static_cast<int64_t>(roundHalfToEven(elapsed));
}

void TimeUtils::logtimeStart() { startTime.store(GetTimeStamp(false), std::memory_order_relaxed); }

void TimeUtils::logTimeShow(std::string_view label) {
    const int64_t elapsed = GetTimeStamp(false) - startTime.load(std::memory_order_relaxed);
    logLine("time label : ", std::string(label), ", using time : ", std::to_string(elapsed));
}

int64_t TimeUtils::monotonicMillis() { return clock().monotonicMillis(); }

void TimeUtils::setClock(const Clock* clock) { clock_.store(clock, std::memory_order_release); }

void TimeUtils::reset() {
    setClock(nullptr);
    startTime.store(0, std::memory_order_relaxed);
}

}  // namespace velmo

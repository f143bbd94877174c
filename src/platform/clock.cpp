/*
 * Reads the system's wall, steady and per-thread CPU clocks, drives a hand-moved clock held in two
 * atomic nanosecond counters, and turns UTC instants into calendar fields. Both calendar
 * conversions split the instant into whole seconds and a millisecond remainder, let the C library
 * break down the seconds, then reattach the milliseconds.
 */
#include "platform/clock.h"

#include <cmath>
#include <ctime>

namespace velmo {

UtcTime SystemClock::utcNow() const {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

int64_t SystemClock::monotonicNanos() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t threadCpuNanos() {
    timespec now{};
    // A failed read yields 0, which a caller cannot tell from a real reading of zero.
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0;
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

Clock& systemClock() {
    static SystemClock clock;
    return clock;
}

double currentThreadCpuSeconds() {
    timespec used{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) != 0) return 0.0;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

ManualClock::ManualClock(UtcTime start) : utcNanos_(start.time_since_epoch().count()) {}

void ManualClock::advance(std::chrono::nanoseconds by) {
    utcNanos_.fetch_add(by.count(), std::memory_order_acq_rel);
    monoNanos_.fetch_add(by.count(), std::memory_order_acq_rel);
}

void ManualClock::advanceSeconds(double seconds) {
    // Rounds to the nearest nanosecond, because a plain cast would drop one whenever the product
    // lands just under a whole number.
    advance(std::chrono::nanoseconds(static_cast<int64_t>(std::llround(seconds * 1e9))));
}

void ManualClock::setUtc(UtcTime now) { utcNanos_.store(now.time_since_epoch().count(), std::memory_order_release); }

namespace {

DateTime fromTm(const std::tm& tm, int millisecond) {
    // std::tm counts years from 1900 and months from 0, so November 2023 arrives as 123 and 10.
    return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millisecond};
}

// Floor division so times before 1970 keep a millisecond in 0..999.
std::pair<std::time_t, int> splitSeconds(UtcTime t) {
    const int64_t ms = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
    int64_t seconds = ms / 1000;
    int64_t rest = ms % 1000;
    // C++ division truncates toward zero: -1 ms gives seconds 0 and rest -1, corrected here to
    // second -1 and 999 ms.
    if (rest < 0) {
        rest += 1000;
        seconds -= 1;
    }
    return {static_cast<std::time_t>(seconds), static_cast<int>(rest)};
}

}  // namespace

DateTime utcDateTime(UtcTime t) {
    auto [seconds, ms] = splitSeconds(t);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    return fromTm(tm, ms);
}

DateTime localDateTime(UtcTime t) {
    auto [seconds, ms] = splitSeconds(t);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    return fromTm(tm, ms);
}

}  // namespace velmo

// Clocks. A Clock answers two questions: what is the UTC wall time now, and how far has a
// monotonic counter moved (for durations: double taps, sound ends, waits). Game time and
// frame time are the scene's (Scene::time()), advanced by each step(dt).
//
// SystemClock reads the real clocks. ManualClock stands in for it in tests: it moves only
// when told to, both readings together, so timed behaviour is tested by stepping frames.
//
// Thread safety: SystemClock is safe from any thread. ManualClock is read from any thread
// but advanced by the test's thread only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace velmo {

using UtcTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

class Clock {
public:
    virtual ~Clock() = default;
    virtual UtcTime utcNow() const = 0;
    // Nanoseconds on a counter that never goes back; its origin means nothing.
    virtual int64_t monotonicNanos() const = 0;

    int64_t monotonicMillis() const { return monotonicNanos() / 1'000'000; }
    double monotonicSeconds() const { return static_cast<double>(monotonicNanos()) * 1e-9; }
};

class SystemClock final : public Clock {
public:
    UtcTime utcNow() const override;
    int64_t monotonicNanos() const override;
};

// The process's real clock (stateless, never destroyed).
Clock& systemClock();

// The CPU time the calling thread has used so far (user and system), in nanoseconds: what a
// piece of work cost its thread, whether or not it waited for a core meanwhile. For cost
// accounting only; nothing timed in behaviour reads it.
int64_t threadCpuNanos();

class ManualClock final : public Clock {
public:
    // Starts at the given UTC time; the monotonic counter starts at zero.
    explicit ManualClock(UtcTime start = UtcTime(std::chrono::seconds(1'700'000'000)));

    UtcTime utcNow() const override { return UtcTime(std::chrono::nanoseconds(utcNanos_.load(std::memory_order_acquire))); }
    int64_t monotonicNanos() const override { return monoNanos_.load(std::memory_order_acquire); }

    void advance(std::chrono::nanoseconds by);
    void advanceSeconds(double seconds);
    // Sets the wall time only (the monotonic counter is untouched), as a user changing
    // the device's date would.
    void setUtc(UtcTime now);

private:
    std::atomic<int64_t> utcNanos_;
    std::atomic<int64_t> monoNanos_{0};
};

// Calendar fields of a point in time, in UTC or in the device's local time zone.
struct DateTime {
    int year = 1970, month = 1, day = 1;       // month 1..12, day 1..31
    int hour = 0, minute = 0, second = 0;      // 0..23, 0..59, 0..60
    int millisecond = 0;
};

DateTime utcDateTime(UtcTime t);
DateTime localDateTime(UtcTime t);

// CPU time the calling thread has used so far, in seconds (0 where the system cannot tell).
double currentThreadCpuSeconds();

// Measures elapsed time on a clock's monotonic counter.
class Stopwatch {
public:
    explicit Stopwatch(const Clock& clock = systemClock()) : clock_(&clock), start_(clock.monotonicNanos()) {}
    void restart() { start_ = clock_->monotonicNanos(); }
    int64_t elapsedNanos() const { return clock_->monotonicNanos() - start_; }
    int64_t elapsedMillis() const { return elapsedNanos() / 1'000'000; }
    double elapsedSeconds() const { return static_cast<double>(elapsedNanos()) * 1e-9; }

private:
    const Clock* clock_;
    int64_t start_;
};

}  // namespace velmo

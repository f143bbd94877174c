/*
 * Checks a clock moved by hand, the split of UTC times into calendar fields, and a stopwatch. No
 * test waits for real time: where time must pass, the test advances the clock itself.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(ManualClock, MovesOnlyWhenAdvancedAndMovesBothReadings) {
    ManualClock clock(UtcTime(std::chrono::seconds(100)));
    EXPECT_EQ(clock.monotonicNanos(), 0);
    clock.advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(clock.monotonicMillis(), 1500);
    // The start of 100 s plus the 1.5 s advanced.
    EXPECT_EQ(clock.utcNow(), UtcTime(std::chrono::milliseconds(101'500)));
    clock.setUtc(UtcTime(std::chrono::seconds(5)));
    EXPECT_EQ(clock.monotonicMillis(), 1500) << "changing the date must not move durations";
}

TEST(DateTime, SplitsUtcIncludingTimesBeforeTheEpoch) {
    const DateTime after = utcDateTime(UtcTime(std::chrono::milliseconds(1'700'000'000'123)));
    EXPECT_EQ(after.year, 2023);
    EXPECT_EQ(after.month, 11);
    EXPECT_EQ(after.day, 14);
    EXPECT_EQ(after.hour, 22);
    EXPECT_EQ(after.minute, 13);
    EXPECT_EQ(after.second, 20);
    EXPECT_EQ(after.millisecond, 123);

    // One millisecond before the epoch must round down to the previous second, 59.999; truncating
    // toward zero would give second 0 and millisecond -1.
    const DateTime before = utcDateTime(UtcTime(std::chrono::milliseconds(-1)));
    EXPECT_EQ(before.year, 1969);
    EXPECT_EQ(before.second, 59);
    EXPECT_EQ(before.millisecond, 999);
}

TEST(Stopwatch, MeasuresOnTheMonotonicCounter) {
    ManualClock clock;
    Stopwatch watch(clock);
    clock.advanceSeconds(0.25);
    EXPECT_EQ(watch.elapsedMillis(), 250);
    watch.restart();
    EXPECT_EQ(watch.elapsedNanos(), 0);
}

}  // namespace
}  // namespace velmo

/*
 * Checks the timestamps, the labelled time log and the monotonic counter of TimeUtils with a clock
 * set by hand, so the expected numbers are exact. TimeUtils is used through static calls, and its
 * clock and start mark are shared by the whole process. The usual order is therefore setClock,
 * then logtimeStart, then logTimeShow, with a reset around each test.
 */
#include "files/TimeUtils.h"

#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/log.h"

namespace velmo {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Resets on both sides: a test must not inherit an earlier mark, and a pointer to a test's local
// clock must not stay in use after it.
class TimeUtilsTest : public ::testing::Test {
protected:
    void SetUp() override { TimeUtils::reset(); }
    void TearDown() override { TimeUtils::reset(); }
};

TEST_F(TimeUtilsTest, StampsAreRoundedHalfToEvenNotCut) {
    struct Case {
        int64_t utcNanos;
        int64_t millis, seconds;
    };
    // The base is even both as seconds and as milliseconds, and the tie cases depend on that: an
    // odd base would reverse which halves go up.
    constexpr int64_t base = 1'700'000'000'000'000'000;  // a whole second
    // Stamps can carry over: 999'999'999 ns past the base is 999.999999 ms, which rounds to 1000
    // and so reaches the next second. In contrast, 2'499'999 ns is 2.499999 ms and stays at 2.
    const Case cases[] = {
        {base, 1'700'000'000'000, 1'700'000'000},
        {base + 400'000'000, 1'700'000'000'400, 1'700'000'000},    // 0.4 s: same second
        {base + 600'000'000, 1'700'000'000'600, 1'700'000'001},    // 0.6 s: next second
        {base + 500'000'000, 1'700'000'000'500, 1'700'000'000},    // x.5 s, x even: down
        {base + 1'500'000'000, 1'700'000'001'500, 1'700'000'002},  // x.5 s, x odd: up
        {base + 500'000, 1'700'000'000'000, 1'700'000'000},        // x.5 ms, x even: down
        {base + 1'500'000, 1'700'000'000'002, 1'700'000'000},      // x.5 ms, x odd: up
        {base + 2'499'999, 1'700'000'000'002, 1'700'000'000},
        {base + 999'999'999, 1'700'000'001'000, 1'700'000'001},
        {12'500'000'000, 12'500, 12},                              // 12.5 s gives 12
        {13'500'000'000, 13'500, 14},                              // 13.5 s gives 14
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        ManualClock clock{UtcTime(nanoseconds(c.utcNanos))};
        TimeUtils::setClock(&clock);
        EXPECT_EQ(TimeUtils::GetTimeStamp(false), c.millis) << c.utcNanos;
        EXPECT_EQ(TimeUtils::GetTimeStamp(true), c.seconds) << c.utcNanos;
    }
}

TEST_F(TimeUtilsTest, LogTimeShowLogsMillisecondsSinceTheMark) {
    ManualClock clock;
    TimeUtils::setClock(&clock);
    LogCapture log;
    TimeUtils::logtimeStart();
    clock.advance(milliseconds(250));
    TimeUtils::logTimeShow("load");
    // Showing the time does not move the mark, so the second line reads 250 + 100 = 350, not 100.
    clock.advance(milliseconds(100));
    TimeUtils::logTimeShow("again");
    EXPECT_THAT(log.lines(), ::testing::ElementsAre("time label : load, using time : 250",
                                                    "time label : again, using time : 350"));
}

TEST_F(TimeUtilsTest, ShowBeforeAnyStartMeasuresFromTheEpoch) {
    ManualClock clock{UtcTime(milliseconds(1'700'000'000'123))};
    TimeUtils::setClock(&clock);
    LogCapture log;
    // After the reset the mark counts as zero, so the whole UTC time in milliseconds is logged.
    TimeUtils::logTimeShow("early");
    // The wall clock set back below the mark: the difference is negative.
    TimeUtils::logtimeStart();
    // The mark was taken at ...123 and the clock now reads ...000, which gives -123; the result is
    // not clamped to zero.
    clock.setUtc(UtcTime(milliseconds(1'700'000'000'000)));
    TimeUtils::logTimeShow("back");
    EXPECT_THAT(log.lines(), ::testing::ElementsAre("time label : early, using time : 1700000000123",
                                                    "time label : back, using time : -123"));
}

TEST_F(TimeUtilsTest, DurationsUseTheMonotonicCounterNotTheWallClock) {
    ManualClock clock;
    TimeUtils::setClock(&clock);
    const int64_t start = TimeUtils::monotonicMillis();
    clock.advance(milliseconds(300));
    // Drops the wall clock to the epoch. A duration taken from it would be hugely negative, while
    // the counter still shows the 300 ms advanced.
    clock.setUtc(UtcTime(milliseconds(0)));
    EXPECT_EQ(TimeUtils::monotonicMillis() - start, 300);

    TimeUtils::setClock(nullptr);
    const int64_t now = TimeUtils::GetTimeStamp(false);
    const int64_t real = std::chrono::duration_cast<milliseconds>(systemClock().utcNow().time_since_epoch()).count();
    // The two clock readings happen at different moments and round differently, so five seconds of
    // slack are allowed.
    EXPECT_NEAR(static_cast<double>(now), static_cast<double>(real), 5000.0) << "nullptr restores the system clock";
}

}  // namespace
}  // namespace velmo

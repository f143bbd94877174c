// The runtime's frame pacing and its pausable module clock, on a manual clock.
#include <gtest/gtest.h>

#include <vector>

#include "module/frame_pacer.h"
#include "module/pausable_clock.h"

namespace velmo {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kInterval = 16'666'667;  // 1/60 s

struct PacingCase {
    const char* name;
    bool swapPaced;
    std::vector<int64_t> frameCosts;  // how long each frame takes, ns (the present included)
    std::vector<int64_t> waits;       // how long the loop then waits before the next, ns
};

void PrintTo(const PacingCase& c, std::ostream* out) { *out << c.name; }

class FramePacing : public ::testing::TestWithParam<PacingCase> {};

TEST_P(FramePacing, WaitsOnlyAsLongAsTheScheduleSays) {
    const PacingCase& c = GetParam();
    ManualClock clock;
    FramePacer pacer(clock);
    std::vector<int64_t> waits;
    for (int64_t cost : c.frameCosts) {
        pacer.frameStarted();
        clock.advance(std::chrono::nanoseconds(cost));
        const int64_t wait = pacer.nextFrameAt(c.swapPaced) - clock.monotonicNanos();
        waits.push_back(wait);
        clock.advance(std::chrono::nanoseconds(wait));  // the loop sleeps until then
    }
    EXPECT_EQ(waits, c.waits);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FramePacing,
    ::testing::Values(
        // Cheap frames on the clock: each waits out the rest of its tick, never less than 0.
        PacingCase{"clockPacedCheapFrames", false, {2 * kMs, 5 * kMs, 1 * kMs},
                   {kInterval - 2 * kMs, kInterval - 5 * kMs, kInterval - 1 * kMs}},
        // One slow frame: the next starts at once and the schedule keeps its ticks.
        PacingCase{"oneFrameOverruns", false, {20 * kMs, 2 * kMs, 2 * kMs},
                   {0, 2 * kInterval - 22 * kMs, kInterval - 2 * kMs}},
        // A long stall is not made up by a burst: the schedule starts again from now.
        PacingCase{"aStallIsNotMadeUp", false, {100 * kMs, 2 * kMs},
                   {0, kInterval - 2 * kMs}},
        // A present that waits for the display paces the frames: no wait on top.
        PacingCase{"swapWaitsForTheDisplay", true, {kInterval, kInterval, 16 * kMs}, {0, 0, 0}},
        // Slow frames whose present did not wait: still no faster than the display's rate.
        PacingCase{"slowFramesWithoutVsync", true, {13 * kMs, 14 * kMs},
                   {kInterval - kInterval / 16 - 13 * kMs, kInterval - kInterval / 16 - 14 * kMs}},
        // A present that does not wait (no vsync): the clock takes over, so the loop never spins.
        PacingCase{"swapThatDoesNotWait", true, {1 * kMs, 1 * kMs}, {kInterval - 1 * kMs, kInterval - 1 * kMs}}),
    [](const ::testing::TestParamInfo<PacingCase>& param) { return std::string(param.param.name); });

TEST(FramePacing, RestartBeginsTheScheduleNow) {
    ManualClock clock;
    FramePacer pacer(clock);
    pacer.frameStarted();
    clock.advance(std::chrono::seconds(30));  // paused meanwhile
    pacer.restart();
    pacer.frameStarted();
    clock.advance(std::chrono::milliseconds(2));
    EXPECT_EQ(pacer.nextFrameAt(false) - clock.monotonicNanos(), kInterval - 2 * kMs);
}

TEST(PausableClock, TimeStandsStillWhilePausedAndGoesOnFromThereAfter) {
    ManualClock source;
    PausableClock clock(source);
    source.advanceSeconds(1.0);
    EXPECT_EQ(clock.monotonicNanos(), 1'000'000'000);
    clock.pause();
    clock.pause();  // twice: still the first pause
    source.advanceSeconds(10.0);
    EXPECT_EQ(clock.monotonicNanos(), 1'000'000'000);
    EXPECT_TRUE(clock.paused());
    clock.resume();
    EXPECT_EQ(clock.monotonicNanos(), 1'000'000'000);
    source.advanceSeconds(0.5);
    EXPECT_EQ(clock.monotonicNanos(), 1'500'000'000);
    clock.resume();  // not paused: nothing
    EXPECT_EQ(clock.utcNow(), source.utcNow()) << "the wall time is not paused";
}

}  // namespace
}  // namespace velmo

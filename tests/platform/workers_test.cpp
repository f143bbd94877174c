// The worker pool and its job groups: a group completes once, after every job including the
// ones its jobs add, on threads and in manual mode alike; manual mode runs nothing until asked;
// finish() returns only when the pool is idle; a throwing job still ends; a cancelled group
// skips what has not started.
#include "platform/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/routine.h"

namespace velmo {
namespace {

class WorkerGroups : public ::testing::TestWithParam<int> {};

TEST_P(WorkerGroups, CompleteOnceAfterEveryJobAndTheJobsTheyAdd) {
    Workers workers(GetParam());
    std::atomic<int> ran{0}, completions{0}, seenAtCompletion{-1};
    Operation<int> done;
    {
        JobGroup group(workers);
        for (int i = 0; i < 50; ++i) {
            group.post([&, group] {
                ++ran;
                group.post([&] { ++ran; });
            });
        }
        group.post([] { throw std::runtime_error("a job that throws still ends"); });
        group.close([&, done] {
            seenAtCompletion = ran.load();
            ++completions;
            done.complete(ran.load());
        });
    }
    if (GetParam() == 0) {
        EXPECT_FALSE(done.done()) << "manual mode runs nothing by itself";
        EXPECT_EQ(workers.pending(), 51u);
    }
    workers.finish();
    ASSERT_TRUE(done.done());
    EXPECT_EQ(done.value(), 100);
    EXPECT_EQ(seenAtCompletion.load(), 100);
    EXPECT_EQ(completions.load(), 1);
    EXPECT_EQ(workers.pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(ManualAndThreads, WorkerGroups, ::testing::Values(0, 1, 4));

TEST(Workers, AnEmptyGroupCompletesAtCloseAndJobsRunOffTheCallingThread) {
    Workers workers(2);
    bool closed = false;
    JobGroup(workers).close([&] { closed = true; });
    EXPECT_TRUE(closed);

    std::atomic<bool> elsewhere{false};
    const std::thread::id caller = std::this_thread::get_id();
    JobGroup group(workers);
    group.post([&] { elsewhere = std::this_thread::get_id() != caller; });
    group.close([] {});
    workers.finish();
    EXPECT_TRUE(elsewhere);
}

TEST(Workers, ACancelledGroupSkipsTheJobsNotStartedAndStillCompletes) {
    Workers workers(0);
    JobGroup group(workers);
    int ran = 0;
    bool done = false;
    group.post([&] { ++ran; });
    group.post([&] { ++ran; });
    group.close([&] { done = true; });
    group.cancel();
    EXPECT_TRUE(group.cancelled());
    workers.finish();
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(done);
}

}  // namespace
}  // namespace velmo

/*
 * Checks the queue through which threads hand work to whoever drains it. The first test posts to a
 * scene's queue, which is drained by stepping the scene; the others drive a queue directly and
 * look at commands that post or throw, and at the capacity limit.
 */
#include "platform/command_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/scene.h"

namespace velmo {
namespace {

TEST(CommandQueue, CommandsFromManyThreadsRunWholeAndInPerThreadOrder) {
    Scene scene;
    constexpr int threads = 8;
    constexpr int perThread = 2000;
    std::vector<std::vector<int>> seen(threads);
    std::atomic<int> ready{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&, t] {
            // Senders spin until all eight have arrived, so that their posts really overlap.
            ++ready;
            while (ready.load() < threads) {
            }
            // The lists need no lock: commands run inside scene.step(), on the same thread that
            // adds up the sizes.
            for (int i = 0; i < perThread; ++i) scene.commands().post([&seen, t, i] { seen[static_cast<size_t>(t)].push_back(i); });
        });
    }
    // The main thread keeps stepping frames while the senders post.
    auto ranSoFar = [&] {
        size_t total = 0;
        for (const auto& list : seen) total += list.size();
        return total;
    };
    while (ranSoFar() < static_cast<size_t>(threads * perThread)) {
        scene.step(0.016);
        std::this_thread::yield();
    }
    for (auto& sender : senders) sender.join();
    // All 16000 commands have run by now; one more step would expose a command that runs twice.
    scene.step(0.016);
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[static_cast<size_t>(t)].size(), static_cast<size_t>(perThread)) << "thread " << t;
        for (int i = 0; i < perThread; ++i) ASSERT_EQ(seen[static_cast<size_t>(t)][static_cast<size_t>(i)], i);
    }
}

TEST(CommandQueue, CommandPostedByACommandWaitsForTheNextDrain) {
    CommandQueue queue;
    LogCapture log;
    std::vector<std::string> order;
    queue.post([&] {
        order.push_back("a");
        queue.post([&] { order.push_back("posted by a"); });
    });
    queue.post([] { throw std::runtime_error("boom"); });
    queue.post([&] { order.push_back("b"); });
    // The throwing command counts as run and does not keep "b" from running. The command posted by
    // "a" stays queued, and clear() below drops it.
    EXPECT_EQ(queue.drain(), 3u);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(log.contains("boom"));
    EXPECT_EQ(queue.clear(), 1u);
    EXPECT_EQ(queue.drain(), 0u);
}

TEST(CommandQueue, RefusesPastItsCapacityAndDrainsTheOldestFirstUpToALimit) {
    CommandQueue queue(3);
    std::vector<int> ran;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(queue.post([&ran, i] { ran.push_back(i); }));
    EXPECT_FALSE(queue.post([&ran] { ran.push_back(99); }));
    EXPECT_EQ(queue.drain(2), 2u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1}));
    // Draining two of three made room again, so this post is accepted behind the remaining 2.
    EXPECT_TRUE(queue.post([&ran] { ran.push_back(3); }));
    EXPECT_EQ(queue.pending(), 2u);
    EXPECT_EQ(queue.drain(), 2u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace velmo

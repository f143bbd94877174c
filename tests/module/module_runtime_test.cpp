#include "module/module_runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_test_support.h"
#include "support/test_support.h"

namespace velmo {
namespace {

// The runtime's main thread is real; the tests wait for what it reports, never for time.
class RuntimeTest : public ::testing::Test {
protected:
    ModuleOptions options() const { return {temp.path().string(), 320, 240}; }

    test::TempDir temp;
    test::LogRecorder log;
    test::MessageRecorder sent;
    ModuleRuntime runtime;
};

TEST_F(RuntimeTest, CommandsPostedBeforeStartRunBeforeTheFirstFrame) {
    runtime.post({"JavaAPI", "setMessageActivity", "h.R"});
    ASSERT_TRUE(runtime.start(options()));
    ASSERT_TRUE(sent.waitForCount("MSG_Version_3.0.6", 1));
    EXPECT_EQ(sent.items(), (std::vector<std::string>{"h.R|MSG_INIT_Complete", "h.R|MSG_Version_3.0.6"}));
    runtime.stop();
    EXPECT_FALSE(runtime.running());
}

// A command sent right after start reaches a started scene: the start-up pair goes out
// first, and the error the command shows is not hidden by the bridge's start-up.
TEST_F(RuntimeTest, CommandsPostedAfterStartRunAfterStartUp) {
    for (int round = 0; round < 20; ++round) {
        runtime.post({"JavaAPI", "setMessageActivity", "h.R"});
        ASSERT_TRUE(runtime.start(options()));
        runtime.post({"JavaAPI", "loadAsset", "/no/such/A.dat"});
        ASSERT_TRUE(sent.waitForCount("MSG_Load_Model_Error", static_cast<size_t>(round + 1)));
        runtime.stop();
    }
    const std::vector<std::string> once{"h.R|MSG_INIT_Complete", "h.R|MSG_Version_3.0.6", "h.R|MSG_Load_Model_Error"};
    std::vector<std::string> expected;
    for (int round = 0; round < 20; ++round) expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(sent.items(), expected);
}

TEST_F(RuntimeTest, StartsAgainAfterStopWithAFreshModule) {
    for (int round = 1; round <= 3; ++round) {
        runtime.post({"JavaAPI", "setMessageActivity", "h.R" + std::to_string(round)});
        ASSERT_TRUE(runtime.start(options()));
        ASSERT_TRUE(sent.waitForCount("|MSG_Version_3.0.6", static_cast<size_t>(round)));
        runtime.stop();
    }
    // Each round's bridge started with its own messageActivity.
    EXPECT_EQ(sent.count("h.R2|MSG_INIT_Complete"), 1u);
    EXPECT_EQ(sent.count("h.R3|MSG_Version_3.0.6"), 1u);
}

TEST_F(RuntimeTest, SecondStartWhileRunningFails) {
    ASSERT_TRUE(runtime.start(options()));
    const Status again = runtime.start(options());
    EXPECT_FALSE(again);
    runtime.stop();
}

TEST_F(RuntimeTest, StopDropsQueuedCommandsWithALogLine) {
    for (int i = 0; i < 3; ++i) runtime.post({"JavaAPI", "rotate", "1"});
    runtime.stop();
    EXPECT_EQ(log.count("host commands dropped at stop:3"), 1u);
    EXPECT_EQ(runtime.queuedCommands(), 0u);
}

TEST_F(RuntimeTest, StopOfARunningModuleDropsWhatIsStillQueued) {
    // The receiver queues five commands and asks for the stop while the first start-up
    // message is being sent; the five are still waiting when the main thread ends.
    setHostMessageSink([&](std::string_view, std::string_view message) -> Status {
        if (message == "MSG_INIT_Complete") {
            for (int i = 0; i < 5; ++i) runtime.post({"JavaAPI", "rotate", "1"});
            runtime.stop();
        }
        return {};
    });
    runtime.post({"JavaAPI", "setMessageActivity", "h.R"});
    ASSERT_TRUE(runtime.start(options()));
    ASSERT_TRUE(log.waitForCount("host commands dropped at stop:5", 1));
    runtime.stop();
    setHostMessageSink({});
    EXPECT_EQ(log.count("rotate"), 0u);
    EXPECT_EQ(log.count("send native message: MSG_Version_3.0.6"), 1u);  // the frame itself ran to its end
}

TEST_F(RuntimeTest, CommandsFromManyThreadsRunInArrivalOrderPerThread) {
    ASSERT_TRUE(runtime.start(options()));
    constexpr int kThreads = 8, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                runtime.post({"JavaAPI", "setMessageActivity", "T" + std::to_string(t) + "_" + std::to_string(i)});
            }
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(log.waitForCount("set message activity is:T", kThreads * kEach));
    runtime.stop();
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : log.items()) {
        const std::string prefix = "set message activity is:T";
        if (line.rfind(prefix, 0) != 0) continue;
        const std::string rest = line.substr(prefix.size());
        const int t = std::stoi(rest.substr(0, rest.find('_')));
        EXPECT_EQ(rest, std::to_string(t) + "_" + std::to_string(next[t])) << line;
        ++next[t];
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kEach);
}

// A host receiver that calls back into the module while a message is being sent: the
// command waits for the queue instead of running inside the send.
TEST_F(RuntimeTest, CommandsSentFromInsideAReceiverWaitForTheQueue) {
    test::Recorder order;
    setHostMessageSink([&](std::string_view, std::string_view message) -> Status {
        order.add("received " + std::string(message));
        runtime.post({"JavaAPI", "setMessageActivity", "other.R"});
        order.add("posted");
        return {};
    });
    runtime.post({"JavaAPI", "setMessageActivity", "h.R"});
    ASSERT_TRUE(runtime.start(options()));
    ASSERT_TRUE(log.waitForCount("set message activity is:other.R", 2));
    runtime.stop();
    setHostMessageSink({});
    // Both start-up messages went to h.R: the callback's command ran only afterwards.
    EXPECT_EQ(order.items(), (std::vector<std::string>{"received MSG_INIT_Complete", "posted",
                                                       "received MSG_Version_3.0.6", "posted"}));
}

TEST_F(RuntimeTest, StopFromTheMainThreadEndsTheModuleWithoutHanging) {
    setHostMessageSink([&](std::string_view, std::string_view) -> Status {
        runtime.stop();  // on the module's main thread
        return {};
    });
    runtime.post({"JavaAPI", "setMessageActivity", "h.R"});
    ASSERT_TRUE(runtime.start(options()));
    ASSERT_TRUE(log.waitForCount("send native message: MSG_Version_3.0.6", 1));
    runtime.stop();
    setHostMessageSink({});
    EXPECT_FALSE(runtime.running());
    ASSERT_TRUE(runtime.start(options()));
    runtime.stop();
}

}  // namespace
}  // namespace velmo

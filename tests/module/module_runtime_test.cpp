#include "module/module_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "audio/SoundPlayer.h"
#include "bridge/bridge_test_support.h"
#include "platform/audio/recording_backend.h"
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

// The real clock plus whatever a test jumps: frames keep their real pace while the test makes
// ten seconds pass at once.
class JumpClock final : public Clock {
public:
    UtcTime utcNow() const override { return systemClock().utcNow(); }
    int64_t monotonicNanos() const override { return systemClock().monotonicNanos() + jumped_.load(); }
    void jump(double seconds) { jumped_ += static_cast<int64_t>(seconds * 1e9); }

private:
    std::atomic<int64_t> jumped_{0};
};

TEST_F(RuntimeTest, PauseHoldsTheFramesTheSoundAndTheModulesTime) {
    JumpClock clock;
    runtime.setClock(clock);
    auto audio = std::make_shared<RecordingBackend>(systemClock());
    ScopedAudioBackend installed(audio);  // the runtime plays on what it finds installed
    ASSERT_TRUE(runtime.start(options()));
    ASSERT_TRUE(runtime.waitForFrames(3, std::chrono::seconds(10)));
    runtime.pause();  // returns once the main thread holds
    const RuntimeStats held = runtime.stats();
    EXPECT_TRUE(held.paused);
    clock.jump(10.0);  // the host's app sat in the background
    EXPECT_EQ(runtime.stats().frames, held.frames) << "no frame while paused";
    EXPECT_FALSE(runtime.waitForFrames(held.frames + 1, std::chrono::milliseconds(0)));
    runtime.resume();
    ASSERT_TRUE(runtime.waitForFrames(held.frames + 1, std::chrono::seconds(10)));
    const RuntimeStats after = runtime.stats();
    runtime.stop();
    runtime.setClock(systemClock());
    // At most one frame of module time (the thread's own scheduling aside), not the ten
    // seconds the clock jumped.
    const double advanced = after.moduleTime - held.moduleTime;
    EXPECT_GE(advanced, 0.0);
    EXPECT_LT(advanced, 1.0 / 60.0 + 0.25) << "module time jumped over the pause";
    std::vector<std::string> pauses;
    for (const std::string& line : audio->describe()) {
        if (line.find("paused") != std::string::npos || line.find("resumed") != std::string::npos) {
            pauses.push_back(line.substr(line.find(' ') + 1));
        }
    }
    EXPECT_EQ(pauses, (std::vector<std::string>{"paused device", "resumed device"})) << "the sound held and let go";
}

TEST_F(RuntimeTest, WithoutASurfaceFramesRunTouchesAreHarmlessAndNothingCanBeCaptured) {
    // Before start, touches have no module to go to.
    runtime.touch({0, TouchPhase::began, 10, 10});
    EXPECT_TRUE(runtime.surfaceDestroyed()) << "nothing to let go of";
    ASSERT_TRUE(runtime.start(options()));
    for (int i = 0; i < 50; ++i) runtime.touch({0, i == 0 ? TouchPhase::began : TouchPhase::moved, 10.0f + i, 10});
    runtime.touch({0, TouchPhase::ended, 60, 10});
    ASSERT_TRUE(runtime.waitForFrames(5, std::chrono::seconds(10)));
    const Result<CapturedFrame> frame = runtime.captureNextFrame(std::chrono::seconds(2));
    ASSERT_FALSE(frame);
    EXPECT_NE(frame.message().find("no surface"), std::string::npos) << frame.message();
    EXPECT_FALSE(runtime.screenshot(temp.file("none.png")));
    EXPECT_FALSE(runtime.stats().drawing);

    // A receiver runs on the module's thread, which cannot wait for its own frames.
    std::string fromReceiver;
    setHostMessageSink([&](std::string_view, std::string_view) -> Status {
        const Result<CapturedFrame> own = runtime.captureNextFrame(std::chrono::seconds(2));
        fromReceiver = own ? "captured" : own.message();
        return {};
    });
    runtime.post({"JavaAPI", "setMessageActivity", "h.R"});
    runtime.post({"JavaAPI", "loadAsset", "/no/such/A.dat"});
    ASSERT_TRUE(log.waitForCount("send native message: MSG_Load_Model_Error", 1));
    runtime.stop();
    setHostMessageSink({});
    EXPECT_NE(fromReceiver.find("own thread"), std::string::npos) << fromReceiver;
}

TEST_F(RuntimeTest, AnUnusableSurfaceIsLoggedAndTheModuleGoesOn) {
    NativeWindow window;
    window.system = NativeWindow::System::x11;
    window.handle = 0x1234;
    window.display = ":4711";  // no server there
    ASSERT_TRUE(runtime.start(options()));
    runtime.setSurface(window, 320, 240);
    ASSERT_TRUE(log.waitForCount("surface unusable:", 1));
    const int64_t frames = runtime.stats().frames;
    ASSERT_TRUE(runtime.waitForFrames(frames + 2, std::chrono::seconds(10)));
    EXPECT_TRUE(runtime.hasSurface());
    const Result<CapturedFrame> frame = runtime.captureNextFrame(std::chrono::seconds(2));
    ASSERT_FALSE(frame);
    EXPECT_NE(frame.message().find("cannot be drawn into"), std::string::npos) << frame.message();
    EXPECT_TRUE(runtime.surfaceDestroyed());
    EXPECT_FALSE(runtime.hasSurface());
    runtime.stop();
}

}  // namespace
}  // namespace velmo

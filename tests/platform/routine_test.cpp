/*
 * Runs coroutine routines and named delayed calls on a scene and checks in which frame each one
 * continues and what ends it. The fixture steps a manual clock and the scene together, and the
 * routine bodies, the host component and the stepping helper all append to one trace, so the order
 * of its entries is the order of events. The parameterized tests use their own scene and count
 * live locals instead, to see that an ended routine's frame is freed.
 */
#include "platform/routine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/scene.h"

namespace velmo {
namespace {

using Trace = std::vector<std::string>;

// A component that only hosts routines and delayed calls, and records what it receives.
class Host : public CopyableComponent<Host> {
public:
    explicit Host(Trace* trace = nullptr) : trace_(trace) {}
    // A delayed call arrives here under the name given to `invoke`, which is how "tick" gets into
    // the trace. A host made without a trace accepts the message silently.
    bool receive(std::string_view method, const std::optional<std::string>&) override {
        if (trace_) trace_->push_back(std::string(method));
        return true;
    }

private:
    Trace* trace_;
};

// Counts its live copies, so a test sees when a routine frame's locals are released.
struct Tracked {
    // The count is shared with the test, so it can still be read after the routine's frame is
    // gone.
    explicit Tracked(std::shared_ptr<int> count) : count_(std::move(count)) { ++*count_; }
    ~Tracked() { --*count_; }
    std::shared_ptr<int> count_;
};

Routine waits(Trace& trace) {
    trace.push_back("first step");
    co_await nextFrame();
    trace.push_back("next frame");
    co_await seconds(0.25);
    trace.push_back("quarter second");
    co_await endOfFrame();
    trace.push_back("end of frame");
}

class Routines : public testing::Test {
protected:
    // The order of these members matters: the scene uses the clock, the last two refer into the
    // scene, and the trace is destroyed after the scene whose components write to it.
    Trace trace;
    ManualClock clock;
    Scene scene{SceneRole::live, clock};
    SceneObject& object = scene.createObject("host");
    Host& host = object.addComponent<Host>(&trace);

    void stepFrames(int count, double dt = 0.1) {
        for (int i = 0; i < count; ++i) {
            clock.advanceSeconds(dt);
            scene.step(dt);
            // Written after the step, so whatever stands before "frame N" and after the previous
            // mark happened during frame N.
            trace.push_back("frame " + std::to_string(scene.time().frameCount));
        }
    }
};

TEST_F(Routines, EachWaitEndsInItsPhaseOfTheRightFrame) {
    host.startRoutine(waits(trace));
    EXPECT_EQ(trace, Trace{"first step"}) << "the first step runs inside the starting call";
    stepFrames(5);
    // next frame in frame 1; 0.25 s from t=0.1 is reached at t=0.4 (frame 4), and the end
    // of that same frame follows.
    EXPECT_EQ(trace, (Trace{"first step", "next frame", "frame 1", "frame 2", "frame 3", "quarter second",
                            "end of frame", "frame 4", "frame 5"}));
    EXPECT_EQ(scene.routineCount(), 0u);
}

TEST_F(Routines, ZeroSecondsStillWaitsOneFrame) {
    // The body takes what it needs as parameters because a coroutine keeps those in its frame,
    // while lambda captures stay in the closure object and are lost with it.
    auto body = [](Trace& t) -> Routine {
        co_await seconds(0);
        t.push_back("resumed");
    };
    host.startRoutine(body(trace));
    EXPECT_TRUE(trace.empty());
    stepFrames(1);
    EXPECT_EQ(trace, (Trace{"resumed", "frame 1"}));
}

TEST_F(Routines, OperationResumesOnALaterFrameWithItsValue) {
    Operation<int> operation;
    // The operation is passed by value, yet completing the test's own copy resumes the routine:
    // copies share one state.
    auto body = [](Trace& t, Operation<int> op) -> Routine {
        const int value = co_await op;
        t.push_back("got " + std::to_string(value));
    };
    host.startRoutine(body(trace, operation));
    stepFrames(2);
    std::thread worker([&] { operation.complete(42); });
    // Joining first makes sure the value is there before frame 3 begins.
    worker.join();
    operation.complete(7);  // a second completion is ignored
    stepFrames(1);
    EXPECT_EQ(trace, (Trace{"frame 1", "frame 2", "got 42", "frame 3"}));
}

struct StopCase {
    const char* name;
    void (*stop)(Scene&, SceneObject& object, SceneObject& parent);
};

class RoutineEnds : public testing::TestWithParam<StopCase> {};

// Whatever ends a routine, it never resumes and its frame (with its locals) is released.
TEST_P(RoutineEnds, NeverResumesAndReleasesItsLocals) {
    auto count = std::make_shared<int>(0);
    int resumed = 0;
    Scene scene;
    SceneObject& parent = scene.createObject("parent");
    SceneObject& object = scene.createObject("child", &parent);
    Host& host = object.addComponent<Host>();
    auto body = [](std::shared_ptr<int> c, int& r) -> Routine {
        Tracked local(c);
        // The loop has no end of its own, so only the stop under test can finish the routine.
        for (;;) {
            co_await nextFrame();
            ++r;
        }
    };
    const RoutineId id = host.startRoutine(body(count, resumed));
    // One step brings the routine into its loop, where it is suspended with `local` alive, before
    // it is stopped.
    scene.step(0.1);
    ASSERT_EQ(resumed, 1);
    ASSERT_EQ(*count, 1);

    GetParam().stop(scene, object, parent);
    scene.step(0.1);
    scene.step(0.1);
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(*count, 0);
    EXPECT_FALSE(scene.isRoutineRunning(id));
}

const StopCase stopCases[] = {
    {"ObjectDestroyed", [](Scene& s, SceneObject& o, SceneObject&) { s.destroy(o); }},
    {"ParentDestroyed", [](Scene& s, SceneObject&, SceneObject& p) { s.destroy(p); }},
    {"ObjectDeactivated", [](Scene&, SceneObject& o, SceneObject&) { o.setActive(false); }},
    {"ParentDeactivated", [](Scene&, SceneObject&, SceneObject& p) { p.setActive(false); }},
    {"ComponentDestroyed", [](Scene& s, SceneObject& o, SceneObject&) { s.destroy(*o.getComponent<Host>()); }},
    {"StoppedByItsOwner", [](Scene&, SceneObject& o, SceneObject&) { o.getComponent<Host>()->stopAllRoutines(); }},
};

INSTANTIATE_TEST_SUITE_P(Scene, RoutineEnds, testing::ValuesIn(stopCases),
                         [](const testing::TestParamInfo<StopCase>& param) { return param.param.name; });

// Destroying the object does not unwind the running body: it goes on to its next wait and is
// dropped there.
TEST_F(Routines, DestroyingItsOwnObjectFromInsideEndsTheRoutineSafely) {
    auto body = [](Scene& s, SceneObject& self, Trace& t) -> Routine {
        co_await nextFrame();
        s.destroy(self);
        t.push_back("still running after destroy");
        co_await nextFrame();
        t.push_back("must not resume");
    };
    host.startRoutine(body(scene, object, trace));
    stepFrames(3);
    EXPECT_EQ(trace, (Trace{"still running after destroy", "frame 1", "frame 2", "frame 3"}));
}

TEST_F(Routines, ThrowingBodyIsLoggedAndEnded) {
    LogCapture log;
    auto body = []() -> Routine {
        // The wait moves the throw out of the starting call and into a scene step, which must
        // survive it.
        co_await nextFrame();
        throw std::runtime_error("bad package");
    };
    host.startRoutine(body());
    stepFrames(2);
    EXPECT_TRUE(log.contains("bad package"));
    EXPECT_EQ(scene.routineCount(), 0u);
}

TEST_F(Routines, StartOnAnInactiveObjectRunsNothing) {
    LogCapture log;
    object.setActive(false);
    // An id of 0 means that no routine was started.
    EXPECT_EQ(host.startRoutine(waits(trace)), 0u);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(log.count("cannot start a routine"), 1u);
}

TEST_F(Routines, DelayedCallsRunOnGameTimeAndDieWithTheirObject) {
    host.invoke("playRandomClip", 0.25);
    host.invoke("tick", 0.1, 0.2);
    EXPECT_TRUE(host.isInvoking("tick"));
    stepFrames(5);  // t = 0.1 .. 0.5
    // "tick" is due at 0.1 and then every 0.2, so in frames 1, 3 and 5. The clip's 0.25 falls
    // between frames and runs at the first one past it, frame 3 at t = 0.3.
    EXPECT_EQ(trace, (Trace{"tick", "frame 1", "frame 2", "playRandomClip", "tick", "frame 3", "frame 4", "tick",
                            "frame 5"}));
    trace.clear();
    host.cancelInvoke("tick");
    host.invoke("again", 0.1);
    scene.destroy(object);
    stepFrames(2);
    EXPECT_EQ(trace, (Trace{"frame 6", "frame 7"}));
}

TEST_F(Routines, DelayedCallsEndWhenTheObjectIsDeactivated) {
    host.invoke("later", 0.1);
    object.setActive(false);
    // Activating the object again does not bring back the call, which would have been due in frame
    // 1.
    object.setActive(true);
    stepFrames(2);
    EXPECT_EQ(trace, (Trace{"frame 1", "frame 2"}));
}

}  // namespace
}  // namespace velmo

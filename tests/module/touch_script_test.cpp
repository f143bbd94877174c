// Scripted touches: the "@touch" lines and the frames the feeder makes of them.
#include "module/touch_script.h"

#include <gtest/gtest.h>

#include "module/host_script.h"

namespace velmo {
namespace {

// The accepted line shows that coordinates may be fractional and negative. The step is asserted
// before it is read, because a refused line has no step to look into.
TEST(TouchScriptLine, ParsesAndRefuses) {
    Result<ScriptStep> step = parseScriptLine("@touch 1 moved 12.5 -3");
    ASSERT_TRUE(step) << step.message();
    EXPECT_EQ(step->kind, ScriptStep::Kind::touch);
    EXPECT_EQ(step->touch.fingerId, 1);
    EXPECT_EQ(step->touch.phase, TouchPhase::moved);
    EXPECT_EQ(step->touch.position, glm::vec2(12.5f, -3.0f));
    // Each of these breaks one rule: no fields at all, a missing y, an unknown phase, a negative
    // finger, a finger that is no number, a coordinate that is not a number, a surplus field, and
    // a coordinate as large as 1e9.
    for (const char* bad : {"@touch", "@touch 0 began 1", "@touch 0 down 1 2", "@touch -1 began 1 2", "@touch x began 1 2",
                            "@touch 0 began nan 2", "@touch 0 began 1 2 3", "@touch 0 began 1e9 2"}) {
        EXPECT_FALSE(parseScriptLine(bad)) << bad;
    }
}

std::vector<std::string> describe(const std::vector<Touch>& touches) {
    // The names are indexed by the phase's numeric value, so they must stand in the order of the
    // TouchPhase enum.
    static const char* names[] = {"began", "moved", "stationary", "ended", "canceled"};
    std::vector<std::string> out;
    for (const Touch& t : touches) {
        // The casts to int cut fractions off, so 12.5 would print as 12. The feeder tests
        // therefore keep to whole coordinates.
        out.push_back(std::to_string(t.fingerId) + " " + names[static_cast<int>(t.phase)] + " " + std::to_string(int(t.position.x)) +
                      "," + std::to_string(int(t.position.y)) + " d" + std::to_string(int(t.deltaPosition.x)) + "," +
                      std::to_string(int(t.deltaPosition.y)));
    }
    return out;
}

TEST(TouchScriptFeeder, HeldFingersStayDownStationaryUntilTheyEnd) {
    TouchScript script;
    using V = std::vector<std::string>;
    script.add({3, {10, 10}, {}, TouchPhase::began});
    EXPECT_EQ(describe(script.nextFrame()), (V{"3 began 10,10 d0,0"}));
    EXPECT_EQ(describe(script.nextFrame()), (V{"3 stationary 10,10 d0,0"})) << "held";
    script.add({1, {50, 50}, {}, TouchPhase::began});
    // The delta passed in is empty. The feeder works it out from the finger's last position:
    // (30,12) minus (10,10) gives 20,2. Finger 3 is listed first although finger 1 was added
    // before this move, because it has been down longer.
    script.add({3, {30, 12}, {}, TouchPhase::moved});
    EXPECT_EQ(describe(script.nextFrame()), (V{"3 moved 30,12 d20,2", "1 began 50,50 d0,0"})) << "oldest finger first";
    script.add({3, {30, 12}, {}, TouchPhase::ended});
    EXPECT_EQ(describe(script.nextFrame()), (V{"3 ended 30,12 d0,0", "1 stationary 50,50 d0,0"}));
    // A finger is reported as ended in one frame only and is gone from the next.
    EXPECT_EQ(describe(script.nextFrame()), (V{"1 stationary 50,50 d0,0"}));
    script.add({1, {55, 50}, {}, TouchPhase::canceled});
    EXPECT_EQ(describe(script.nextFrame()), (V{"1 canceled 55,50 d5,0"}));
    EXPECT_TRUE(script.nextFrame().empty());
    EXPECT_TRUE(script.idle());
}

}  // namespace
}  // namespace velmo

namespace velmo {
namespace {

render::PointerEvent pointer(render::PointerEvent::Kind kind, float x, float y, bool modifier = false) {
    render::PointerEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.modifier = modifier;
    return e;
}

TEST(PointerTouchesFeeder, DragPinchWheelAndDoubleClick) {
    using K = render::PointerEvent::Kind;
    using V = std::vector<std::string>;
    PointerTouches mouse;
    // This size puts the centre at (100, 50), on which the mirrored finger and the wheel's two
    // fingers below depend.
    mouse.setViewSize(200, 100);
    mouse.add(pointer(K::press, 10, 10));
    mouse.add(pointer(K::move, 20, 10));
    mouse.add(pointer(K::move, 35, 12));  // same frame: merged
    // Press and moves were all queued before this frame, yet the press gets a frame of its own.
    // The two moves follow as one, measured from the press: 35 - 10 = 25 and 12 - 10 = 2.
    EXPECT_EQ(describe(mouse.nextFrame()), (V{"0 began 10,10 d0,0"}));
    EXPECT_EQ(describe(mouse.nextFrame()), (V{"0 moved 35,12 d25,2"}));
    EXPECT_EQ(describe(mouse.nextFrame()), (V{"0 stationary 35,12 d0,0"})) << "the button is still down";
    mouse.add(pointer(K::release, 35, 12));
    EXPECT_EQ(describe(mouse.nextFrame()), (V{"0 ended 35,12 d0,0"}));
    EXPECT_TRUE(mouse.nextFrame().empty());

    // Ctrl-drag: the pointer and its mirror through the centre (100, 50).
    mouse.add(pointer(K::press, 120, 50, true));
    mouse.add(pointer(K::move, 140, 50, true));
    // The mirror is twice the centre minus the pointer: 200 - 120 = 80 across and 100 - 50 = 50
    // up. After the move it is 200 - 140 = 60.
    EXPECT_EQ(describe(mouse.nextFrame()), (V{"0 began 120,50 d0,0", "1 began 80,50 d0,0"}));
    EXPECT_EQ(describe(mouse.nextFrame()), (V{"0 moved 140,50 d20,0", "1 moved 60,50 d-20,0"}));
    mouse.add(pointer(K::release, 140, 50, true));
    // Uses up the release frame unchecked, so that the wheel starts with no finger down.
    mouse.nextFrame();

    auto wheel = pointer(K::wheel, 0, 0);
    wheel.wheel = 2;
    mouse.add(wheel);
    // The wheel's fingers start at the view's left and right edges at mid height, not at the
    // pointer. They go from 200 apart to 240, which may take them outside the view.
    EXPECT_EQ(describe(mouse.nextFrame()), (V{"0 began 0,50 d0,0", "1 began 200,50 d0,0"}));
    EXPECT_EQ(describe(mouse.nextFrame()), (V{"0 moved -20,50 d-20,0", "1 moved 220,50 d20,0"})) << "20% wider";
    EXPECT_EQ(describe(mouse.nextFrame()).size(), 2u);

    // A double click: two presses, each its own frame.
    mouse.add(pointer(K::press, 5, 5));
    mouse.add(pointer(K::release, 5, 5));
    mouse.add(pointer(K::press, 5, 5));
    EXPECT_EQ(describe(mouse.nextFrame()), (V{"0 began 5,5 d0,0"}));
    EXPECT_EQ(describe(mouse.nextFrame()), (V{"0 ended 5,5 d0,0"}));
    EXPECT_EQ(describe(mouse.nextFrame()), (V{"0 began 5,5 d0,0"}));
}

}  // namespace
}  // namespace velmo

// The orbit camera driven by scripted touch frames on a manual clock: each case is a
// sequence of frames (touches and frame length) and the angles, scale and double taps it
// must leave behind.
#include "camera/RotateByCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "platform/clock.h"
#include "platform/scene.h"

namespace velmo {
namespace {

// Sits on the same object as the orbit component and counts its "doubleTap" messages. Any other
// method returns false and leaves the count alone.
class TapCounter : public CopyableComponent<TapCounter> {
public:
    int taps = 0;
    bool receive(std::string_view method, const std::optional<std::string>&) override {
        if (method != "doubleTap") return false;
        ++taps;
        return true;
    }
};

// One scripted step. The touches are the full set of fingers down in that frame, so an empty list
// means no finger, and the length is the time that passes before the frame runs.
struct Frame {
    std::vector<Touch> touches;
    int millis = 16;  // frame length
};

// Position and delta are given separately and nothing ties them together, so a script must keep
// them consistent itself. The dead zone is measured from the position, while the velocity comes
// from the delta.
Touch touch(int id, TouchPhase phase, float x, float y, float dx = 0, float dy = 0) {
    return Touch{id, {x, y}, {dx, dy}, phase};
}

// A fresh scene with the orbit component wired to a holder at the origin and a camera at (0, 1,
// -6). The clock must stay declared before the scene, which is constructed with it, and the scene
// before the object references it hands out.
struct Rig {
    ManualClock clock;
    Scene scene{SceneRole::live, clock};
    SceneObject& holder = scene.createObject("holder");
    SceneObject& camera = scene.createObject("camera");
    SceneObject& controllerObject = scene.createObject("controller");
    RotateByCamera* orbit = nullptr;
    TapCounter* counter = nullptr;

    // Placement, references and the tap counter are all set before the first step, because that
    // step runs Init, which takes the start angles from the camera. A cameraEuler applied later
    // would not be seeded.
    explicit Rig(bool withModel = true, glm::vec3 cameraEuler = {0, 0, 0}) {
        if (withModel) scene.createObject("model", &holder);
        camera.setPosition({0, 1, -6});
        camera.setEulerAngles(cameraEuler);
        orbit = &controllerObject.addComponent<RotateByCamera>();
        orbit->mainObject = holder.ref();
        orbit->cameraObject = camera.ref();
        counter = &controllerObject.addComponent<TapCounter>();
        step({{}, 16});  // start: Init
    }
    // Input and clock are set before the scene runs, so the component sees this frame's fingers at
    // this frame's time. Clock and scene advance by the same length, which keeps tap timing and
    // glide decay in agreement.
    void step(const Frame& frame) {
        scene.input().setTouches(frame.touches);
        clock.advance(std::chrono::milliseconds(frame.millis));
        scene.step(frame.millis / 1000.0);
    }
    void run(const std::vector<Frame>& frames) {
        for (const Frame& f : frames) step(f);
    }
    // Frames with no finger until the glide is over.
    void rest(int frames = 400) {
        for (int i = 0; i < frames; ++i) step({{}, 16});
    }
    // Pinching scales the holder's first child, not the holder. The result is -1 when there is no
    // child, a value no clamped scale (0.5 to 2) can equal.
    float modelScale() const { return holder.child(0) ? holder.child(0)->localScale().x : -1.0f; }
};

// The yaw a glide adds: v, v r, v r^2, ... while above 0.005, r = 1 - dt x smoothTime.
float glideSum(float v, float dt) {
    // With dt = 0.016, r is 0.92, and a start of 0.6 takes 58 frames to fall to 0.005, adding
    // about 7.44 degrees. Keep dt below 0.4: there r reaches -1 and the loop would never end.
    const float r = 1.0f - dt * 5.0f;
    float sum = 0.0f;
    while (std::abs(v) > 0.005f) {
        sum += v;
        v *= r;
    }
    return sum;
}

// The yaw of the first `frames` frames of a glide.
float glideFrames(float v, float dt, int frames) {
    float sum = 0.0f;
    for (int i = 0; i < frames; ++i, v *= 1.0f - dt * 5.0f) sum += v;
    return sum;
}

// The state expected once the script has run and the glide is over. Yaw is compared with
// rotationXAxis and pitch with rotationYAxis; scale is -1 for a rig without a model.
struct Case {
    const char* name;
    std::vector<Frame> frames;
    float yaw, pitch, scale;
    int doubleTaps;
    bool withModel = true;
};

// A one-finger drag from (100, 100) sideways by 10 px a frame: the first two moved frames are
// inside the 20-px dead zone, the third (30 px out) sets velocityX to 0.6.
std::vector<Frame> sideDrag() {
    return {{{touch(0, TouchPhase::began, 100, 100)}},
            {{touch(0, TouchPhase::moved, 110, 100, 10, 0)}},
            {{touch(0, TouchPhase::moved, 120, 100, 10, 0)}},
            {{touch(0, TouchPhase::moved, 130, 100, 10, 0)}},
            {{touch(0, TouchPhase::ended, 130, 100)}}};
}

// Each move is 50 px, so even the first one is outside the 20-px dead zone. A gain of 0.9 is worth
// about 0.9 / 0.08 = 11.25 degrees once fully glided out, so 20 moves would reach about 225
// without the clamp.
std::vector<Frame> upwardDrag(int moves) {
    std::vector<Frame> frames{{{touch(0, TouchPhase::began, 100, 500)}}};
    for (int i = 1; i <= moves; ++i) frames.push_back({{touch(0, TouchPhase::moved, 100, 500.0f - 50.0f * i, 0, -50)}});
    frames.push_back({{touch(0, TouchPhase::ended, 100, 500.0f - 50.0f * moves)}});
    return frames;
}

// The fingers land one frame apart and sit evenly around x = 300. Scale follows the ratio of the
// gaps: 100 to 200 gives 2, 100 to 10 gives 0.1 before the clamp. With sameStart both begin at 300
// and startGap is ignored; that zero gap has no usable ratio.
std::vector<Frame> pinch(float startGap, float endGap, bool sameStart = false) {
    const float a0 = sameStart ? 300 : 300 - startGap / 2, b0 = sameStart ? 300 : 300 + startGap / 2;
    return {{{touch(0, TouchPhase::began, a0, 200)}},
            {{touch(0, TouchPhase::stationary, a0, 200), touch(1, TouchPhase::began, b0, 200)}},
            {{touch(0, TouchPhase::moved, 300 - endGap / 2, 200), touch(1, TouchPhase::moved, 300 + endGap / 2, 200)}},
            {{touch(0, TouchPhase::ended, 300 - endGap / 2, 200), touch(1, TouchPhase::ended, 300 + endGap / 2, 200)}}};
}

// Gaps run from touch-down to touch-down: the release comes 16 ms after the press and the next
// press gap - 16 ms later, so 299 means exactly 299 ms. A gap must therefore be more than 16.
std::vector<Frame> taps(std::vector<int> gapsMillis) {
    std::vector<Frame> frames{{{touch(0, TouchPhase::began, 50, 50)}}};
    for (int gap : gapsMillis) {
        frames.push_back({{touch(0, TouchPhase::ended, 50, 50)}, 16});
        frames.push_back({{touch(0, TouchPhase::began, 50, 50)}, gap - 16});
    }
    frames.push_back({{touch(0, TouchPhase::ended, 50, 50)}});
    return frames;
}

std::vector<Frame> join(std::vector<Frame> a, const std::vector<Frame>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Pitch after an upward drag: velocityY gains 0.9 each moved frame (-0.018 x -50) and the
// accumulated pitch is clamped at 75.
TEST(RotateByCamera, ScriptedTouchSequences) {
    const float dt = 0.016f;
    const float glide = glideSum(0.6f, dt);
    // The 23 frames in the dead-zone case are the third move, the release, 20 empty frames and the
    // new touch-down; the move to 405 then stops the glide. In the tap cases the limit is strict
    // (300 ms is too late), and a double tap uses up both taps, so a third starts a new pair.
    const std::vector<Case> cases = {
        {"drag and release glides to rest", sideDrag(), glide, 0, 1, 0},
        {"a finger moving inside its dead zone stops the glide at once",
         join(join(sideDrag(), std::vector<Frame>(20, Frame{})),
              {{{touch(0, TouchPhase::began, 400, 400)}}, {{touch(0, TouchPhase::moved, 405, 400, 5, 0)}}}),
         glideFrames(0.6f, dt, 23), 0, 1, 0},
        {"long upward drag stops at the pitch limit", upwardDrag(20), 0, 75, 1, 0},
        {"pinch to twice the distance", pinch(100, 200), 0, 0, 2, 0},
        {"pinch past double clamps at 2", pinch(100, 400), 0, 0, 2, 0},
        {"pinch in clamps at 0.5", pinch(100, 10), 0, 0, 0.5f, 0},
        {"pinch from one point leaves the scale", pinch(0, 200, true), 0, 0, 1, 0},
        {"pinch with no model starts nothing", pinch(100, 200), 0, 0, -1, 0, false},
        {"two taps 299 ms apart", taps({299}), 0, 0, 1, 1},
        {"two taps 301 ms apart", taps({301}), 0, 0, 1, 0},
        {"two taps 300 ms apart", taps({300}), 0, 0, 1, 0},
        {"three taps 100 ms apart make one double tap", taps({100, 100}), 0, 0, 1, 1},
        {"four taps 100 ms apart make two", taps({100, 100, 100}), 0, 0, 1, 2},
        {"three fingers do nothing",
         {{{touch(0, TouchPhase::began, 1, 1)}},
          {{touch(0, TouchPhase::moved, 100, 1, 99, 0), touch(1, TouchPhase::began, 5, 5), touch(2, TouchPhase::began, 9, 9)}}},
         0, 0, 1, 0},
    };
    // Every case gets its own rig, so no velocity, angle or tap time carries over. Resting before
    // the checks matters because the expected yaw is the sum of the whole glide.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.withModel);
        rig.run(c.frames);
        rig.rest();
        EXPECT_NEAR(rig.orbit->rotationXAxis, c.yaw, 1e-3f);
        EXPECT_NEAR(rig.orbit->rotationYAxis, c.pitch, 1e-3f);
        EXPECT_NEAR(rig.modelScale(), c.scale, 1e-5f);
        EXPECT_EQ(rig.counter->taps, c.doubleTaps);
        // A finished glide may keep a small leftover velocity; it only has to be at or below the
        // 0.005 threshold.
        EXPECT_LE(std::abs(rig.orbit->getVX()), 0.005f);
        EXPECT_LE(std::abs(rig.orbit->getVY()), 0.005f);
    }
}

TEST(RotateByCamera, GlideMovesTheCameraOnItsOrbitAndThenLeavesItAlone) {
    Rig rig;
    rig.run(sideDrag());
    rig.rest();
    const float yaw = rig.orbit->rotationXAxis;
    const glm::quat expected = quatFromEulerDegrees({0, yaw, 0});
    // The absolute value is needed because a quaternion and its negative describe the same
    // rotation.
    EXPECT_GT(std::abs(glm::dot(rig.camera.rotation(), expected)), 0.99999f);
    // The holder is at the origin and the start angles are zero, so the orbit position is simply
    // the start offset turned by the yaw.
    const glm::vec3 want = expected * glm::vec3(0, 1, -6);
    EXPECT_NEAR(glm::distance(rig.camera.position(), want), 0.0f, 1e-4f);

    // At rest the camera keeps whatever placement others give it.
    rig.camera.setPosition({5, 5, 5});
    rig.rest(10);
    EXPECT_EQ(rig.camera.position(), glm::vec3(5, 5, 5));

    // A host rotate feeds the same velocity: it turns by the value next frame and glides.
    rig.orbit->setVX(-30.0f);
    rig.step({{}, 16});
    EXPECT_NEAR(rig.orbit->rotationXAxis, yaw - 30.0f, 1e-3f);
    EXPECT_NEAR(rig.orbit->getVX(), -30.0f * (1 - 0.08f), 1e-3f);
    // NaN must become 0 here, since once added to the yaw it would never leave it.
    rig.orbit->setVX(std::nanf(""));
    EXPECT_EQ(rig.orbit->getVX(), 0.0f);
}

TEST(RotateByCamera, DoubleTapFrameDoesNothingElse) {
    Rig rig;
    rig.run({{{touch(0, TouchPhase::began, 100, 100)}}, {{touch(0, TouchPhase::ended, 100, 100)}}});
    // The second start (at 400) is a double tap: it neither moves startMousePos ...
    rig.run({{{touch(0, TouchPhase::began, 400, 100)}}, {{touch(0, TouchPhase::moved, 410, 100, 10, 0)}}});
    // Had startMousePos moved to 400, the finger at 410 would be only 10 px out, inside the dead
    // zone, and velocityX would stay 0.
    EXPECT_EQ(rig.counter->taps, 1);
    // ... so the dead zone is measured from (100, 100): 310 px out, velocityX = 0.6.
    EXPECT_NEAR(rig.orbit->getVX(), 0.6f * (1 - 0.08f), 1e-4f);
}

TEST(RotateByCamera, StartAnglesSeededFromThePitchedCameraAndRestoredByReset) {
    // Euler x reads 350 for a camera pitched up by 10 degrees.
    Rig rig(true, {-10, 30, 0});
    // The seed has to be the signed angle: a raw 350 would be clamped to the 75 limit and the
    // camera would jump on its first move.
    EXPECT_NEAR(rig.orbit->rotationYAxis, -10.0f, 1e-3f);
    EXPECT_NEAR(rig.orbit->rotationXAxis, 30.0f, 1e-3f);
    const glm::vec3 forward = rig.camera.forward();
    // 0.01 is just above the 0.005 rest threshold, so the camera is placed again while the yaw
    // changes by only a hundredth of a degree.
    rig.orbit->setVX(0.01f);
    rig.step({{}, 16});
    EXPECT_GT(glm::dot(rig.camera.forward(), forward), 0.9999f) << "the orbit continues from the start placement";
    rig.orbit->rotationXAxis = 200;
    rig.orbit->rotationYAxis = 60;
    rig.orbit->resetRotation();
    EXPECT_NEAR(rig.orbit->rotationYAxis, -10.0f, 1e-3f);
    EXPECT_NEAR(rig.orbit->rotationXAxis, 30.0f, 1e-3f);
}

TEST(RotateByCamera, AbsentObjectsAreSkipped) {
    Rig rig;
    rig.orbit->cameraObject.reset();
    rig.orbit->setVX(5.0f);
    rig.run(sideDrag());
    rig.rest(5);
    EXPECT_EQ(rig.orbit->rotationXAxis, 0.0f) << "no camera: no update, no decay";
    rig.orbit->cameraObject = rig.camera.ref();
    rig.orbit->mainObject.reset();
    // The same gap scores a double tap in a complete rig, so a count of 0 comes from the absent
    // holder alone.
    rig.run(taps({100}));
    EXPECT_EQ(rig.counter->taps, 0) << "no centre: the whole step is off";
}

// Host numbers and touch deltas of any size: the camera spins, glides out and answers the
// next command; no angle, velocity or placement ever stops being finite.
TEST(RotateByCamera, HugeValuesKeepEveryAngleFinite) {
    const auto finite = [](const Rig& rig) {
        const glm::quat q = rig.camera.rotation();
        const glm::vec3 p = rig.camera.position();
        return std::isfinite(rig.orbit->rotationXAxis) && std::isfinite(rig.orbit->rotationYAxis) &&
               std::isfinite(rig.orbit->getVX()) && std::isfinite(rig.orbit->getVY()) && std::isfinite(q.x) &&
               std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) && std::isfinite(p.x) &&
               std::isfinite(p.y) && std::isfinite(p.z);
    };
    struct HugeCase {
        const char* name;
        std::function<void(Rig&)> push;
    };
    const float huge = 3e38f;
    const HugeCase cases[] = {
        {"rotate 3e38", [&](Rig& r) { r.orbit->setVX(-huge); }},
        {"rotate -3e38 twice", [&](Rig& r) { r.orbit->setVX(huge); r.step({{}, 16}); r.orbit->setVX(huge); }},
        {"rotateUpDown 3e38 twice", [&](Rig& r) { r.orbit->setVY(-huge); r.step({{}, 16}); r.orbit->setVY(-huge); }},
        {"rotate the largest float", [&](Rig& r) { r.orbit->setVX(std::numeric_limits<float>::max()); }},
        {"a drag with deltas of 1e38",
         [&](Rig& r) {
             r.step({{touch(0, TouchPhase::began, 0, 0)}});
             for (int i = 0; i < 5; ++i) r.step({{touch(0, TouchPhase::moved, 1e38f, 1e38f, 1e38f, 1e38f)}});
         }},
    };
    for (const HugeCase& c : cases) {
        Rig rig;
        c.push(rig);
        for (int frame = 0; frame < 400; ++frame) {
            rig.step({{}, 16});
            // Checked after every frame and fatal, so the message names the first frame that went
            // bad instead of repeating for the rest.
            ASSERT_TRUE(finite(rig)) << c.name << ", frame " << frame;
        }
        // Decay alone cannot pass this: 0.92 to the power 400 is about 3e-15, which would still
        // leave 3e38 near 1e24. The velocity has to be bounded as well.
        EXPECT_LT(std::abs(rig.orbit->getVX()), 0.005f) << c.name << ": the glide ends";
        EXPECT_LE(std::abs(rig.orbit->rotationXAxis), 360.0f) << c.name;
        // The start offset (0, 1, -6) has length sqrt(1 + 36), and orbiting must not change it.
        EXPECT_NEAR(glm::distance(rig.camera.position(), glm::vec3(0, 0, 0)), std::sqrt(37.0f), 1e-3f) << c.name;
        // The next command turns the camera as it would have before.
        const float yaw = rig.orbit->rotationXAxis;
        rig.orbit->setVX(-30.0f);
        rig.step({{}, 16});
        // Comparing wrapped differences allows the yaw to cross a full turn: from 10 to 340 gives
        // 340 - 10 + 360 = 690, which wraps to 330, the same as a plain -30.
        EXPECT_NEAR(RotateByCamera::WrapAngle(rig.orbit->rotationXAxis - yaw + 360.0f), 330.0f, 1e-2f) << c.name;
    }
}

TEST(RotateByCamera, ClampAngle) {
    // At most one turn is taken off or added before clamping: -400 + 360 = -40, but 720 - 360 =
    // 360, which clamps to 75 instead of becoming 0. NaN yields the lower limit.
    struct {
        float angle, want;
    } cases[] = {{-400, -40}, {400, 40}, {-75, -75}, {-80, -75}, {80, 75}, {10, 10}, {-361, -1}, {720, 75}};
    for (auto c : cases) EXPECT_FLOAT_EQ(RotateByCamera::ClampAngle(c.angle, -75, 75), c.want) << c.angle;
    EXPECT_FLOAT_EQ(RotateByCamera::ClampAngle(std::nanf(""), -75, 75), -75);
}

}  // namespace
}  // namespace velmo

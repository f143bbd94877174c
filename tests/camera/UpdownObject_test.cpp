/*
 * Exercises a component that bobs its object on the sine of game time, with the expected local y
 * being the start y plus height times sin(speed times time). A parameterised test activates a
 * child object at one time, steps the scene to another and compares the local position. A second
 * test moves the object by hand between frames to see that x and z survive. The last registers the
 * component, reads its tunables from JSON templates and looks at the error for a value of the
 * wrong type.
 */
#include "camera/UpdownObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/assets/component_registry.h"
#include "platform/assets/object_template.h"
#include "platform/clock.h"
#include "platform/scene.h"

namespace velmo {
namespace {

constexpr double kPi = std::numbers::pi;

struct BobCase {
    const char* name;
    float startY;
    float height;
    float speed;
    double activateAt;  // game time at which the object becomes active
    double at;          // game time of the frame looked at
    float expectedY;
};

// Every bobbing object shares the phase of the program's game time.
const BobCase kBobCases[] = {
    {"AtTimeZero", 2.0f, 0.1f, 1.0f, 0.0, 0.0, 2.0f},
    {"QuarterPeriodUp", 2.0f, 0.1f, 1.0f, 0.0, kPi / 2, 2.1f},
    {"ThreeQuartersDown", 2.0f, 0.1f, 1.0f, 0.0, 3 * kPi / 2, 1.9f},
    {"ActivatedLateJoinsTheCommonPhase", 2.0f, 0.1f, 1.0f, 10.0, 10.0, 2.0f + 0.1f * static_cast<float>(std::sin(10.0))},
    {"ZeroHeightHolds", 2.0f, 0.0f, 1.0f, 0.0, 1.0, 2.0f},
    {"SpeedScalesThePhase", -1.0f, 0.5f, 2.0f, 0.0, kPi / 4, -0.5f},
};

class Bobbing : public ::testing::TestWithParam<BobCase> {};

TEST_P(Bobbing, FollowsTheSineOfGameTime) {
    const BobCase& c = GetParam();
    ManualClock clock;
    Scene scene(SceneRole::live, clock);
    SceneObject& parent = scene.createObject("Parent");
    parent.setPosition({0, 5, 0});  // the motion is local
    SceneObject& buoy = scene.createObject("Buoy", &parent);
    buoy.setLocalPosition({3.0f, c.startY, -4.0f});
    // Kept inactive while the component is added and its tunables are set, so that the activation
    // below happens at the case's chosen time with the values already in place.
    buoy.setActive(false);
    auto& bob = buoy.addComponent<UpdownObject>();
    bob.height = c.height;
    bob.speed = c.speed;
    if (c.activateAt > 0) scene.step(c.activateAt);
    buoy.setActive(true);
    // The step takes a duration, so the time already run is subtracted. For the late activation it
    // is 10 - 10 = 0, and y must at once be 2 + 0.1 * sin(10), about 1.946, rather than starting
    // from the middle.
    scene.step(c.at - scene.time().time);
    EXPECT_NEAR(buoy.localPosition().y, c.expectedY, 1e-5f);
    EXPECT_FLOAT_EQ(bob.startHeight(), c.startY);
    EXPECT_EQ(buoy.localPosition().x, 3.0f);
    EXPECT_EQ(buoy.localPosition().z, -4.0f);
}

INSTANTIATE_TEST_SUITE_P(UpdownObject, Bobbing, ::testing::ValuesIn(kBobCases), [](const auto& c) { return std::string(c.param.name); });

TEST(UpdownObject, WritesOnlyYSoOtherMotionKeepsItsXAndZ) {
    ManualClock clock;
    Scene scene(SceneRole::live, clock);
    SceneObject& boat = scene.createObject("Boat");
    boat.addComponent<UpdownObject>().height = 0.2f;
    for (int i = 1; i <= 120; ++i) {
        // Feeds back the y of the last frame. A component that added its offset to the current y
        // would drift away from the sine expected below.
        boat.setLocalPosition({0.1f * static_cast<float>(i), boat.localPosition().y, 1.0f});
        scene.step(1.0 / 60);
        EXPECT_FLOAT_EQ(boat.localPosition().x, 0.1f * static_cast<float>(i));
        EXPECT_NEAR(boat.localPosition().y, 0.2f * std::sin(static_cast<float>(i) / 60.0f), 1e-5f);
    }
}

TEST(UpdownObject, TemplateTunablesAndTheirErrors) {
    ComponentRegistry registry;
    ASSERT_TRUE(registerUpdownObject(registry));
    EXPECT_FALSE(registerUpdownObject(registry)) << "a second registration is refused";
    Scene store(SceneRole::templates);
    TemplateSources sources;
    sources.registry = &registry;
    auto read = readObjectTemplate(R"({"components": [{"type": "UpdownObject", "height": 0.3, "speed": 0.5}]})", "b.objt", store, sources);
    ASSERT_TRUE(read) << read.message();
    const UpdownObject* bob = read.value()->getComponent<UpdownObject>();
    EXPECT_FLOAT_EQ(bob->height, 0.3f);
    EXPECT_FLOAT_EQ(bob->speed, 0.5f);
    auto defaults = readObjectTemplate(R"({"components": [{"type": "UpdownObject"}]})", "d.objt", store, sources);
    ASSERT_TRUE(defaults);
    // The template leaves out the height, so the component's own default has to remain.
    EXPECT_FLOAT_EQ(defaults.value()->getComponent<UpdownObject>()->height, 0.1f);
    auto bad = readObjectTemplate(R"({"components": [{"type": "UpdownObject", "height": "high"}]})", "x.objt", store, sources);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.message().find("UpdownObject.height must be a number"), std::string::npos) << bad.message();
}

}  // namespace
}  // namespace velmo

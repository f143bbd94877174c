// Clip sampling against values worked out by hand from the sample files' keys (quoted below
// as the files hold them), the two players and the value animation, stepped frame by frame.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/animation/animation_players.h"
#include "platform/animation/clip_sampler.h"
#include "platform/animation/value_animation.h"
#include "platform/assets/asset_package.h"
#include "platform/assets/model_components.h"
#include "platform/clock.h"
#include "platform/scene.h"
#include "support/test_support.h"

namespace velmo {
namespace {

std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A live copy of a template importing `gltf` with the given components, in its own scene.
struct Imported {
    ManualClock clock;
    Scene scene{SceneRole::live, clock};
    std::shared_ptr<AssetPackage> package;
    SceneObject* root = nullptr;

    Imported(const std::vector<std::pair<std::string, std::filesystem::path>>& files, const std::string& objt) {
        PackageWriter writer;
        for (const auto& [name, path] : files) EXPECT_TRUE(writer.add(name, fileBytes(test::dataDir() / path)));
        EXPECT_TRUE(writer.add("M.objt", std::string_view(objt)));
        auto opened = AssetPackage::openMemory(writer.finish().value(), "m.asset");
        EXPECT_TRUE(opened) << opened.message();
        package = opened.value();
        auto made = package->loadObjectTemplate("M.objt");
        EXPECT_TRUE(made) << made.message();
        root = &scene.instantiate(*made.value());
    }
    const AnimationClips& clips() const { return *root->getComponent<AnimationClips>(); }
    SceneObject& node(int index) const { return *clips().targets[static_cast<size_t>(index)]; }
    void frames(int n, double dt = 1.0 / 60.0) {
        for (int i = 0; i < n; ++i) {
            clock.advanceSeconds(dt);
            scene.step(dt);
        }
    }
};

// Same rotation (q and -q are one rotation).
::testing::AssertionResult sameRotation(const glm::quat& got, const glm::quat& want, float tolerance = 1e-4f) {
    const float d = std::abs(glm::dot(glm::normalize(got), glm::normalize(want)));
    if (1.0f - d <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << ", " << got.z << ", " << got.w << ") want ("
                                         << want.x << ", " << want.y << ", " << want.z << ", " << want.w << ")";
}

void expectNear(const glm::vec3& got, const glm::vec3& want, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// Textbook slerp in doubles, for the expected values.
glm::dquat slerpReference(glm::dquat a, glm::dquat b, double u) {
    double c = glm::dot(a, b);
    if (c < 0) {
        b = -b;
        c = -c;
    }
    const double angle = std::acos(std::min(c, 1.0));
    if (angle < 1e-9) return a;
    return a * (std::sin((1 - u) * angle) / std::sin(angle)) + b * (std::sin(u * angle) / std::sin(angle));
}

const std::string kAnimated = R"({"gltf": "m.glb", "components": [{"type": "Animation"}]})";

// BoxAnimated: node 0 translation keys (0: y 0, 1.25: y 2.52, 2.5: y 2.52, 3.70833: y 0);
// node 2 rotation keys 1.25: (0, 0, 0, -1) (no turn) and 2.5: (1, 0, 0, ~0) (a half turn
// about x), so at fraction u between them the box has turned u x 180 degrees about x.
TEST(ClipSampling, BoxAnimatedTranslationAndRotationAtChosenTimes) {
    Imported box({{"m.glb", "gltf/BoxAnimated.glb"}}, kAnimated);
    const AnimationClip& clip = *box.clips().clips.at(0);
    EXPECT_NEAR(clip.duration, 3.70833, 1e-4) << "the longest channel decides";
    struct Case {
        float time;
        float y;
        double turnDegrees;
    };
    const double u3 = (3.0 - 2.5) / (3.708329916 - 2.5);
    for (const Case& c : {Case{0.0f, 0.0f, 0.0}, Case{0.625f, 1.26f, 0.0}, Case{1.25f, 2.52f, 0.0},
                          Case{1.875f, 2.52f, 90.0}, Case{2.0f, 2.52f, 108.0}, Case{3.0f, static_cast<float>(2.52 * (1 - u3)), 180.0},
                          Case{9.0f, 0.0f, 180.0}}) {
        SCOPED_TRACE(c.time);
        applyClip(clip, c.time, box.clips().targets);
        expectNear(box.node(0).localPosition(), {0, c.y, 0}, 1e-5f);
        // The file turns about +X; with z mirrored into this world that is a turn about -X.
        const double half = c.turnDegrees * M_PI / 360.0;
        EXPECT_TRUE(sameRotation(box.node(2).localRotation(), glm::quat(static_cast<float>(std::cos(half)), -static_cast<float>(std::sin(half)), 0, 0)));
    }
}

// CesiumMan, 2.0 s walk: joint "Skeleton_torso_joint_1" (node 3) translation keys 24 and 25,
// joint "Skeleton_torso_joint_2" (node 12) rotation keys 24 and 25, as in the file but in
// this world's axes: translations with z negated, rotations (x, y, z, w) as (-x, -y, z, w).
TEST(ClipSampling, CesiumManJointsBetweenTwoKeys) {
    Imported man({{"m.glb", "gltf/CesiumMan.glb"}}, kAnimated);
    const AnimationClip& clip = *man.clips().clips.at(0);
    EXPECT_EQ(clip.channels.size(), 57u);
    const double t24 = 1.0416669845581055, t25 = 1.0833330154418945;
    const glm::dvec3 p24(3.158789851909205e-08, -0.025370510295033455, -0.6498960852622986);
    const glm::dvec3 p25(1.3310700097690642e-08, -0.026296410709619522, -0.6572219133377075);
    const glm::dquat r24(-0.7013503909111023, -0.009455363266170025, 0.7127131819725037, -0.007610953412950039);
    const glm::dquat r25(-0.7022183537483215, -0.010147420689463615, 0.7118544578552246, -0.007030731067061424);
    for (double time : {1.05, 1.0625, 1.08}) {
        SCOPED_TRACE(time);
        const double u = (time - t24) / (t25 - t24);
        applyClip(clip, static_cast<float>(time), man.clips().targets);
        SceneObject& torso1 = man.node(3);
        EXPECT_EQ(torso1.name(), "Skeleton_torso_joint_1");
        expectNear(torso1.localPosition(), glm::vec3(p24 + (p25 - p24) * u), 1e-6f);
        SceneObject& torso2 = man.node(12);
        EXPECT_EQ(torso2.name(), "Skeleton_torso_joint_2");
        EXPECT_TRUE(sameRotation(torso2.localRotation(), glm::quat(slerpReference(r24, r25, u)), 1e-6f));
    }
    // Before the first key (0.0417 s) the first key's pose holds.
    applyClip(clip, 0.0f, man.clips().targets);
    EXPECT_TRUE(sameRotation(man.node(12).localRotation(),
                             glm::quat(man.clips().clips[0]->channels[4].values[3], man.clips().clips[0]->channels[4].values[0],
                                       man.clips().clips[0]->channels[4].values[1], man.clips().clips[0]->channels[4].values[2])));
}

// AnimatedMorphCube "Square": weights of 2 targets, key 29 at 0.96666706 s = (0.65398973, 0),
// key 30 at 1.00000036 s = (0.68359399, 0), key 31 at 1.03333366 s = (0.71254724, 0),
// key 32 at 1.06666696 s = (0.74074090, 0).
TEST(ClipSampling, AnimatedMorphCubeWeightsGoToTheMeshFilter) {
    Imported cube({{"AnimatedMorphCube.gltf", "gltf/AnimatedMorphCube/AnimatedMorphCube.gltf"},
                   {"AnimatedMorphCube.bin", "gltf/AnimatedMorphCube/AnimatedMorphCube.bin"}},
                  R"({"gltf": "AnimatedMorphCube.gltf", "components": [{"type": "Animation", "clips": ["Square"]}]})");
    const AnimationClip& clip = *cube.clips().clip("Square");
    auto* filter = cube.node(0).getComponent<MeshFilter>();
    ASSERT_NE(filter, nullptr);
    struct Case {
        double time, t0, w0, t1, w1;
    };
    for (const Case& c : {Case{0.98, 0.9666670560836792, 0.6539897322654724, 1.0000003576278687, 0.6835939884185791},
                          Case{1.05, 1.033333659172058, 0.712547242641449, 1.0666669607162476, 0.7407408952713013}}) {
        SCOPED_TRACE(c.time);
        applyClip(clip, static_cast<float>(c.time), cube.clips().targets);
        ASSERT_EQ(filter->morphWeights.size(), 2u);
        EXPECT_NEAR(filter->morphWeights[0], c.w0 + (c.w1 - c.w0) * (c.time - c.t0) / (c.t1 - c.t0), 1e-6);
        EXPECT_NEAR(filter->morphWeights[1], 0.0, 1e-6);
    }
}

// Step and cubic spline, on channels made here: keys at 0 s and 2 s.
TEST(ClipSampling, StepAndCubicSplineFollowTheGltfFormulas) {
    AnimationChannel step;
    step.path = AnimationChannel::Path::translation;
    step.interpolation = AnimationChannel::Interpolation::step;
    step.times = {0, 2};
    step.values = {1, 2, 3, 4, 5, 6};
    expectNear(sampleVec3(step, 1.999f), {1, 2, 3});
    expectNear(sampleVec3(step, 2.0f), {4, 5, 6});

    // Scalar-ish cubic on x: value 0 -> 1, out-tangent of key 0 = 1, in-tangent of key 1 = 0.
    // At u = 0.5 with interval 2: h10 * 2 * 1 + h01 * 1 = 0.125 * 2 + 0.5 = 0.75.
    AnimationChannel cubic;
    cubic.path = AnimationChannel::Path::translation;
    cubic.interpolation = AnimationChannel::Interpolation::cubicSpline;
    cubic.times = {0, 2};
    cubic.values = {9, 9, 9, 0, 0, 0, 1, 0, 0,   // key 0: in, value, out
                    0, 0, 0, 1, 0, 0, 9, 9, 9};  // key 1
    EXPECT_NEAR(sampleVec3(cubic, 1.0f).x, 0.75f, 1e-6f);
    // u = 0.25: h10 = 0.140625, h01 = 0.15625 -> 0.28125 + 0.15625.
    EXPECT_NEAR(sampleVec3(cubic, 0.5f).x, 0.4375f, 1e-6f);
    EXPECT_NEAR(sampleVec3(cubic, 2.0f).x, 1.0f, 1e-6f) << "the last key's value, not a tangent";

    // Cubic rotation is normalised.
    AnimationChannel spin;
    spin.path = AnimationChannel::Path::rotation;
    spin.components = 4;
    spin.interpolation = AnimationChannel::Interpolation::cubicSpline;
    spin.times = {0, 1};
    spin.values = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,   0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    const glm::quat half = sampleRotation(spin, 0.5f);
    EXPECT_NEAR(glm::length(half), 1.0f, 1e-6f);
    EXPECT_TRUE(sameRotation(half, glm::quat(std::sqrt(0.5f), std::sqrt(0.5f), 0, 0)));

    AnimationChannel empty;
    float out[3] = {7, 7, 7};
    EXPECT_FALSE(sampleChannel(empty, 1.0f, out));
    EXPECT_EQ(out[0], 7);
}

TEST(ClipAnimationPlayer, DefaultLoopsActPlaysOnceThenTheQueuedDefault) {
    Imported fox({{"m.glb", "gltf/Fox.glb"}},
                 R"({"gltf": "m.glb", "components": [{"type": "Animation", "clips": ["Survey", "Run"], "default": "Survey"}]})");
    attachAnimationPlayers(*fox.root);
    auto* player = fox.root->getComponent<ClipAnimation>();
    ASSERT_NE(player, nullptr);
    attachAnimationPlayers(*fox.root);
    EXPECT_EQ(fox.root->getComponents<ClipAnimation>().size(), 1u) << "attaching twice adds one player";
    fox.frames(1);
    EXPECT_EQ(player->currentClip(), "Survey") << "the default starts by itself";
    const float survey = fox.clips().clip("Survey")->duration;
    const float run = fox.clips().clip("Run")->duration;
    fox.frames(static_cast<int>(survey * 60) + 10);
    EXPECT_TRUE(player->isPlaying()) << "the default loops";
    EXPECT_LT(player->time(), survey);

    ASSERT_TRUE(player->play("Run"));
    ASSERT_TRUE(player->playQueued("Survey"));
    EXPECT_FALSE(player->play("Jump"));
    fox.frames(static_cast<int>(run * 60) - 2);
    EXPECT_EQ(player->currentClip(), "Run");
    fox.frames(4);
    EXPECT_EQ(player->currentClip(), "Survey") << "the queued clip follows";
    EXPECT_TRUE(player->isPlaying());

    // The pose written is the sampler's at the player's time.
    for (const AnimationChannel& channel : fox.clips().clip("Survey")->channels) {
        if (channel.path != AnimationChannel::Path::rotation) continue;
        EXPECT_TRUE(sameRotation(fox.node(channel.node).localRotation(), sampleRotation(channel, player->time()), 1e-6f));
    }
}

TEST(AnimatorPlayer, StatesInStoredOrderAndBackToTheDefault) {
    Imported fox({{"m.glb", "gltf/Fox.glb"}},
                 R"({"gltf": "m.glb", "components": [{"type": "Animator",
                     "clips": ["Survey", {"name": "Walk_Act", "clip": "Walk"}, {"name": "Act_Jump", "clip": 2}]}]})");
    attachAnimationPlayers(*fox.root);
    auto* animator = fox.root->getComponent<Animator>();
    ASSERT_NE(animator, nullptr);
    EXPECT_EQ(animator->clipNames(), (std::vector<std::string>{"Survey", "Walk_Act", "Act_Jump"}));
    fox.frames(1);
    EXPECT_EQ(animator->currentState(), "Survey");
    ASSERT_TRUE(animator->play("Walk_Act"));
    EXPECT_EQ(animator->stateTime(), 0.0f);
    const float walk = fox.root->getComponent<AnimatorController>()->clip("Walk_Act")->clip->duration;
    fox.frames(static_cast<int>(walk * 60) + 2);
    EXPECT_EQ(animator->currentState(), "Survey") << "a state other than the default returns to it";
    EXPECT_FALSE(animator->play("Walk")) << "states go by the controller's names";
}

TEST(ValueAnimation, ScaleEasesOutExponentiallyAndEndsOnTarget) {
    ManualClock clock;
    Scene scene(SceneRole::live, clock);
    SceneObject& object = scene.createObject("model");
    animateLocalScale(object, glm::vec3(2.0f), 0.2f);
    auto step = [&](int n) {
        for (int i = 0; i < n; ++i) scene.step(0.01);
    };
    step(2);  // 0.02 s: a tenth of the duration, half the way
    expectNear(object.localScale(), glm::vec3(1.5f), 1e-4f);
    step(2);  // 0.04 s: three quarters
    expectNear(object.localScale(), glm::vec3(1.75f), 1e-4f);
    step(16);
    EXPECT_EQ(object.localScale(), glm::vec3(2.0f)) << "exactly on target at the end";
    EXPECT_FALSE(isValueAnimating(object));

    // Replaced by a new one from the scale of that moment; cancelled where it stands.
    animateLocalScale(object, glm::vec3(1.0f), 0.2f);
    step(2);
    expectNear(object.localScale(), glm::vec3(1.5f), 1e-4f);
    animateLocalScale(object, glm::vec3(0.5f), 0.2f);
    step(2);
    expectNear(object.localScale(), glm::vec3(1.0f), 1e-4f);
    cancelValueAnimation(object);
    step(30);
    expectNear(object.localScale(), glm::vec3(1.0f), 1e-4f);
    EXPECT_EQ(object.getComponents<ScaleAnimation>().size(), 1u);

    animateLocalScale(object, glm::vec3(3.0f), 0.0f);
    EXPECT_EQ(object.localScale(), glm::vec3(3.0f)) << "no duration: at once";
}

}  // namespace
}  // namespace velmo

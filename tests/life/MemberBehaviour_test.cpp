#include "life/MemberBehaviour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "life/GroupManager.h"
#include "platform/scene.h"

namespace velmo {
namespace {

constexpr double kDt = 1.0 / 60;

float yawOf(const SceneObject& object) {
    const glm::vec3 f = object.forward();
    return static_cast<float>(std::atan2(f.x, f.z) * 180.0 / std::numbers::pi);
}

// One member facing +Z at the origin, steered by hand.
class Steering : public ::testing::Test {
protected:
    void SetUp() override {
        memberObject_ = &scene_.createObject("Bird0");
        member_ = &memberObject_->addComponent<MemberBehaviour>();
    }
    // A goal at `distance` in the horizontal direction `degrees` off the nose (positive:
    // to the right, +X).
    static glm::vec3 goalAt(float degrees, float distance) {
        const double a = degrees * std::numbers::pi / 180.0;
        return {static_cast<float>(std::sin(a)) * distance, 0.0f, static_cast<float>(std::cos(a)) * distance};
    }

    Scene scene_;
    SceneObject* memberObject_ = nullptr;
    MemberBehaviour* member_ = nullptr;
};

struct DriveCase {
    const char* name;
    float goalDegrees;     // goal direction off the nose, horizontal
    float spd;             // speed handed to the drive step
    float currentSpeed;    // the last applied speed before the step
    float expectedRate;    // degrees per second
    float expectedSpeed;   // applied speed (negative: backing off)
};

// One drive step of 1/60 s from rest at each bearing.
const DriveCase kDriveCases[] = {
    {"StraightAheadNoTurnFullSpeed", 0.0f, 1.0f, 0.0f, 0.0f, 1.0f},
    {"TwentyDegreesLeftHoldsCourseAtSeventyThreePercent", -20.0f, 1.0f, 0.0f, 0.0f, 1.0f - 0.8f * static_cast<float>(std::sin(20 * std::numbers::pi / 180))},
    {"NinetyRightTurnsAtTheLimitAtAFifth", 90.0f, 1.0f, 0.0f, 100.0f, 0.2f},
    {"FortyLeftTurnsLeftAtTheLimit", -40.0f, 1.0f, 0.0f, -100.0f, 1.0f - 0.8f * static_cast<float>(std::sin(40 * std::numbers::pi / 180))},
    {"SlightlyBehindRightTurnsFullRightAtAFifth", 120.0f, 1.0f, 0.0f, 100.0f, 0.2f * (0.0f + (-8.0f - 0.0f) * 4.0f / 60.0f)},
    // Straight behind: turn is 0, whose sign counts as +1: it turns right while backing off.
    {"DirectlyBehindTurnsRightAndReverses", 180.0f, 1.0f, 0.0f, 100.0f, 0.2f * (-8.0f * 4.0f / 60.0f)},
    {"BehindFromCruiseEasesTowardReverse", 180.0f, 1.0f, 1.0f, 100.0f, 0.2f * (1.0f + (-8.0f - 1.0f) * 4.0f / 60.0f)},
    {"JustBehindTheSideStillForward", 100.0f, 1.0f, 0.0f, 100.0f, 0.2f},
};

class DriveStep : public Steering, public ::testing::WithParamInterface<DriveCase> {};

TEST_P(DriveStep, TurnRateAndSpeedFollowTheBearing) {
    const DriveCase& c = GetParam();
    // The last applied speed: one straight drive step at that speed.
    if (c.currentSpeed != 0.0f) {
        scene_.step(kDt);
        member_->enableMove(false);
        member_->Drive(glm::vec3(0, 0, 1), c.currentSpeed);
        ASSERT_FLOAT_EQ(member_->appliedSpeed(), c.currentSpeed);
        memberObject_->setPosition(glm::vec3(0.0f));
    } else {
        scene_.step(kDt);
        member_->enableMove(false);
    }
    const float yawBefore = yawOf(*memberObject_);
    member_->Drive(goalAt(c.goalDegrees, 1.0f), c.spd);
    EXPECT_NEAR(yawOf(*memberObject_) - yawBefore, c.expectedRate * static_cast<float>(kDt), 1e-3f);
    EXPECT_NEAR(member_->appliedSpeed(), c.expectedSpeed, 1e-4f);
    // It moved along its forward axis as it was before the turn (+Z).
    const glm::vec3 moved = memberObject_->position();
    EXPECT_NEAR(moved.x, 0.0f, 1e-6f);
    EXPECT_NEAR(moved.z, c.expectedSpeed * static_cast<float>(kDt), 1e-6f);
    EXPECT_NEAR(glm::length(member_->movement()), std::abs(c.expectedSpeed), 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(MemberBehaviour, DriveStep, ::testing::ValuesIn(kDriveCases), [](const auto& c) { return std::string(c.param.name); });

TEST_F(Steering, FromRestAGoalAheadIsApproachedStraightNearlyAtCruiseAfterOneSecond) {
    // Facing +X: a goal straight ahead along Z would count as reached, arrival being
    // measured in the x-y plane.
    memberObject_->setLocalEulerAngles({0, 90, 0});
    member_->setTargetPos({10, 0, 0});
    for (int i = 0; i < 60; ++i) scene_.step(kDt);
    // lerp with t = 2/60 each frame: 1 - (1 - 1/30)^60 of the cruising speed.
    EXPECT_NEAR(member_->easedSpeed(), 1.0f - std::pow(1.0f - 1.0f / 30.0f, 60.0f), 1e-4f);
    EXPECT_NEAR(member_->easedSpeed(), 0.87f, 0.01f);
    EXPECT_NEAR(memberObject_->position().z, 0.0f, 1e-5f);
    EXPECT_NEAR(yawOf(*memberObject_), 90.0f, 1e-3f) << "no turn";
    EXPECT_GT(memberObject_->position().x, 0.4f);
}

TEST_F(Steering, ArrivalCountsInTheXYPlaneAndPicksAGoalOnTheGridAroundTheGroup) {
    SceneObject& groupObject = scene_.createObject("Flock");
    groupObject.setPosition({20, 0, 30});
    auto& group = groupObject.addComponent<GroupManager>();  // no templates: inert, but a group
    group.groupSize = 5;
    memberObject_->setPosition({0, 2, 0});
    member_->setGroup(group);
    EXPECT_EQ(member_->goal(), glm::vec3(20, 2, 30)) << "the centre at the member's own height";
    // A goal whose x and y match but whose z is far away: arrived all the same.
    std::set<std::pair<int, int>> goals;
    for (int i = 0; i < 400; ++i) {
        member_->setTargetPos({memberObject_->position().x, 2, 500});
        scene_.step(kDt);
        const glm::vec3 goal = member_->goal();
        ASSERT_NE(goal.z, 500.0f) << "arrived whatever its z";
        EXPECT_EQ(goal.y, memberObject_->position().y);
        const int rx = static_cast<int>(goal.x - 20), rz = static_cast<int>(goal.z - 30);
        EXPECT_EQ(static_cast<float>(rx), goal.x - 20);
        EXPECT_TRUE(rx >= -5 && rx <= 4 && rz >= -5 && rz <= 4) << rx << " " << rz;
        goals.insert({rx, rz});
    }
    EXPECT_GT(goals.size(), 60u) << "of the 100 grid points";
}

TEST_F(Steering, ArrivalWithoutALiveGroupKeepsTheGoalAndNothingBecomesNaN) {
    SceneObject& groupObject = scene_.createObject("Flock");
    auto& group = groupObject.addComponent<GroupManager>();
    member_->setGroup(group);
    scene_.destroy(groupObject);
    member_->setTargetPos(memberObject_->position());  // on the goal: direction is zero
    for (int i = 0; i < 120; ++i) scene_.step(kDt);
    EXPECT_EQ(member_->goal(), glm::vec3(0.0f));
    const glm::vec3 p = memberObject_->position();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_EQ(p, glm::vec3(0.0f)) << "a zero direction neither moves nor turns";
    EXPECT_TRUE(std::isfinite(member_->movement().x));
    member_->Drive(glm::vec3(0.0f), 1.0f);
    EXPECT_EQ(member_->appliedSpeed(), 0.0f);
}

TEST_F(Steering, EnableMoveFreezesAndResumesFromTheKeptSpeeds) {
    member_->setTargetPos({0, 0, 50});
    for (int i = 0; i < 30; ++i) scene_.step(kDt);
    const glm::vec3 where = memberObject_->position();
    const float eased = member_->easedSpeed();
    member_->enableMove(false);
    for (int i = 0; i < 30; ++i) scene_.step(kDt);
    EXPECT_EQ(memberObject_->position(), where);
    EXPECT_EQ(member_->easedSpeed(), eased);
    member_->enableMove(true);
    scene_.step(kDt);
    EXPECT_GT(member_->easedSpeed(), eased);
    EXPECT_GT(memberObject_->position().z, where.z);
}

TEST_F(Steering, SetTargetPosAtItsOwnPositionPicksARandomGoalNextFrame) {
    SceneObject& groupObject = scene_.createObject("Flock");
    auto& group = groupObject.addComponent<GroupManager>();
    group.groupSize = 3;
    member_->setGroup(group);
    member_->setTargetPos(memberObject_->position() + glm::vec3(0.1f, 0, 0));
    const glm::vec3 before = member_->goal();
    scene_.step(kDt);
    EXPECT_NE(member_->goal(), before);
}

TEST(MemberBehaviour, DistanceLeavesZOut) {
    EXPECT_FLOAT_EQ(MemberBehaviour::calDistance({0, 0, 0}, {3, 4, 100}), 5.0f);
    EXPECT_FLOAT_EQ(MemberBehaviour::calDistance({1, 1, -7}, {1, 1, 7}), 0.0f);
}

}  // namespace
}  // namespace velmo

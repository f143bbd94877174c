// World arrangement and pose smoothing: the camera placement from a known pose, and the
// One-Euro filter's trade between jitter and lag.
#include <cmath>

#include <gtest/gtest.h>

#include "platform/tracking/one_euro.h"
#include "platform/tracking/world_arrangement.h"

namespace velmo::test {
namespace {

using namespace velmo::tracking;

void expectNear(glm::vec3 a, glm::vec3 b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(WorldArrangement, ACameraFacingThePictureSitsAboveTheOriginLookingDown) {
    // The picture 0.8 m straight ahead, upright in the image.
    Pose pose;
    pose.translation = {0, 0, 0.8};
    const Placement camera = cameraFromPose(pose);
    expectNear(camera.position, {0, 0.8f, 0});
    expectNear(camera.rotation * glm::vec3(0, 0, -1), {0, -1, 0});  // looks down
    expectNear(camera.rotation * glm::vec3(0, 1, 0), {0, 0, -1});   // the picture's top is up
    // The target of that pose is back at the origin, lying flat.
    const Placement target = targetInWorld(camera, pose);
    expectNear(target.position, {0, 0, 0});
    expectNear(target.rotation * glm::vec3(0, 1, 0), {0, 1, 0});
}

TEST(WorldArrangement, APictureSeenFromItsRightPutsTheCameraToThePlusXSide) {
    // Camera turned about its vertical axis: the picture is 0.5 m ahead and to the left
    // of the camera's axis by a turn of 30 degrees about the picture's own y axis.
    const double a = 30.0 * CV_PI / 180.0;
    Pose pose;
    pose.rotation = cv::Matx33d(std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a));
    pose.translation = {0, 0, 0.5};
    const Placement camera = cameraFromPose(pose);
    EXPECT_NEAR(glm::length(camera.position), 0.5f, 1e-5f);
    EXPECT_GT(camera.position.y, 0.4f);
    // Wherever it stands, the camera looks at the origin.
    const glm::vec3 forward = camera.rotation * glm::vec3(0, 0, -1);
    expectNear(glm::normalize(-camera.position), forward, 1e-5f);
    EXPECT_NE(std::abs(camera.position.x), 0.f);
    const Placement target = targetInWorld(camera, pose);
    expectNear(target.position, {0, 0, 0});
}

TEST(OneEuro, RemovesJitterAtRestAndFollowsMotion) {
    cv::RNG rng(5);
    OneEuroFilter filter(PoseSmoothing{}.position);
    // At rest: millimetre noise on a fixed value.
    double sumRaw = 0, sumFiltered = 0;
    for (int i = 0; i < 300; ++i) {
        const double raw = 0.5 + rng.gaussian(0.001);
        const double filtered = filter.filter(raw, i / 30.0);
        if (i >= 30) {
            sumRaw += (raw - 0.5) * (raw - 0.5);
            sumFiltered += (filtered - 0.5) * (filtered - 0.5);
        }
    }
    EXPECT_LT(std::sqrt(sumFiltered), 0.5 * std::sqrt(sumRaw));
    // Moving at 0.3 m/s: the filtered value trails by less than two frames of motion.
    filter.reset();
    double lag = 0;
    for (int i = 0; i < 90; ++i) {
        const double t = i / 30.0, value = 0.3 * t;
        lag = value - filter.filter(value, t);
    }
    EXPECT_LT(lag, 2 * 0.3 / 30.0);
    // Turned off, values pass through.
    OneEuroFilter off(PoseSmoothing::off().position);
    EXPECT_EQ(off.filter(3.25, 0.0), 3.25);
    EXPECT_EQ(off.filter(7.5, 0.1), 7.5);
}

TEST(OneEuro, PoseSmootherKeepsUnitQuaternionsAndIgnoresTheSignFlip) {
    PoseSmoother smoother;
    glm::vec3 p(0.f);
    glm::quat q = glm::angleAxis(0.3f, glm::vec3(0, 1, 0));
    smoother.smooth(p, q, 0.0);
    glm::quat flipped = -glm::angleAxis(0.3f, glm::vec3(0, 1, 0));  // the same rotation
    smoother.smooth(p, flipped, 1.0 / 30.0);
    EXPECT_NEAR(glm::length(flipped), 1.f, 1e-5f);
    EXPECT_NEAR(std::abs(glm::dot(flipped, q)), 1.f, 1e-5f);
}

}  // namespace
}  // namespace velmo::test

#include "platform/world_axes.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>

namespace velmo {
namespace {

void expectNear(glm::vec3 got, glm::vec3 want) { EXPECT_LT(glm::length(got - want), 1e-6f) << got.x << "," << got.y << "," << got.z; }

// A phone held flat above a picture on a table, the picture upright in its frame: OpenCV's
// pose is then the identity turn with the picture `d` ahead. The engine camera must hang
// above the origin looking down, with the picture's top (+Z) up on the screen and its right
// (+X) on the right, so the picture reads upright, not mirrored.
TEST(WorldAxes, ACameraAboveAnUprightPictureLooksDownWithThePicturesTopUp) {
    const glm::mat3 r(1.0f);  // target -> OpenCV camera
    const glm::vec3 t(0.0f, 0.0f, 0.5f);
    const glm::vec3 position = axes::trackerTargetToWorld() * (-(glm::transpose(r) * t));
    const glm::mat3 rotation = axes::trackerTargetToWorld() * glm::transpose(r) * axes::trackerCameraToCamera();
    expectNear(position, {0.0f, 0.5f, 0.0f});
    expectNear(rotation * axes::forward, {0.0f, -1.0f, 0.0f});
    expectNear(rotation * axes::up, {0.0f, 0.0f, 1.0f});
    expectNear(rotation * axes::right, {1.0f, 0.0f, 0.0f});
    EXPECT_NEAR(glm::determinant(rotation), 1.0f, 1e-6f) << "a turn, not a mirror";
}

}  // namespace
}  // namespace velmo

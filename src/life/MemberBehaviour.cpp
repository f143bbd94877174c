/*
 * Steers a flock member toward a goal point, frame by frame. The update step chooses the goal and
 * a target speed, eases the speed and passes both on to Drive, which turns them into a move and a
 * rotation of the object. Two speeds persist between frames: speed is the eased request, while
 * currentSpeed is what Drive last applied and where its reversing blend starts.
 */
#include "life/MemberBehaviour.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "life/GroupManager.h"
#include "platform/scene.h"

namespace velmo {
namespace {

float lerp(float a, float b, float t) { return a + (b - a) * std::clamp(t, 0.0f, 1.0f); }

// The unit vector of v, or zero for a zero (or not finite) vector: never NaN.
glm::vec3 normalizedOrZero(const glm::vec3& v) {
    const float length = glm::length(v);
    // Written as a negated comparison so that a NaN length, which fails every ordering test, also
    // ends up here.
    if (!(length > 0.0f) || !std::isfinite(length)) return glm::vec3(0.0f);
    return v / length;
}

}  // namespace

glm::vec3 MemberBehaviour::position() const { return object().position(); }

void MemberBehaviour::remapRefs(const RefRemapper& remapper) { remapper.remap(myGroup); }

void MemberBehaviour::setGroup(GroupManager& group) {
    myGroup = refTo(group);
    const glm::vec3 centre = group.targetPosition();
    targetPos = glm::vec3(centre.x, position().y, centre.z);
}

float MemberBehaviour::calDistance(const glm::vec3& from, const glm::vec3& to) {
    const float dx = from.x - to.x;
    const float dy = from.y - to.y;
    return std::sqrt(dx * dx + dy * dy);
}

void MemberBehaviour::update() {
    if (!isMoveEnable) return;
    const glm::vec3 here = position();
    if (calDistance(here, targetPos) < minMoveCheck) {
        if (myGroup) {
            Random& random = scene().random();
            const int g = myGroup->groupSize;
            const int rx = random.range(-g, g);
            const int rz = random.range(-g, g);
            const glm::vec3 centre = myGroup->targetPosition();
            targetPos = glm::vec3(centre.x + static_cast<float>(rx), here.y, centre.z + static_cast<float>(rz));
        }
        tgtSpeed = moveSpeed * 0.5f;
    } else {
        tgtSpeed = moveSpeed;
    }
    const glm::vec3 direction = normalizedOrZero(targetPos - here);
    const float dt = static_cast<float>(scene().time().deltaTime);
    // With dt 0.1 a fifth of the gap closes: from 0 toward 1 gives 0.2. The clamp in lerp stops
    // frames longer than half a second from overshooting.
    speed = lerp(speed, tgtSpeed, 2.0f * dt);
    Drive(direction, speed);
}

void MemberBehaviour::Drive(const glm::vec3& direction, float spd) {
    const float dt = static_cast<float>(scene().time().deltaTime);
    SceneObject& self = object();
    const glm::vec3 n = normalizedOrZero(direction);
    const float ahead = glm::dot(n, self.forward());
    float turn = glm::dot(n, self.right());
    // The sideways part shrinks toward zero as the goal nears dead astern, which would stall the
    // turn; full lock avoids that.
    if (ahead < 0.0f) turn = turn >= 0.0f ? 1.0f : -1.0f;
    // From rest with spd 1 and dt 0.05 this gives -1.6; the full turn then leaves a factor of 0.2,
    // so v is -0.32.
    if (ahead < -0.2f) spd = lerp(currentSpeed, -8.0f * spd, 4.0f * dt);
    float rate = 0.0f;
    if (ahead < 0.85f) {
        const float limit = std::abs(rotateSpeed);
        // A turn of 0.6 asks for 108 degrees a second and gets 100 by default. Within about 32
        // degrees of the goal the rate stays 0.
        rate = std::clamp(turn * 180.0f, -limit, limit);
    }
    const float m = std::clamp(glm::length(direction), 0.0f, 1.0f);
    const float f = std::clamp(1.0f - 0.8f * std::abs(turn), 0.0f, 1.0f);
    const float v = spd * m * f;
    self.translate(self.forward() * (v * dt));
    if (rate != 0.0f) self.rotate(glm::vec3(0.0f, rate * dt, 0.0f));
    currentSpeed = v;
    myMovement = direction * v;
}

}  // namespace velmo

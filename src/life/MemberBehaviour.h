// MemberBehaviour: steers one flock member (GroupManager) like a vehicle. It only moves
// along its own forward axis (+Z) and turns about its own up axis at a limited rate; its
// speed eases toward a target speed, drops while it turns hard, and becomes a slow reverse
// when the goal lies behind it.
//
// Each frame (while isMoveEnable):
//   1. arrival: calDistance(position, targetPos) < minMoveCheck (distance in the x-y plane,
//      z left out): a new goal (group x + rx, own y, group z + rz) with rx, then rz, integers
//      in [-groupSize, groupSize); target speed moveSpeed / 2 for this frame. Without a
//      live group the goal stays. Otherwise the target speed is moveSpeed.
//   2. direction = unit vector toward targetPos (zero when the two coincide)
//   3. speed = lerp(speed, tgtSpeed, 2 dt), t limited to [0, 1]
//   4. Drive(direction, speed):
//      ahead = n . forward, turn = n . right (n: direction normalised, zero stays zero);
//      ahead < 0: turn = +1 or -1 by its sign (zero counts as +1);
//      ahead < -0.2: spd = lerp(currentSpeed, -8 spd, 4 dt), t limited to [0, 1];
//      rate = turn * 180 limited to +-rotateSpeed when ahead < 0.85, else 0 (deg/s);
//      v = spd * min(|direction|, 1) * clamp(1 - 0.8 |turn|, 0, 1);
//      move forward by v dt, turn by rate dt degrees (positive: toward its right);
//      currentSpeed = v, myMovement = direction * v.
// dt is the scene's frame time. No allocation, at most two random draws a frame.
//
// Template: {"type": "MemberBehaviour", "moveSpeed": 1, "rotateSpeed": 100} (optional).
//
// Thread safety: main thread only. Nothing fails; a member without a group steers to its
// current goal and keeps it on arrival.
#pragma once

#include <glm/vec3.hpp>

#include "platform/component.h"
#include "platform/ref.h"

namespace velmo {

class GroupManager;

class MemberBehaviour : public CopyableComponent<MemberBehaviour> {
public:
    static constexpr float minMoveCheck = 0.8f;
    float moveSpeed = 1.0f;     // cruising speed, units per second
    float rotateSpeed = 100.0f; // largest turn rate, degrees per second

    glm::vec3 position() const;
    const glm::vec3& movement() const { return myMovement; }
    const glm::vec3& goal() const { return targetPos; }
    float easedSpeed() const { return speed; }
    float appliedSpeed() const { return currentSpeed; }
    bool moveEnabled() const { return isMoveEnable; }
    Ref<GroupManager> group() const { return myGroup; }

    // The first goal: the group's centre at the member's own height.
    void setGroup(GroupManager& group);
    void setTargetPos(const glm::vec3& pos) { targetPos = pos; }
    void enableMove(bool flag) { isMoveEnable = flag; }

    static float calDistance(const glm::vec3& from, const glm::vec3& to);
    void Drive(const glm::vec3& direction, float spd);

    void update() override;
    void remapRefs(const RefRemapper& remapper) override;

private:
    glm::vec3 myMovement{0.0f};
    Ref<GroupManager> myGroup;
    float tgtSpeed = 0.0f;
    float speed = 0.0f;
    float currentSpeed = 0.0f;
    glm::vec3 targetPos{0.0f};
    bool isMoveEnable = true;
};

}  // namespace velmo

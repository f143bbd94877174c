// GroupManager: brings a small flock to life around its own object. When it starts it
// copies its member templates into the scene one by one, 0.05 s of game time apart, places
// each at a random point of a box around its start position, gives it a random uniform
// size and hands it to its MemberBehaviour; from then on it only tells its members where the
// group is (targetPosition), and destroys them when it is destroyed itself.
//
// Spawning (the frame routine initMemeber; its first step runs inside start): for member
// i = 0 .. memberNumber - 1, drawn from the scene's random source in this order:
//   dx  an integer in [-groupSize, groupSize)            (upper bound excluded)
//   dy  an integer in [0, groupSize / 2), truncated       ([0, 0) gives 0)
//   dz  a float in [-zr, zr], both ends included; zr = groupSize / 2 (truncated) with
//       halfZSize, else groupSize
//   k   a template index in [0, template count)
// then copy template k as a new top-level object named after the template followed by i,
// at world position orgPosition + (dx, dy, dz), scaled uniformly by s drawn from
// [memberSize.x, memberSize.y] (both included), and call its MemberBehaviour's setGroup.
// An inverted range (a negative groupSize) gives its first bound; float bounds are put in
// order first.
//
// Failures: no templates at all logs "member Objt is null !!!" and the group stays inert.
// A template that could not be read (its slot is empty) or whose root carries no
// MemberBehaviour is skipped with a log line naming it; that member is not made (the
// draws for it are still taken, so the others land where they would have).
//
// Template: {"type": "GroupManager", "memberObjts": ["Life/Swallow.objt"], "groupSize": 5,
// "halfZSize": false, "memberNumber": 5, "memberSize": [1, 1]} (all but memberObjts
// optional). Member templates are object templates of the same package, read with this one.
// registerLifeComponents adds GroupManager and MemberBehaviour to a registry.
//
// Ownership: the group owns its members: destroying the group (or its object) destroys
// every member made so far, in creation order, and ends the spawning routine.
// Thread safety: main thread only.
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/ref.h"
#include "platform/result.h"
#include "platform/routine.h"
#include "platform/scene_object.h"

namespace velmo {

class ComponentRegistry;

class GroupManager : public CopyableComponent<GroupManager> {
public:
    std::vector<Ref<SceneObject>> memberObjts;  // member templates; an empty slot is skipped
    std::vector<std::string> memberNames;       // their entry names, for log lines
    int groupSize = 5;
    bool halfZSize = false;
    int memberNumber = 5;
    glm::vec2 memberSize{1.0f, 1.0f};

    static constexpr double kSpawnInterval = 0.05;

    // The group object's current world position: the centre members pick goals around.
    glm::vec3 targetPosition() const { return object().position(); }
    const glm::vec3& startPosition() const { return orgPosition; }
    // The members made so far, in creation order (an entry tests false once destroyed).
    const std::vector<Ref<SceneObject>>& members() const { return allMembers; }

    void start() override;
    void onDestroy() override;

private:
    Routine initMemeber();
    // Copies member i from template k at `offset`, or logs why it cannot.
    void spawn(int i, int k, const glm::vec3& offset, float size);

    glm::vec3 orgPosition{0.0f};
    std::vector<Ref<SceneObject>> allMembers;
};

Status registerLifeComponents(ComponentRegistry& registry);

}  // namespace velmo

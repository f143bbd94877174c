// World arrangement: a recognised target stays at the world origin and the AR camera is
// placed from the target's pose, so whatever sits at the origin appears on the picture.
//
// Axes. The world is the engine's: right-handed, y up. A target lies in the world's x-z
// plane, its centre at the origin, its picture facing +y (up): the picture's x axis (to the
// right) is world +x and its y axis (down the picture) is world +z, so a picture lying on a
// table reads upright to a camera above it looking down -y with -z as its up. One world unit
// is one metre of the picture's physical width. The camera looks along its own -z with +y
// up (the engine's camera convention).
//
// Which target is at the origin when several are found: the `worldCentre` setting. With
// `firstFound` the one found earliest among those still found holds the origin until it is
// lost; the others get world poses relative to it (targetInWorld()).
//
// Thread safety: values and pure functions.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/tracking/geometry.h"

namespace velmo::tracking {

enum class WorldCentre {
    firstFound,  // the earliest found target still found sits at the origin
    camera,      // the camera stays at the origin and targets move (no target held still)
};

struct Placement {
    glm::vec3 position{0.f};
    glm::quat rotation{1.f, 0.f, 0.f, 0.f};  // w, x, y, z
};

// The camera's world placement when the target of `pose` is at the origin.
Placement cameraFromPose(const Pose& pose);

// A target's world placement, given the camera's world placement and the target's pose.
Placement targetInWorld(const Placement& camera, const Pose& pose);

}  // namespace velmo::tracking

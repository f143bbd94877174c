// World arrangement: a recognised target stays at the world origin and the AR camera is
// placed from the target's pose, so whatever sits at the origin appears on the picture.
//
// Axes (world_axes.h): the world is the engine's, left-handed, y up, +z forward, and a
// camera looks along its own +z. A target stands in the world's x-y plane, its centre at
// the origin, facing -z with its top toward +y: a camera at (0, 0, -d) with no rotation sees
// it straight on, upright and not mirrored, and an AR object turned by -90 degrees about x
// stands on it. One world unit is one unit of the target's physical width (metres for a
// printed picture, or whatever scale the content is made in).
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

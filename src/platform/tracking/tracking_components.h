// The tracking components by name for object templates: "ImageTracker" and
// "TrackedImageTarget", registered with a component registry (assets/component_registry.h;
// the process's own by default) by registerTrackingComponents(), once at start-up on the main
// thread (a second registration in the same registry is refused). Fields a template may give:
//
//   ImageTracker        "gracePeriod" (seconds), "maxTracked" (1..16),
//                       "worldCentre" ("firstFound" or "camera")
//   TrackedImageTarget  "sourceKind" ("pictureFile" or "targetDataFile"), "sourcePath",
//                       "targetName", "physicalWidth" (metres, > 0)
//
// A derived target type registered elsewhere reads the same fields with
// readTrackedImageTargetFields(). A value of the wrong type or out of range is an error that
// names the field.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "platform/assets/component_registry.h"
#include "platform/result.h"
#include "platform/tracking/tracked_image_target.h"

namespace velmo::tracking {

Status registerTrackingComponents(ComponentRegistry& registry = componentRegistry());
Status readTrackedImageTargetFields(const nlohmann::json& fields, TrackedImageTarget& target);

}  // namespace velmo::tracking

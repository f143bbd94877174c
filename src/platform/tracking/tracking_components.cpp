/*
 * Builds tracking components from the JSON fields of an object template and registers the two
 * readers under their component names. A reader starts from a default-constructed component and
 * overwrites only the fields that are present, so an absent field keeps its default. The first bad
 * value ends the reading with an error, and the half-filled component goes away with its
 * unique_ptr.
 */
#include "platform/tracking/tracking_components.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/assets/component_registry.h"

namespace velmo::tracking {
namespace {

using json = nlohmann::json;

Result<std::unique_ptr<Component>> readTracker(const json& fields, const ComponentReadContext&) {
    auto tracker = std::make_unique<ImageTracker>();
    if (auto it = fields.find("gracePeriod"); it != fields.end()) {
        // The type test comes first because get<double>() throws on a value that is not a number.
        // Writing the range test as !(x >= 0) also refuses NaN, which x < 0 would let through; 0
        // itself is accepted.
        if (!it->is_number() || !(it->get<double>() >= 0) || !std::isfinite(it->get<double>())) {
            return fail("ImageTracker \"gracePeriod\" must be a number of seconds, 0 or more");
        }
        tracker->settings.gracePeriod = it->get<double>();
    }
    if (auto it = fields.find("maxTracked"); it != fields.end()) {
        // A value written as 4.0 is a floating-point number to the JSON library and is refused.
        // The range is tested on 64 bits before the cast to int: narrowed first, 4294967297 would
        // turn into 1 and pass.
        if (!it->is_number_integer() || it->get<int64_t>() < 1 || it->get<int64_t>() > 16) {
            return fail("ImageTracker \"maxTracked\" must be a whole number from 1 to 16");
        }
        tracker->settings.maxTracked = static_cast<int>(it->get<int64_t>());
    }
    if (auto it = fields.find("worldCentre"); it != fields.end()) {
        // A JSON value of another type compares unequal to a text, so a number or null ends in the
        // error below without a type test of its own.
        if (*it == "firstFound") {
            tracker->worldCentre = WorldCentre::firstFound;
        } else if (*it == "camera") {
            tracker->worldCentre = WorldCentre::camera;
        } else {
            return fail("ImageTracker \"worldCentre\" must be \"firstFound\" or \"camera\"");
        }
    }
    return std::unique_ptr<Component>(std::move(tracker));
}

Result<std::unique_ptr<Component>> readTarget(const json& fields, const ComponentReadContext&) {
    auto target = std::make_unique<TrackedImageTarget>();
    const Status read = readTrackedImageTargetFields(fields, *target);
    if (!read) return read.error();
    return std::unique_ptr<Component>(std::move(target));
}

}  // namespace

// Fields are written as they are read: after an error the target keeps the ones that came before
// the bad one, so a caller should drop it, as readTarget() does.
Status readTrackedImageTargetFields(const json& fields, TrackedImageTarget& target) {
    if (auto it = fields.find("sourceKind"); it != fields.end()) {
        if (*it == "pictureFile") {
            target.sourceKind = TargetSourceKind::pictureFile;
        } else if (*it == "targetDataFile") {
            target.sourceKind = TargetSourceKind::targetDataFile;
        } else {
            return fail("TrackedImageTarget \"sourceKind\" must be \"pictureFile\" or \"targetDataFile\"");
        }
    }
    // Pairs each key with the member it fills, so both texts share one check. An empty text is
    // accepted; for targetName it means the object's name is used.
    for (const auto& [name, field] : {std::pair{"sourcePath", &target.sourcePath}, std::pair{"targetName", &target.targetName}}) {
        if (auto it = fields.find(name); it != fields.end()) {
            if (!it->is_string()) return fail("TrackedImageTarget \"", name, "\" must be a text");
            *field = it->get<std::string>();
        }
    }
    if (auto it = fields.find("physicalWidth"); it != fields.end()) {
        if (!it->is_number() || !(it->get<double>() > 0) || !std::isfinite(it->get<double>())) {
            return fail("TrackedImageTarget \"physicalWidth\" must be a width in metres, more than 0");
        }
        target.physicalWidth = it->get<float>();
    }
    return {};
}

// The first refusal is returned at once, so when "ImageTracker" is refused "TrackedImageTarget" is
// not tried.
Status registerTrackingComponents(ComponentRegistry& registry) {
    const Status tracker = registry.add({"ImageTracker", {"gracePeriod", "maxTracked", "worldCentre"}, readTracker,
                                         "The image tracker the scene's targets report to (one per scene).",
                                         {{"gracePeriod", "seconds a target may go unseen before it counts as lost"},
                                          {"maxTracked", "how many targets it follows at once, 1 to 16"},
                                          {"worldCentre", "\"firstFound\" (the first recognised picture stays at the "
                                                          "origin) or \"camera\""}}});
    if (!tracker) return tracker;
    // The field names appear in the list, in the help texts and in readTrackedImageTargetFields();
    // a new field has to be added to all three.
    return registry.add({"TrackedImageTarget", {"sourceKind", "sourcePath", "targetName", "physicalWidth"}, readTarget,
                         "A picture the tracker looks for; its object follows the picture while it is recognised.",
                         {{"sourceKind", "\"pictureFile\" or \"targetDataFile\" (.etd, from velmo-targetc compile)"},
                          {"sourcePath", "the picture or target data file"},
                          {"targetName", "the name it is reported by"},
                          {"physicalWidth", "the printed picture's width in metres, more than 0"}}});
}

}  // namespace velmo::tracking

// The tracking components named in object templates.
#include <gtest/gtest.h>

#include "platform/assets/object_template.h"
#include "platform/scene.h"
#include "platform/scene_object.h"
#include "platform/tracking/tracking_components.h"

namespace velmo::test {
namespace {

using namespace velmo::tracking;

// Reads a template with a tracker on the root and a target on its child, then checks that the JSON
// values arrived in the components' fields.
TEST(TrackingComponents, TemplatesSetTheTrackerAndTheTargetsSource) {
    ComponentRegistry registry;
    ASSERT_TRUE(registerTrackingComponents(registry).ok());
    // The registry already holds these components from the line above, so a second registration
    // has to report an error.
    EXPECT_FALSE(registerTrackingComponents(registry).ok());  // once
    Scene store(SceneRole::templates);
    TemplateSources sources;
    // Only a pointer is stored, so the registry must live as long as the sources are used.
    sources.registry = &registry;
    Result<SceneObject*> root = readObjectTemplate(R"({"name": "AR", "components": [
            {"type": "ImageTracker", "gracePeriod": 0.25, "maxTracked": 2, "worldCentre": "camera"}],
        "children": [{"name": "MessageDataTarget", "components": [
            {"type": "TrackedImageTarget", "sourceKind": "targetDataFile", "sourcePath": "a.etd", "physicalWidth": 0.3}]}]})",
                                                   "AR.objt", store, sources);
    ASSERT_TRUE(root.ok()) << root.message();
    const ImageTracker* tracker = (*root)->getComponent<ImageTracker>();
    // Ends the test before a null component would be dereferenced.
    ASSERT_NE(tracker, nullptr);
    EXPECT_DOUBLE_EQ(tracker->settings.gracePeriod, 0.25);
    EXPECT_EQ(tracker->settings.maxTracked, 2);
    EXPECT_EQ(tracker->worldCentre, WorldCentre::camera);
    // The target sits on the child object, so it is searched for below the root.
    const TrackedImageTarget* target = (*root)->getComponentInChildren<TrackedImageTarget>(true);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->sourceKind, TargetSourceKind::targetDataFile);
    EXPECT_EQ(target->sourcePath, "a.etd");
    // 0.3 has no exact binary form, so it is compared as a float with a small tolerance, whereas
    // 0.25 is exact.
    EXPECT_FLOAT_EQ(target->physicalWidth, 0.3f);

    // Values to refuse: an unknown source kind, a negative width, a number in place of a path, a
    // limit of zero and an unknown world centre.
    for (const char* bad : {R"({"components": [{"type": "TrackedImageTarget", "sourceKind": "video"}]})",
                            R"({"components": [{"type": "TrackedImageTarget", "physicalWidth": -1}]})",
                            R"({"components": [{"type": "TrackedImageTarget", "sourcePath": 5}]})",
                            R"({"components": [{"type": "ImageTracker", "maxTracked": 0}]})",
                            R"({"components": [{"type": "ImageTracker", "worldCentre": "target"}]})"}) {
        Result<SceneObject*> refused = readObjectTemplate(bad, "bad.objt", store, sources);
        // EXPECT lets the remaining texts run after one is wrongly accepted, and the text itself
        // is printed to identify it.
        EXPECT_FALSE(refused.ok()) << bad;
    }
}

}  // namespace
}  // namespace velmo::test

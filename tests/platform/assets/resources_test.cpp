/*
 * Opens the built-in resource package and looks up object templates, sprites and sound clips by
 * name, checking known entries and names that do not exist.
 */
#include "platform/assets/resources.h"

#include <gtest/gtest.h>

#include "platform/scene.h"

namespace velmo {
namespace {

// The package the build made from resources/content.
TEST(BuiltInResources, LoadsTemplatesSpritesAndClipsByNameAndMissingNamesAreAbsent) {
    auto resources = BuiltInResources::open(defaultResourcesPath());
    ASSERT_TRUE(resources) << resources.message();
    // The reference borrows from resources, which has to stay alive for the rest of the test.
    BuiltInResources& r = *resources.value();
    EXPECT_EQ(r.package().name(), "velmo-resources");
    Ref<SceneObject> target = r.objectTemplate("MessageImageTarget");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->name(), "MessageImageTarget");
    EXPECT_TRUE(r.objectTemplate("MessageDataTarget"));
    Ref<SceneObject> box = r.objectTemplate("Models/Box");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->childCount(), 1u) << "the glTF scene's root node";
    auto icon = r.sprite("HeadIcons/Box");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->info.width, 128u) << "drawn by velmo-headicons";
    EXPECT_TRUE(r.soundClip("Sounds/click"));

    // A missing name gives an empty result that tests as false, so callers must check before
    // dereferencing.
    EXPECT_FALSE(r.objectTemplate("Enviroments/Nowhere"));
    EXPECT_FALSE(r.sprite("HeadIcons/Nobody"));
    EXPECT_FALSE(r.soundClip("Sounds/none"));
}

}  // namespace
}  // namespace velmo

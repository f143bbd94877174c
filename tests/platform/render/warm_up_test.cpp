// The renderer's warm-up: frames that draw no mesh build (and draw, invisibly) the programs
// a model's first frame needs, so the frame that first shows the packaged Fox, with its
// light's shadow and its contact shadow, builds none; the warm-up's frames look like the
// empty view.
#include <gtest/gtest.h>

#include "platform/assets/asset_package.h"
#include "platform/render/components.h"
#include "platform/render/renderer.h"
#include "platform/scene.h"
#include "render_scenes.h"
#include "render_test_support.h"

namespace velmo::render {
namespace {

TEST(WarmUp, FramesWithoutAMeshBuildWhatTheFoxsFirstFrameNeedsAndShowNothing) {
    test::RenderRig rig(96, 64);
    if (!rig.start()) return;
    test::addCamera(*rig.scene, {0, 1, -3.8f}, {0, 0.8f, 0}, CameraClear::solidColor, {0.3f, 0.4f, 0.5f, 1.0f});
    SceneObject& light = rig.scene->createObject("Light");
    light.setEulerAngles({50.0f, -30.0f, 0.0f});
    light.addComponent<Light>().intensity = 2.0f;
    SceneObject& holder = rig.scene->createObject("Holder");
    holder.addComponent<ContactShadow>();

    const PixelImage empty = rig.frame();
    EXPECT_GT(rig.stats().warmUpLeft, 0) << "the first frame leaves it for later";
    int frames = 0;
    while (rig.stats().warmUpLeft > 0 && frames < 50) {
        EXPECT_EQ(rig.frame().pixels, empty.pixels) << "a warm-up step shows nothing (frame " << frames << ")";
        ++frames;
    }
    EXPECT_EQ(rig.stats().warmUpLeft, 0);
    EXPECT_LE(frames, 12) << "at least a step a frame";
    const int64_t programs = gpuObjectCounts().programs;

    AssetPackage::Opened package = AssetPackage::openFile(VELMO_FOX_PACKAGE);
    ASSERT_TRUE(package) << package.message();
    Result<Ref<SceneObject>> fox = (*package)->loadObjectTemplate("Fox.objt");
    ASSERT_TRUE(fox) << fox.message();
    rig.scene->instantiate(*fox->get(), &holder);
    const PixelImage shown = rig.frame();
    EXPECT_GT(rig.stats().drawCalls, 0);
    EXPECT_EQ(rig.stats().shadowMaps, 1);
    EXPECT_EQ(rig.stats().contactShadows, 1);
    EXPECT_EQ(gpuObjectCounts().programs, programs) << "the camera's, the shadow casters' and the contact map's "
                                                       "variants of the skinned, textured Fox were built ahead";
    EXPECT_NE(shown.pixels, empty.pixels);
}

}  // namespace
}  // namespace velmo::render

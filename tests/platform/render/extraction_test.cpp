// What the renderer draws follows the scene without searching it: components join when they
// are enabled and leave when they stop, a changed mesh is picked up, and objects that share
// mesh and material draw as instances of one draw, the same picture as one draw each.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/assets/model_components.h"
#include "platform/render/components.h"
#include "platform/render/renderer.h"
#include "platform/scene.h"
#include "render_scenes.h"
#include "render_test_support.h"

namespace velmo::render {
namespace {

using test::pixelAt;

struct Fixture : test::RenderRig {
    explicit Fixture(bool null, int w = 96, int h = 64) : RenderRig(w, h, null) {}
    const FrameStats& step() {
        scene->step(1.0 / 60.0);
        return stats();
    }
};

// A grid of boxes of two meshes, turned, some mirrored, some on layer 3.
void propGrid(Scene& scene, int count, const std::shared_ptr<const GltfModel>& a, const std::shared_ptr<const GltfModel>& b) {
    SceneObject& root = scene.createObject("Props");
    for (int i = 0; i < count; ++i) {
        SceneObject& o = scene.createObject("prop", &root);
        o.setLocalPosition({static_cast<float>(i % 10) - 4.5f, static_cast<float>(i / 10) * 0.9f - 2.5f, 0.0f});
        o.setLocalEulerAngles({static_cast<float>(i * 17 % 90), static_cast<float>(i * 29 % 180), 0.0f});
        o.setLocalScale(glm::vec3(i % 7 == 3 ? -0.4f : 0.4f, 0.4f, 0.4f));  // every seventh mirrored
        test::showMesh(o, i % 3 == 0 ? b : a);
    }
}

TEST(Instancing, DrawsTheSamePictureAsOneDrawPerObject) {
    Fixture f(false, 160, 120);
    ASSERT_TRUE(f.device);
    test::addCamera(*f.scene, {0, 0, -9}, {0, 0, 0}, CameraClear::solidColor, {0, 0, 0, 1});
    SceneObject& light = f.scene->createObject("Light");
    light.setEulerAngles({40, 30, 0});
    light.addComponent<Light>();
    propGrid(*f.scene, 60, test::boxModel({1, 1, 1}, {0.9f, 0.5f, 0.2f, 1}), test::boxModel({1, 0.5f, 1.5f}, {0.2f, 0.6f, 0.9f, 1}));
    ASSERT_TRUE(f.start());
    const FrameStats instanced = f.step();
    const PixelImage together = f.renderer->readFrame().value();
    f.renderer->setInstancing(false);
    const FrameStats single = f.step();
    const PixelImage apart = f.renderer->readFrame().value();
    EXPECT_EQ(single.drawCalls, 60);
    EXPECT_EQ(single.instances, 0);
    // Two meshes, each with its mirrored members drawn apart (their faces turn the other way).
    EXPECT_EQ(instanced.drawCalls, 4);
    EXPECT_EQ(instanced.instances, 60);
    EXPECT_EQ(instanced.shadowDraws, 4) << "the shadow map draws them instanced too";
    int differing = 0, lit = 0;
    for (int y = 0; y < together.height; ++y) {
        for (int x = 0; x < together.width; ++x) {
            const test::Rgba p = pixelAt(together, x, y), q = pixelAt(apart, x, y);
            differing += std::abs(p.r - q.r) > 1 || std::abs(p.g - q.g) > 1 || std::abs(p.b - q.b) > 1;
            lit += p.r + p.g + p.b > 60;
        }
    }
    EXPECT_GT(lit, 2000) << "the props fill the picture";
    EXPECT_EQ(differing, 0) << test::keepPicture(together, "instanced") << " " << test::keepPicture(apart, "single");
}

TEST(Instancing, RunsLongerThanOneUniformRangeSplitAndMaskedOrCulledMembersDrop) {
    Fixture f(true);
    Camera& camera = test::addCamera(*f.scene, {0, 0, -30}, {0, 0, 0}, CameraClear::solidColor);
    camera.cullingMask = ~(1u << 3);
    const auto box = test::boxModel({0.1f, 0.1f, 0.1f});
    SceneObject& root = f.scene->createObject("Props");
    for (int i = 0; i < 2500; ++i) {
        SceneObject& o = f.scene->createObject("prop", &root);
        o.setLocalPosition({static_cast<float>(i % 50) * 0.2f - 5.0f, static_cast<float>(i / 50) * 0.2f - 5.0f, 0.0f});
        test::showMesh(o, box);
        if (i % 10 == 0) o.setLayer(3);        // 250 masked
        if (i % 10 == 1) o.setLocalPosition({0, 0, -50});  // 250 behind the camera
    }
    ASSERT_TRUE(f.start());
    const FrameStats& stats = f.step();
    EXPECT_EQ(stats.meshObjects, 2500);
    EXPECT_EQ(stats.culled, 250);
    EXPECT_EQ(stats.instances, 2000);
    EXPECT_EQ(stats.drawCalls, 2) << "2000 instances in runs of at most 1024";
}

TEST(Extraction, FollowsEnablingDisablingDestroyingAndMeshChanges) {
    Fixture f(true);
    test::addCamera(*f.scene, {0, 0, -5}, {0, 0, 0}, CameraClear::solidColor);
    auto box = test::boxModel({1, 1, 1});
    SceneObject& before = f.scene->createObject("Before");  // there before the renderer
    test::showMesh(before, box);
    ASSERT_TRUE(f.start());
    EXPECT_EQ(f.step().meshObjects, 1);
    SceneObject& parent = f.scene->createObject("Parent");
    SceneObject& child = f.scene->createObject("Child", &parent);
    test::showMesh(child, box);
    EXPECT_EQ(f.step().meshObjects, 2);
    parent.setActive(false);
    EXPECT_EQ(f.step().meshObjects, 1) << "inactive in the hierarchy";
    parent.setActive(true);
    child.getComponent<MeshFilter>()->setEnabled(false);
    EXPECT_EQ(f.step().meshObjects, 1) << "disabled";
    child.getComponent<MeshFilter>()->setEnabled(true);
    EXPECT_EQ(f.step().drawCalls, 1) << "both boxes share one instanced draw";
    // A mesh of two primitives set on an enabled filter draws from the next frame on.
    auto two = std::make_shared<GltfModel>(*box);
    two->meshes[0].primitives.push_back(two->meshes[0].primitives[0]);
    MeshFilter& filter = *child.getComponent<MeshFilter>();
    filter.model = two;
    filter.mesh = std::shared_ptr<const Mesh>(two, &two->meshes[0]);
    EXPECT_EQ(f.step().drawCalls, 3);
    f.scene->destroy(child);
    EXPECT_EQ(f.step().meshObjects, 1);
    f.scene->destroy(before);
    const FrameStats& empty = f.step();
    EXPECT_EQ(empty.meshObjects, 0);
    EXPECT_EQ(empty.drawCalls, 0);
    box.reset();
    two.reset();
    f.step();  // the destroyed components' memory went at the end of the last one
    EXPECT_EQ(f.renderer->cachedResources(), 0u) << "the meshes are let go of with their last owners";
}

// A host's surface comes and goes: each surface gets a renderer of its own, which owns what
// it uploads and picks up the scene as it stands.
TEST(Extraction, ARendererMadeAgainDrawsTheSameSceneAndTheLastLeavesNoGlObjects) {
    Fixture f(false, 96, 64);
    ASSERT_TRUE(f.device);
    const GpuObjectCounts before = gpuObjectCounts();
    test::addCamera(*f.scene, {0, 1, -4}, {0, 0, 0}, CameraClear::solidColor, {0, 0, 0, 1});
    f.scene->createObject("Light").addComponent<Light>();
    SceneObject& box = f.scene->createObject("Box");
    box.setEulerAngles({20, 30, 0});
    test::showMesh(box, test::boxModel({1, 1, 1}, {0.3f, 0.7f, 0.4f, 1}));
    ASSERT_TRUE(f.start());
    const PixelImage first = f.frame();
    f.renderer.reset();
    EXPECT_EQ(gpuObjectCounts(), before);
    ASSERT_TRUE(f.start());
    const PixelImage again = f.frame();
    EXPECT_EQ(again.pixels, first.pixels);
    f.renderer.reset();
    EXPECT_EQ(gpuObjectCounts(), before);
}

}  // namespace
}  // namespace velmo::render

// Surfaces shaded as their geometry says: a mesh without normals is drawn flat, so under a
// directional light its facets show as patches of different brightness.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/clock.h"
#include "platform/render/components.h"
#include "platform/render/renderer.h"
#include "platform/scene.h"
#include "render_scenes.h"
#include "render_test_support.h"

namespace velmo::render {
namespace {

using test::pixelAt;

TEST(Shading, AdjacentFacetsOfTheFoxDifferInShade) {
    constexpr int width = 160, height = 120;
    std::unique_ptr<RenderDevice> device = test::headlessOrSkip(width, height);
    ASSERT_TRUE(device);
    ManualClock clock;
    Scene scene(SceneRole::live, clock);
    scene.screen() = ScreenSize{width, height};
    Result<std::unique_ptr<Renderer>> renderer = Renderer::create(*device, scene);
    ASSERT_TRUE(renderer) << renderer.message();

    // The Fox (its file has no normals) in plain white, so that only the light shades it.
    std::shared_ptr<const GltfModel> fox = test::loadModel("Fox.glb");
    ASSERT_TRUE(fox);
    auto white = std::make_shared<GltfModel>(*fox);
    for (Material& m : white->materials) {
        m.baseColor.picture = -1;
        m.baseColorFactor = glm::vec4(1.0f);
        m.metallicFactor = 0.0f;
        m.roughnessFactor = 1.0f;
    }
    glm::vec3 low(1e9f), high(-1e9f);
    for (const glm::vec3& p : white->meshes[0].primitives[0].positions) {
        low = glm::min(low, p);
        high = glm::max(high, p);
    }
    test::showMesh(scene.createObject("Fox"), white);
    SceneObject& light = scene.createObject("Light");
    light.setEulerAngles({40.0f, 30.0f, 0.0f});
    light.addComponent<Light>().intensity = 1.0f;
    const glm::vec3 centre = (low + high) * 0.5f;
    const float size = glm::length(high - low);
    test::addCamera(scene, centre + glm::vec3(0.3f, 0.2f, -0.75f) * size, centre, CameraClear::solidColor, {0.0f, 0.0f, 1.0f, 1.0f});
    scene.step(1.0 / 60.0);
    const PixelImage image = renderer.value()->readFrame().value();

    // Grey pixels are the Fox's (the background is pure blue; edges blend into it). Among
    // neighbouring grey pixels, a facet's inside is even and a crease between two facets a
    // step; a single normal for every vertex would leave no steps at all.
    auto grey = [](const test::Rgba& p) { return p.r > 8 && std::abs(p.r - p.b) <= 2 && std::abs(p.g - p.b) <= 2; };
    int pairs = 0, steps = 0, even = 0;
    for (int y = 0; y + 1 < height; ++y) {
        for (int x = 0; x + 1 < width; ++x) {
            const test::Rgba p = pixelAt(image, x, y);
            if (!grey(p)) continue;
            for (const test::Rgba q : {pixelAt(image, x + 1, y), pixelAt(image, x, y + 1)}) {
                if (!grey(q)) continue;
                ++pairs;
                const int difference = std::abs(p.g - q.g);
                steps += difference >= 6;
                even += difference <= 1;
            }
        }
    }
    ASSERT_GT(pairs, 2000) << "the Fox fills a good part of the picture";
    EXPECT_GT(steps, pairs / 50) << "creases between facets";
    EXPECT_GT(even, pairs / 2) << "even shade inside each facet";
}

}  // namespace
}  // namespace velmo::render

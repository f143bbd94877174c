// Pixel tests of the renderer on the real headless EGL device: a table of small scenes, each
// drawn once and compared with its reference picture in tests/data/render/ (regenerate them
// with scripts/update-reference-images and look at every one before committing).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <glm/gtc/quaternion.hpp>

#include "platform/assets/component_registry.h"
#include "platform/assets/model_components.h"
#include "platform/assets/object_template.h"
#include "platform/clock.h"
#include "platform/render/components.h"
#include "platform/render/renderer.h"
#include "platform/scene.h"
#include "platform/ui_text.h"
#include "render_scenes.h"
#include "render_test_support.h"
#include "support/test_support.h"

namespace velmo::render {
namespace {

// The device, the scene's screen and the reference pictures share this size. Changing it makes
// every comparison fail on size until the references are regenerated.
constexpr int kWidth = 96;
constexpr int kHeight = 64;

// The name serves as both the reference file's stem and the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct SceneCase {
    std::string name;
    std::function<void(Scene&)> build;
    // With the defaults a pixel whose worst channel is off by 10 still matches and one off by 11
    // is an outlier; 12 outliers among the 6144 pixels pass, 13 fail.
    int tolerance = 10;
    int outliers = 12;  // edge pixels may rasterise a little differently between drivers
};

class RenderScenes : public ::testing::TestWithParam<SceneCase> {};

TEST_P(RenderScenes, MatchesItsReference) {
    const SceneCase& c = GetParam();
    auto device = test::headlessOrSkip(kWidth, kHeight);
    ASSERT_TRUE(device);
    ManualClock clock;
    auto scene = std::make_unique<Scene>(SceneRole::live, clock);
    scene->screen() = ScreenSize{kWidth, kHeight};
    c.build(*scene);
    Result<std::unique_ptr<Renderer>> renderer = Renderer::create(*device, *scene);
    ASSERT_TRUE(renderer) << renderer.message();
    // Stepping once draws the frame, so the error count and the pixels are read after it.
    scene->step(1.0 / 60.0);
    EXPECT_EQ((*renderer)->lastFrame().glErrors, 0);
    Result<PixelImage> frame = (*renderer)->readFrame();
    ASSERT_TRUE(frame) << frame.message();
    EXPECT_TRUE(test::matchesReference(*frame, c.name, c.tolerance, c.outliers));
    // This is the reset() of the unique_ptr inside the Result, so it destroys the renderer. It
    // goes before the scene it draws; the device, declared first, is destroyed last.
    renderer->reset();
    scene.reset();
}

// Cases that give two numbers override the tolerance and then the outliers: error_text accepts a
// difference of 16 and up to 40 pixels beyond it. The closing lambda names each test after its
// case instead of its index, so one scene can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(
    Table, RenderScenes,
    ::testing::Values(SceneCase{"clear_solid_colour", test::scenes::clearSolid},
                      SceneCase{"clear_sky_without_texture", test::scenes::clearSkyWithoutTexture},
                      SceneCase{"textured_quad", test::scenes::texturedQuad},
                      SceneCase{"sky_behind_cube", test::scenes::skyBehindCube},
                      SceneCase{"depth_only_over_background", test::scenes::depthOnlyOverBackground},
                      SceneCase{"culling_mask", test::scenes::cullingMask},
                      SceneCase{"viewport", test::scenes::viewport},
                      SceneCase{"error_text", test::scenes::errorText, 16, 40},
                      SceneCase{"alpha_mask_and_blend", test::scenes::alphaMaskAndBlend},
                      SceneCase{"fox_posed", test::scenes::foxPosed, 12, 30},
                      SceneCase{"morph_cube", test::scenes::morphCube},
                      SceneCase{"terrain", test::scenes::terrain, 12, 20},
                      SceneCase{"ui_sprites", test::scenes::uiSprites},
                      SceneCase{"camera_canvas_behind_mesh", test::scenes::cameraCanvasBehindMesh},
                      SceneCase{"props_shadowed_on_terrain", test::scenes::propsShadowedOnTerrain, 12, 24},
                      SceneCase{"fox_contact_shadow", test::scenes::foxContactShadow, 12, 30}),
    [](const ::testing::TestParamInfo<SceneCase>& param) { return param.param.name; });

}  // namespace
}  // namespace velmo::render

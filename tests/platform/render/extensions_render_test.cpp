// The glTF material and texture extensions as the renderer draws them: each extension's
// sample asset (tests/data/gltf/ext) drawn with the extensions and again with the renderer
// told to draw every material as its core model alone; a property of the two frames shows
// the extension took effect (a highlight a plain material lacks, a brighter glow, a
// pattern moved to where the asset's markers say it belongs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "platform/assets/model_components.h"
#include "platform/render/components.h"
#include "platform/render/renderer.h"
#include "render_scenes.h"
#include "render_test_support.h"

namespace velmo::render {
namespace {

constexpr int kWidth = 320, kHeight = 240;

struct Frames {
    PixelImage on, off;
};

int count(const PixelImage& image, const std::function<bool(int, int, int)>& test) {
    int n = 0;
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) n += test(image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]) ? 1 : 0;
    return n;
}

// Pixels at least `by` brighter (luminance, 0..255) in `a` than in `b`.
int brightened(const PixelImage& a, const PixelImage& b, int by) {
    const auto luminance = [](const std::vector<uint8_t>& p, size_t i) { return (p[i] * 54 + p[i + 1] * 183 + p[i + 2] * 19) / 256; };
    int n = 0;
    for (size_t i = 0; i + 3 < a.pixels.size(); i += 4) n += luminance(a.pixels, i) - luminance(b.pixels, i) >= by ? 1 : 0;
    return n;
}

double meanDifference(const PixelImage& a, const PixelImage& b) {
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(a.pixels[i] - b.pixels[i]);
    return sum / static_cast<double>(a.pixels.size());
}

struct DrawnCase {
    const char* extension;
    const char* file;  // under tests/data/gltf
    std::function<void(const Frames&)> check;
};
void PrintTo(const DrawnCase& c, std::ostream* out) { *out << c.extension; }

class ExtensionDrawn : public testing::TestWithParam<DrawnCase> {};

TEST_P(ExtensionDrawn, ShowsInTheFrameAgainstTheCoreModel) {
    test::RenderRig rig(kWidth, kHeight);
    ASSERT_TRUE(rig.start());
    Scene& scene = *rig.scene;
    SceneObject& root = test::importModel(scene, GetParam().file);
    // Framed from the front (the camera at -z looks along +z, as the model view's does).
    glm::vec3 low(1e9f), high(-1e9f);
    for (const MeshFilter* filter : root.getComponentsInChildren<MeshFilter>(true)) {
        const glm::mat4 world = filter->object().localToWorld();
        for (const MeshPrimitive& p : filter->mesh->primitives) {
            for (const glm::vec3& v : p.positions) {
                const glm::vec3 w(world * glm::vec4(v, 1.0f));
                low = glm::min(low, w);
                high = glm::max(high, w);
            }
        }
    }
    const glm::vec3 centre = (low + high) * 0.5f;
    const float size = std::max({high.x - low.x, high.y - low.y, 1e-3f});
    SceneObject& light = scene.createObject("Light");
    light.setEulerAngles({35.0f, 25.0f, 0.0f});
    light.addComponent<Light>().intensity = 2.0f;
    test::addCamera(scene, centre - glm::vec3(0.0f, 0.0f, 1.3f * size + (high.z - low.z) * 0.5f), centre, CameraClear::solidColor,
                    {0.1f, 0.1f, 0.1f, 1.0f});
    Frames frames;
    frames.on = rig.frame();
    rig.renderer->setMaterialExtensions(false);
    frames.off = rig.frame();
    GetParam().check(frames);
    if (HasFailure()) {
        ADD_FAILURE() << "frames kept: " << test::keepPicture(frames.on, std::string("ext_on_") + GetParam().extension) << ", "
                      << test::keepPicture(frames.off, std::string("ext_off_") + GetParam().extension);
    }
}

const auto white = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
const auto black = [](int r, int g, int b) { return r + g + b < 20; };

const DrawnCase drawnCases[] = {
    {"clearcoat", "ext/ClearCoatTest.glb",
     [](const Frames& f) {
         // The coat adds sharp highlights over the rough spheres, none of which the core
         // model has.
         EXPECT_GT(brightened(f.on, f.off, 24), 40) << brightened(f.on, f.off, 24) << " vs " << brightened(f.off, f.on, 24);
         EXPECT_GT(brightened(f.on, f.off, 24), 4 * brightened(f.off, f.on, 24));
     }},
    {"emissive_strength", "ext/EmissiveStrengthTest.glb",
     [](const Frames& f) {
         // Strengths 2 to 16 over the same blue emissive factor: the cubes glow towards white.
         const auto glowing = [](int r, int, int b) { return b >= 220 && r >= 170 && r < b; };
         EXPECT_GT(count(f.on, glowing), count(f.off, glowing) + 100) << count(f.on, glowing) << " " << count(f.off, glowing);
     }},
    {"specular", "ext/SpecularTest.glb",
     [](const Frames& f) {
         // The spheres of specular factor 0 reflect nothing (black); those above 1 glare.
         EXPECT_GT(count(f.on, black), count(f.off, black) + 100) << count(f.on, black) << " " << count(f.off, black);
         EXPECT_GT(count(f.on, white), count(f.off, white) + 20) << count(f.on, white) << " " << count(f.off, white);
     }},
    {"texture_transform", "ext/TextureTransformTest/TextureTransformTest.gltf",
     [](const Frames& f) {
         // Untransformed, the top row's quads show the yellow "not supported" part of their
         // picture; transformed, they show its green, blue and cyan corners.
         const auto yellow = [](int r, int g, int b) { return r > 150 && g > 150 && b < 90; };
         const auto green = [](int r, int g, int b) { return g > 120 && r < 80 && b < 80; };
         EXPECT_GT(count(f.off, yellow), count(f.on, yellow) + 400);
         EXPECT_GT(count(f.on, green), count(f.off, green) + 400);
     }},
    {"iridescence", "ext/IridescenceSuzanne.glb",
     [](const Frames& f) {
         // The thin film colours the grey heads: hues the core model does not have.
         const auto coloured = [](int r, int g, int b) { return std::max({r, g, b}) - std::min({r, g, b}) > 40 && r + g + b > 120; };
         EXPECT_GT(count(f.on, coloured), count(f.off, coloured) + 150) << count(f.on, coloured) << " vs " << count(f.off, coloured);
     }},
    {"anisotropy", "ext/AnisotropyStrengthTest.glb",
     [](const Frames& f) {
         // Stretched highlights: the strong rows' round highlights become bands along the
         // grain, brighter where the band runs and darker where the round spot was.
         const int changed = brightened(f.on, f.off, 8) + brightened(f.off, f.on, 8);
         EXPECT_GT(changed, 700) << changed;
     }},
    {"sheen", "ext/SheenChair/SheenChair.gltf",
     [](const Frames& f) { EXPECT_GT(meanDifference(f.on, f.off), 0.5); }},
};
INSTANTIATE_TEST_SUITE_P(Samples, ExtensionDrawn, testing::ValuesIn(drawnCases), [](const auto& c) { return std::string(c.param.extension); });

// EXT_mesh_gpu_instancing: the node's 125 instances drawn in one instanced draw, against the
// same node with its instances taken away (the mesh once, at the node).
TEST(ExtensionDrawn, InstancesAreDrawnInOneDraw) {
    test::RenderRig rig(kWidth, kHeight);
    ASSERT_TRUE(rig.start());
    Scene& scene = *rig.scene;
    SceneObject& root = test::importModel(scene, "ext/SimpleInstancing.glb");
    scene.createObject("Light").addComponent<Light>();
    // The grid spans 0..10 in x and y and 0..-10 in z here.
    test::addCamera(scene, {5.0f, 5.0f, -30.0f}, {5.0f, 5.0f, -5.0f}, CameraClear::solidColor, {0.0f, 0.0f, 0.0f, 1.0f});
    const auto covered = [](const PixelImage& image) {
        return count(image, [](int r, int g, int b) { return r + g + b > 30; });
    };
    const PixelImage many = rig.frame();
    const int draws = rig.stats().drawCalls;
    std::vector<MeshFilter*> filters = root.getComponentsInChildren<MeshFilter>(true);
    ASSERT_EQ(filters.size(), 1u);
    ASSERT_EQ(filters[0]->instances.size(), 125u);
    filters[0]->instances.clear();
    const PixelImage one = rig.frame();
    EXPECT_GT(covered(many), 20 * covered(one)) << covered(many) << " vs " << covered(one);
    EXPECT_EQ(draws, rig.stats().drawCalls) << "125 instances in the one draw the single mesh takes";
    if (HasFailure()) ADD_FAILURE() << "frame kept: " << test::keepPicture(many, "ext_instancing");
}

// KHR_materials_transmission: a thin transmissive panel before a red box shows the box
// through it; drawn as its core model the panel hides it.
TEST(ExtensionDrawn, TransmissionShowsTheSceneBehind) {
    test::RenderRig rig(kWidth, kHeight);
    ASSERT_TRUE(rig.start());
    Scene& scene = *rig.scene;
    SceneObject& light = scene.createObject("Light");
    light.setEulerAngles({40.0f, 40.0f, 0.0f});  // its highlight away from the middle
    light.addComponent<Light>();
    SceneObject& behind = scene.createObject("Behind");
    behind.setPosition({0.0f, 0.0f, 2.0f});
    test::showMesh(behind, test::boxModel({1.0f, 1.0f, 1.0f}, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f)));
    auto panel = std::make_shared<GltfModel>(*test::boxModel({2.0f, 2.0f, 0.05f}, glm::vec4(1.0f)));
    Material& glass = panel->materials.at(0);
    glass.roughnessFactor = 0.1f;
    glass.metallicFactor = 0.0f;
    glass.transmission.emplace().factor = 1.0f;
    test::showMesh(scene.createObject("Panel"), panel);
    test::addCamera(scene, {0.0f, 0.0f, -4.0f}, {0.0f, 0.0f, 0.0f}, CameraClear::solidColor, {0.0f, 0.0f, 0.0f, 1.0f});
    const PixelImage on = rig.frame();
    rig.renderer->setMaterialExtensions(false);
    const PixelImage off = rig.frame();
    const test::Rgba through = test::pixelAt(on, kWidth / 2, kHeight / 2), hidden = test::pixelAt(off, kWidth / 2, kHeight / 2);
    EXPECT_GT(through.r, through.g + 60) << "the red box through the panel: " << through.r << " " << through.g << " " << through.b;
    EXPECT_LT(std::abs(hidden.r - hidden.g), 20) << "the panel's own white: " << hidden.r << " " << hidden.g << " " << hidden.b;
    if (HasFailure()) ADD_FAILURE() << "frames kept: " << test::keepPicture(on, "ext_transmission_on") << ", " << test::keepPicture(off, "ext_transmission_off");
}

// Lights besides the main one: a spot and a point light over a dark floor (no sky light, no
// main light). The spot lights a disc under it and nothing outside its cone; the point light
// reaches no further than its range.
TEST(ExtensionDrawn, SpotAndPointLightsFallOffAsGltfSays) {
    test::RenderRig rig(kWidth, kHeight);
    ASSERT_TRUE(rig.start());
    Scene& scene = *rig.scene;
    scene.createObject("Settings").addComponent<RenderSettings>().ambientIntensity = 0.0f;
    test::showMesh(scene.createObject("Floor"), test::boxModel({40.0f, 0.1f, 40.0f}, glm::vec4(0.8f, 0.8f, 0.8f, 1.0f)));
    test::addCamera(scene, {0.0f, 12.0f, -0.01f}, {0.0f, 0.0f, 0.0f}, CameraClear::solidColor, {0.0f, 0.0f, 0.0f, 1.0f});
    const PixelImage dark = rig.frame();
    SceneObject& spotObject = scene.createObject("Spot");
    spotObject.setPosition({-3.0f, 3.0f, 0.0f});
    spotObject.setEulerAngles({90.0f, 0.0f, 0.0f});  // +Z turned down
    Light& spot = spotObject.addComponent<Light>();
    spot.type = LightType::spot;
    spot.intensity = 30.0f;
    spot.innerConeAngle = 0.2f;
    spot.outerConeAngle = 0.3f;
    SceneObject& pointObject = scene.createObject("Point");
    pointObject.setPosition({3.0f, 1.0f, 0.0f});
    Light& point = pointObject.addComponent<Light>();
    point.type = LightType::point;
    point.intensity = 10.0f;
    point.range = 2.0f;
    const PixelImage lit = rig.frame();
    // Floor points in screen pixels: the camera looks straight down from 12 m, x to the right.
    const auto at = [&](const PixelImage& image, float x, float z) {
        const float f = 0.5f * kHeight / std::tan(glm::radians(30.0f));  // the default 60 degrees
        const int px = kWidth / 2 + static_cast<int>(x / 12.0f * f);
        const int py = kHeight / 2 - static_cast<int>(z / 12.0f * f);
        return test::pixelAt(image, px, py).g;
    };
    EXPECT_GT(at(lit, -3.0f, 0.0f), at(dark, -3.0f, 0.0f) + 40) << "under the spot";
    EXPECT_LE(at(lit, -3.0f, 2.5f), at(dark, -3.0f, 2.5f) + 2) << "outside its cone (tan 0.3 x 3 m = 0.93 m)";
    EXPECT_GT(at(lit, 3.0f, 0.0f), at(dark, 3.0f, 0.0f) + 40) << "under the point light";
    EXPECT_LE(at(lit, 3.0f, 2.2f), at(dark, 3.0f, 2.2f) + 2) << "beyond its 2 m range";
    if (HasFailure()) ADD_FAILURE() << "frame kept: " << test::keepPicture(lit, "ext_lights");
}

// KHR_lights_punctual from a file: the lamp's five point lights light the scene, against the
// same scene with the file's lights taken away.
TEST(ExtensionDrawn, AFilesPointLightsLightItsModel) {
    test::RenderRig rig(kWidth, kHeight);
    ASSERT_TRUE(rig.start());
    Scene& scene = *rig.scene;
    scene.createObject("Settings").addComponent<RenderSettings>().ambientIntensity = 0.2f;
    SceneObject& root = test::importModel(scene, "ext/LightsPunctualLamp/LightsPunctualLamp.gltf");
    std::vector<PunctualLightSource*> sources = root.getComponentsInChildren<PunctualLightSource>(true);
    ASSERT_EQ(sources.size(), 5u);
    test::addCamera(scene, {0.0f, 0.3f, -1.2f}, {0.0f, 0.3f, 0.0f}, CameraClear::solidColor, {0.0f, 0.0f, 0.0f, 1.0f});
    const PixelImage lit = rig.frame();
    for (PunctualLightSource* source : sources) scene.destroy(*source);
    const PixelImage unlit = rig.frame();
    EXPECT_GT(brightened(lit, unlit, 12), 2000) << brightened(lit, unlit, 12);
    if (HasFailure()) ADD_FAILURE() << "frames kept: " << test::keepPicture(lit, "ext_lamp_on") << ", " << test::keepPicture(unlit, "ext_lamp_off");
}

}  // namespace
}  // namespace velmo::render

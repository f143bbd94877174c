// The renderer beyond single pictures: GPU resources shared and freed with their last user
// (the Fox package loaded and unloaded 50 times), copies that outlive their package, render
// textures, morph weights, the null device's culling and counting, UI buttons.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "platform/assets/asset_package.h"
#include "platform/assets/model_components.h"
#include "platform/clock.h"
#include "platform/render/components.h"
#include "platform/render/renderer.h"
#include "platform/render/texture.h"
#include "platform/scene.h"
#include "platform/ui_text.h"
#include "render_scenes.h"
#include "render_test_support.h"
#include "support/test_support.h"

namespace velmo::render {
namespace {

using test::pixelAt;

// Sets up a live scene with a renderer over a null or a headless device. renderer stays null when
// there is no device or creation fails, so each test asserts f.renderer before it touches anything
// else.
struct Fixture {
    explicit Fixture(int w = 64, int h = 48, bool null = false) {
        device = null ? createNullDevice(w, h) : test::headlessOrSkip(w, h);
        scene = std::make_unique<Scene>(SceneRole::live, clock);
        scene->screen() = ScreenSize{w, h};
        if (!device) return;
        Result<std::unique_ptr<Renderer>> made = Renderer::create(*device, *scene);
        // gtest's ASSERT macros return from the function and can't be used in a constructor. A
        // failure is only recorded here, and the null renderer left behind is what stops the test.
        EXPECT_TRUE(made) << (made ? "" : made.message());
        if (made) renderer = std::move(made.value());
    }
    // The renderer was built on references to the device and the scene, so it goes first, then the
    // scene. The device and the clock, which the scene was given, follow as members in reverse
    // order of declaration.
    ~Fixture() {
        renderer.reset();
        scene.reset();
    }
    // A step is also a drawn frame: the tests read lastFrame() and readFrame() straight after it
    // and never ask the renderer to draw.
    void frame() { scene->step(1.0 / 60.0); }
    ManualClock clock;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<Renderer> renderer;
};

// The three channels must each be within 2 of the given colour; alpha is ignored. Against (0, 0,
// 255) the pixel (2, 0, 253) is background and (3, 0, 255) is not.
bool isBackground(const test::Rgba& p, int r, int g, int b) {
    return std::abs(p.r - r) < 3 && std::abs(p.g - g) < 3 && std::abs(p.b - b) < 3;
}

int countNonBackground(const PixelImage& image, int r, int g, int b) {
    int count = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) count += !isBackground(pixelAt(image, x, y), r, g, b);
    }
    return count;
}

// Each cycle opens the package, draws one copy, destroys it, drops the package and then compares
// every GPU count with the baseline. A leak of even one object per load shows in the first cycle,
// and one that comes later is caught by the rest.
TEST(RendererResources, FiftyLoadUnloadCyclesOfTheFoxPackageReturnGpuMemoryToItsStart) {
    Fixture f;
    ASSERT_TRUE(f.renderer);
    // The package's template scales the Fox to 0.02: about 1.6 units tall.
    test::addCamera(*f.scene, {0, 1, -3.8f}, {0, 0.8f, 0}, CameraClear::solidColor, {0, 0, 0, 1});
    // Past the warm-up, which builds programs in the frames that draw no mesh.
    do {
        f.frame();
    } while (f.renderer->lastFrame().warmUpLeft > 0);
    // Not const, because the program count is raised once, after the first cycle.
    GpuObjectCounts start = gpuObjectCounts();
    const size_t cachedAtStart = f.renderer->cachedResources();  // the default lighting dome
    for (int cycle = 0; cycle < 50; ++cycle) {
        AssetPackage::Opened package = AssetPackage::openFile(VELMO_FOX_PACKAGE);
        ASSERT_TRUE(package) << package.message();
        Result<Ref<SceneObject>> fox = (*package)->loadObjectTemplate("Fox.objt");
        ASSERT_TRUE(fox) << fox.message();
        SceneObject& copy = f.scene->instantiate(*fox->get());
        f.frame();
        // Without these checks the comparison below would also pass for a model that never reached
        // the GPU, since nothing uploaded means nothing to free.
        if (cycle == 0) {
            EXPECT_GT(f.renderer->lastFrame().drawCalls, 0);
            EXPECT_GT(gpuObjectCounts().buffers, start.buffers) << "the Fox's buffers were uploaded";
            EXPECT_GT(gpuObjectCounts().textures, start.textures) << "and its texture";
        }
        f.scene->destroy(copy);
        (*package)->unload();
        package->reset();
        // The copy is released at the end of the next frame; its GPU data at the start of
        // the one after.
        f.frame();
        f.frame();
        GpuObjectCounts now = gpuObjectCounts();
        if (cycle == 0) {
            // At most one new program is accepted, and it then becomes part of the baseline. From
            // the second cycle on, a program built again for each load breaks the equality below.
            EXPECT_LE(now.programs, start.programs + 1) << "the skinned program, kept for later copies";
            start.programs = now.programs;
        }
        ASSERT_EQ(now, start) << "after cycle " << cycle;
        // The renderer's own cache is compared too, so an entry left behind after its GPU objects
        // are gone still fails.
        ASSERT_EQ(f.renderer->cachedResources(), cachedAtStart);
    }
}

// Follows the counts through one copy, two copies, one copy again without its package, and none.
// They must stay at the level of one copy until the last one goes.
TEST(RendererResources, ACopyKeepsDrawingAfterItsPackageIsUnloadedAndSharesTheUpload) {
    Fixture f;
    ASSERT_TRUE(f.renderer);
    // The package's template scales the Fox to 0.02: about 1.6 units tall.
    test::addCamera(*f.scene, {0, 1, -3.8f}, {0, 0.8f, 0}, CameraClear::solidColor, {0, 0, 0, 1});
    f.frame();
    // Taken with only the camera in the scene, so whatever is above it later belongs to the Fox.
    const GpuObjectCounts start = gpuObjectCounts();
    AssetPackage::Opened package = AssetPackage::openFile(VELMO_FOX_PACKAGE);
    ASSERT_TRUE(package) << package.message();
    Result<Ref<SceneObject>> fox = (*package)->loadObjectTemplate("Fox.objt");
    ASSERT_TRUE(fox) << fox.message();
    SceneObject& first = f.scene->instantiate(*fox->get());
    f.frame();
    const GpuObjectCounts one = gpuObjectCounts();
    SceneObject& second = f.scene->instantiate(*fox->get());
    second.setPosition({1.2f, 0, 0});
    f.frame();
    EXPECT_EQ(gpuObjectCounts(), one) << "the second copy draws the same GPU mesh and texture";
    // The pixel count only proves that something is visible, not that there are two Foxes. That
    // both use one upload rests on the object counts above.
    const int both = countNonBackground(f.renderer->readFrame().value(), 0, 0, 0);
    EXPECT_GT(both, 20);
    (*package)->unload();
    package->reset();
    f.scene->destroy(first);
    f.frame();
    // The second frame matters: a destroyed copy's GPU data goes at the start of the frame after
    // its release, so a count taken one frame earlier could not show data freed too soon.
    f.frame();
    EXPECT_EQ(gpuObjectCounts(), one) << "the remaining copy still owns the data";
    Result<PixelImage> frame = f.renderer->readFrame();
    ASSERT_TRUE(frame);
    EXPECT_GT(countNonBackground(*frame, 0, 0, 0), 20) << "and still draws";
    f.scene->destroy(second);
    f.frame();
    f.frame();
    GpuObjectCounts end = gpuObjectCounts();
    end.programs = start.programs;  // the skinned program is built on first use and kept
    EXPECT_EQ(end, start);
}

TEST(Renderer, CameraDrawsIntoARenderTextureReadTopDown) {
    Fixture f(32, 32);
    ASSERT_TRUE(f.renderer);
    Camera& offscreen = test::addCamera(*f.scene, {0, 0, -1.2f}, {0, 0, 0}, CameraClear::solidColor, {1, 0, 0, 1});
    offscreen.targetTexture = std::make_shared<RenderTexture>(40, 20);
    // Viewports have y up while pictures are read from the top. In a texture 20 high this is rows
    // 0 to 9 of the picture, so row 2 below is inside and row 17 outside.
    offscreen.viewport = {0.0f, 0.5f, 1.0f, 0.5f};  // the top half only
    test::addCamera(*f.scene, {0, 0, -1}, {0, 0, 0}, CameraClear::solidColor, {0, 0, 1, 1}).depth = 5;
    f.frame();
    Result<PixelImage> texture = f.renderer->readTexture(*offscreen.targetTexture);
    ASSERT_TRUE(texture) << texture.message();
    EXPECT_EQ(texture->width, 40);
    EXPECT_EQ(texture->height, 20);
    EXPECT_EQ(pixelAt(*texture, 5, 2).r, 255) << "top rows: the camera's viewport";
    // This camera clears to red, so a red of 0 shows that the clear itself was kept to the
    // viewport and did not fill the texture.
    EXPECT_EQ(pixelAt(*texture, 5, 17).r, 0) << "bottom rows were not drawn";
    Result<PixelImage> screen = f.renderer->readFrame();
    ASSERT_TRUE(screen);
    EXPECT_EQ(pixelAt(*screen, 16, 16).b, 255) << "the screen camera is unaffected";
    // Reading a texture that no camera has drawn into gives an error result, not a blank picture.
    EXPECT_FALSE(f.renderer->readTexture(RenderTexture(4, 4)).ok()) << "never drawn into";
}

// One canvas is drawn in three situations: bound to an offscreen camera, nested in an overlay
// canvas, and with its camera switched off. Pixels show where it landed and uiQuads how often it
// was drawn.
TEST(Renderer, CameraCanvasDrawsIntoItsCamerasTargetAndViewportOnly) {
    Fixture f(32, 32);
    ASSERT_TRUE(f.renderer);
    Camera& offscreen = test::addCamera(*f.scene, {0, 0, -1.2f}, {0, 0, 0}, CameraClear::solidColor, {1, 0, 0, 1});
    offscreen.targetTexture = std::make_shared<RenderTexture>(40, 20);
    offscreen.viewport = {0.0f, 0.5f, 1.0f, 0.5f};  // the top half only
    test::addCamera(*f.scene, {0, 0, -1}, {0, 0, 0}, CameraClear::solidColor, {0, 0, 1, 1}).depth = 5;
    SceneObject& canvasObject = f.scene->createObject("Canvas");
    auto& canvas = canvasObject.addComponent<UiCanvas>();
    canvas.renderMode = UiCanvasMode::camera;
    canvas.worldCamera = refTo(offscreen);
    // The left half of the canvas green: laid out over the camera's 40x10 viewport.
    SceneObject& half = f.scene->createObject("Half", &canvasObject);
    // The anchors are fractions of the canvas, so the image ends at column 20 of 40: column 5 is
    // green and column 35 keeps the camera's red.
    half.addComponent<UiRect>().anchorMax = {0.5f, 1.0f};
    half.addComponent<UiImage>().color = {0, 1, 0, 1};
    f.frame();
    Result<PixelImage> texture = f.renderer->readTexture(*offscreen.targetTexture);
    ASSERT_TRUE(texture) << texture.message();
    EXPECT_EQ(pixelAt(*texture, 5, 2).g, 255) << "left of the viewport: the canvas";
    EXPECT_EQ(pixelAt(*texture, 5, 2).r, 0);
    EXPECT_EQ(pixelAt(*texture, 35, 2).r, 255) << "right of it: the camera's clear";
    EXPECT_EQ(pixelAt(*texture, 5, 17).g, 0) << "below the viewport: not drawn";
    Result<PixelImage> screen = f.renderer->readFrame();
    ASSERT_TRUE(screen);
    // The screen camera clears to blue, so a count of 0 rules out both the green image and the red
    // clear of the other camera.
    EXPECT_EQ(countNonBackground(*screen, 0, 0, 255), 0) << "nothing of it on the screen";
    // The quad count catches what pixels can't: an image drawn twice over the same place looks the
    // same but would count 2.
    EXPECT_EQ(f.renderer->lastFrame().uiQuads, 1);

    // Inside an overlay canvas it is still drawn only with its camera, once.
    SceneObject& outer = f.scene->createObject("Outer");
    outer.addComponent<UiCanvas>();
    canvasObject.setParent(&outer);
    f.frame();
    EXPECT_EQ(f.renderer->lastFrame().uiQuads, 1);
    EXPECT_EQ(countNonBackground(f.renderer->readFrame().value(), 0, 0, 255), 0);

    // Without its camera the canvas draws nowhere (not over the screen either).
    offscreen.object().setActive(false);
    f.frame();
    EXPECT_EQ(f.renderer->lastFrame().uiQuads, 0);
    EXPECT_EQ(countNonBackground(f.renderer->readFrame().value(), 0, 0, 255), 0);
}

TEST(Renderer, MorphWeightsMoveTheSurface) {
    Fixture f(64, 48);
    ASSERT_TRUE(f.renderer);
    test::scenes::morphCube(*f.scene);
    auto filters = f.scene->roots().front()->getComponentsInChildren<MeshFilter>();
    ASSERT_EQ(filters.size(), 1u);
    // The rest pose is set with explicit zeros, so that the last picture can show that an empty
    // list gives the same result.
    filters[0]->morphWeights = {0.0f, 0.0f};
    f.frame();
    const PixelImage rest = f.renderer->readFrame().value();
    filters[0]->morphWeights = {1.0f, 0.0f};
    f.frame();
    const PixelImage moved = f.renderer->readFrame().value();
    filters[0]->morphWeights.clear();  // the mesh's defaults: 0, 0
    f.frame();
    const PixelImage defaults = f.renderer->readFrame().value();
    int changed = 0;
    // Counts bytes and not pixels: one pixel can add several, one for each channel that moved by
    // more than 20.
    for (size_t i = 0; i < rest.pixels.size(); ++i) changed += std::abs(int(rest.pixels[i]) - int(moved.pixels[i])) > 20;
    EXPECT_GT(changed, 50);
    // Exact equality works because both frames draw the same input on the same device.
    EXPECT_EQ(defaults.pixels, rest.pixels);
}

// Four objects share one quad and differ only in place, layer or active state, so the statistics
// alone show which of them were turned away. No pixels are needed.
TEST(Renderer, NullDeviceCullsByLayerAndFrustumAndCountsDraws) {
    Fixture f(64, 48, true);
    ASSERT_TRUE(f.renderer);
    Camera& camera = test::addCamera(*f.scene, {0, 0, -3}, {0, 0, 0}, CameraClear::solidColor);
    // Every layer except 7 stays visible: the mask has all bits set but that one.
    camera.cullingMask = ~(1u << 7);
    const auto quad = test::quadModel(test::solidPicture(1, 1, {255, 255, 255, 255}), Material::AlphaMode::opaque);
    test::showMesh(f.scene->createObject("Seen"), quad);
    SceneObject& behind = f.scene->createObject("Behind");
    // The camera is at z = -3 and looks towards the origin, so this quad is 7 units behind it.
    behind.setPosition({0, 0, -10});
    test::showMesh(behind, quad);
    SceneObject& masked = f.scene->createObject("Masked");
    masked.setLayer(7);
    test::showMesh(masked, quad);
    SceneObject& inactive = f.scene->createObject("Inactive");
    test::showMesh(inactive, quad);
    inactive.setActive(false);
    f.frame();
    const FrameStats& stats = f.renderer->lastFrame();
    EXPECT_EQ(stats.cameras, 1);
    // The inactive object isn't counted. One drawn and one culled leave one of the three over, so
    // drawCalls plus culled need not add up to meshObjects.
    EXPECT_EQ(stats.meshObjects, 3);
    EXPECT_EQ(stats.culled, 1);
    EXPECT_EQ(stats.drawCalls, 1);
    EXPECT_FALSE(f.renderer->readFrame().ok());
    EXPECT_EQ(Renderer::of(*f.scene), f.renderer.get());
}

// The host may show an error text of any length: it is laid out once, not every frame, and
// what is drawn is what fits in its element.
TEST(Renderer, AHugeUiTextIsLaidOutOnceAndDrawsWhatFits) {
    Fixture f(480, 320, true);
    ASSERT_TRUE(f.renderer);
    test::scenes::errorText(*f.scene);
    UiText* text = f.scene->find("ErrorText")->getComponent<UiText>();
    ASSERT_NE(text, nullptr);
    text->fontSize = 4.0f;  // 20 pixels on this screen: the 432 x 160 panel holds about 100
    // size() counts bytes. In UTF-8 each piece adds 19, three for each of six characters and one
    // for the space, so the loop ends just past 10 MiB after about 552,000 pieces.
    text->text.clear();
    while (text->text.size() < (size_t{10} << 20)) text->text += "加载文件失败 ";
    // One layout in the first frame and none in the next two, although the scene is stepped and
    // drawn each time.
    const int layoutsPerFrame[] = {1, 0, 0};
    // Negative means that no settled count is known yet: the second frame stores it and the third
    // must match it.
    int quads = -1;
    for (int expected : layoutsPerFrame) {
        f.frame();
        const FrameStats& stats = f.renderer->lastFrame();
        EXPECT_EQ(stats.textLayouts, expected);
        EXPECT_GT(stats.uiQuads, 50);
        EXPECT_LT(stats.uiQuads, 500);
        if (expected == 0) {  // (the first frame counts its quads twice: new glyphs lay out again)
            if (quads >= 0) {
                EXPECT_EQ(stats.uiQuads, quads);
            }
            quads = stats.uiQuads;
        }
    }
    // Assigning the string is enough to have it laid out again; nothing else is told about the
    // change.
    text->text = "文件不存在";
    f.frame();
    EXPECT_EQ(f.renderer->lastFrame().textLayouts, 1);
}

// Needs no renderer: touches are put into the scene's input and a step delivers them to the
// button.
TEST(UiButton, ATouchThatBeginsAndEndsInsideCallsTheHandlerOnce) {
    ManualClock clock;
    Scene scene(SceneRole::live, clock);
    scene.screen() = ScreenSize{200, 100};
    SceneObject& canvas = scene.createObject("Canvas");
    canvas.addComponent<UiCanvas>().referenceResolution = {200, 100};
    SceneObject& buttonObject = scene.createObject("Button", &canvas);
    auto& rect = buttonObject.addComponent<UiRect>();
    rect.anchorMin = {0.5f, 0.5f};
    rect.anchorMax = {0.5f, 0.5f};
    // With both anchors at the centre, the offsets alone give the size: around (100, 50) the
    // button covers x 80 to 120 and y 40 to 60.
    rect.offsetMin = {-20, -10};
    rect.offsetMax = {20, 10};
    int clicks = 0;
    buttonObject.addComponent<UiButton>().onClick.addListener(UiClickEvent::handler([&clicks] { ++clicks; }));
    auto touchFrame = [&](glm::vec2 at, TouchPhase phase) {
        // The touches are set before each step, and the same id 1 ties the phases together as one
        // finger.
        scene.input().setTouches({Touch{1, at, {}, phase}});
        scene.step(1.0 / 60.0);
    };
    touchFrame({100, 50}, TouchPhase::began);
    touchFrame({101, 51}, TouchPhase::moved);
    EXPECT_EQ(clicks, 0) << "not before the finger lifts";
    touchFrame({101, 51}, TouchPhase::ended);
    EXPECT_EQ(clicks, 1);
    // Lifting inside is not enough: the touch must also have begun on the button.
    touchFrame({10, 10}, TouchPhase::began);  // outside
    touchFrame({100, 50}, TouchPhase::ended);
    EXPECT_EQ(clicks, 1);
    touchFrame({100, 50}, TouchPhase::began);
    touchFrame({190, 90}, TouchPhase::ended);  // slid off
    EXPECT_EQ(clicks, 1);
    // Scaled with the screen: the same reference rectangle on a screen twice as large.
    scene.screen() = ScreenSize{400, 200};
    // At scale 2 the button covers x 160 to 240 and y 80 to 120. Left unscaled around the new
    // centre it would end at (220, 110), and this touch would miss it.
    touchFrame({235, 115}, TouchPhase::began);
    touchFrame({235, 115}, TouchPhase::ended);
    EXPECT_EQ(clicks, 2);
}

TEST(UiLayout, ElementsScaleWithTheScreen) {
    ManualClock clock;
    Scene scene(SceneRole::live, clock);
    SceneObject& canvas = scene.createObject("Canvas");
    canvas.addComponent<UiCanvas>();  // 1280 x 720, halfway between width and height
    SceneObject& panel = scene.createObject("Panel", &canvas);
    auto& rect = panel.addComponent<UiRect>();
    rect.anchorMin = rect.anchorMax = {0.0f, 0.0f};
    rect.offsetMax = {100, 50};
    UiBox box;
    ASSERT_TRUE(uiLayout(panel, 2560, 1440, box));
    // 2560 / 1280 and 1440 / 720 are both 2, so the scale is 2 however width and height are
    // weighted. The 100 x 50 offsets become 200 x 100.
    EXPECT_FLOAT_EQ(box.scale, 2.0f);
    EXPECT_FLOAT_EQ(box.max.x, 200.0f);
    EXPECT_FLOAT_EQ(box.max.y, 100.0f);
    SceneObject& loose = scene.createObject("NoCanvas");
    // An element with no canvas above it has no layout, which is reported by the return value.
    EXPECT_FALSE(uiLayout(loose, 100, 100, box));
}

}  // namespace
}  // namespace velmo::render

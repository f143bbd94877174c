// The panels as the module draws them, on headless EGL in the module's own scene: a tap on a
// head button highlights it (the selected background's colour is where that button is, and
// only there), the built-in head icons are drawn and tell apart, and the toast's band shows
// for its three seconds. A drag that starts on a button still turns the orbit camera.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "module/module_view.h"
#include "panels/panel_scene.h"
#include "platform/clock.h"
#include "platform/render/device.h"
#include "support/test_support.h"

namespace velmo {
namespace {

constexpr double kFrame = 1.0 / 60.0;
constexpr int kWidth = 640, kHeight = 360;

struct Rgb {
    int r, g, b;
};

class PanelsPicture : public ::testing::Test {
protected:
    void SetUp() override {
        view = std::make_unique<ModuleView>(ModuleOptions{data.path().string(), kWidth, kHeight}, clock, nullptr);
        render::DeviceOptions options;
        options.width = kWidth;
        options.height = kHeight;
        Result<std::unique_ptr<render::RenderDevice>> device = render::createHeadlessDevice(options);
        if (!device) GTEST_SKIP() << "no headless EGL: " << device.message();
        ASSERT_TRUE(view->attachDevice(std::move(device).value()));
        frames(1);
        panels = &view->module().objects().panels;
        // The bar hides itself before its first frame; shown here as a tool would.
        panels->iconBar->object().setActive(true);
    }
    void frames(int n, std::vector<Touch> touches = {}) {
        for (int i = 0; i < n; ++i) {
            clock.advanceSeconds(kFrame);
            view->frame(kFrame, touches);
        }
    }
    UiBox boxOf(const SceneObject& object) {
        UiBox box;
        EXPECT_TRUE(uiScreenLayout(object, kWidth, kHeight, box));
        return box;
    }
    void tap(glm::vec2 at) {
        frames(1, {Touch{0, at, {}, TouchPhase::began}});
        frames(1, {Touch{0, at, {}, TouchPhase::ended}});
        frames(1);
    }
    PixelImage picture() {
        Result<PixelImage> image = view->readFrame(4);
        EXPECT_TRUE(image) << image.message();
        return image ? std::move(image).value() : PixelImage{};
    }
    // (x, y) from the bottom-left, as the UI counts.
    static Rgb at(const PixelImage& image, float x, float y) {
        const int px = static_cast<int>(x), py = image.height - 1 - static_cast<int>(y);
        const uint8_t* p =
            &image.pixels[(static_cast<size_t>(py) * static_cast<size_t>(image.width) + static_cast<size_t>(px)) * 4];
        return {p[0], p[1], p[2]};
    }
    static int distance(Rgb a, Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

    test::TempDir data;
    ManualClock clock;
    std::unique_ptr<ModuleView> view;
    const PanelObjects* panels = nullptr;
};

TEST_F(PanelsPicture, ATappedHeadButtonShowsTheSelectedBackgroundAndTheOthersDoNot) {
    ShowModelUI& bar = *panels->iconBar;
    bar.loadHeadIcons({"Fox", "Cat", "Duck", "Rabbit", "Panda"});
    const UiBox third = boxOf(bar.headButtons[3]->object());
    tap((third.min + third.max) * 0.5f);
    EXPECT_EQ(bar.selectedIndex(), 3);
    const PixelImage image = picture();
    const Rgb selected{kSelectedBackground.r, kSelectedBackground.g, kSelectedBackground.b};
    for (int i = 0; i < kHeadButtons; ++i) {
        const UiBox box = boxOf(bar.headButtons[static_cast<size_t>(i)]->object());
        // The background shows in the margin round the icon: a few reference pixels in
        // from the middle of each side.
        const float in = 5.0f * box.scale;
        const glm::vec2 mid = (box.min + box.max) * 0.5f;
        const Rgb sides[] = {at(image, box.min.x + in, mid.y), at(image, box.max.x - in, mid.y),
                             at(image, mid.x, box.min.y + in), at(image, mid.x, box.max.y - in)};
        for (const Rgb& side : sides) {
            if (i == 3) {
                EXPECT_LE(distance(side, selected), 9)
                    << "button 3 is highlighted: " << side.r << "," << side.g << "," << side.b;
            } else {
                EXPECT_GT(distance(side, selected), 120) << "button " << i << " keeps the normal background";
            }
        }
    }
}

TEST_F(PanelsPicture, TheBuiltInHeadIconsAreDrawnAndEachLooksItsOwn) {
    ShowModelUI& bar = *panels->iconBar;
    const std::vector<std::string> names{"Fox", "Cat", "Dog", "Panda", "Frog"};
    bar.loadHeadIcons(names);
    frames(1);
    const PixelImage image = picture();
    // Each icon's square, sampled on a grid, against the plain background of its button.
    std::vector<std::vector<Rgb>> icons;
    for (size_t i = 0; i < names.size(); ++i) {
        const UiBox box = boxOf(bar.headButtons[i]->object().child(0)->getComponent<UiImage>()->object());
        const Rgb plain = at(image, box.min.x - 4.0f * box.scale, (box.min.y + box.max.y) * 0.5f);
        std::vector<Rgb> grid;
        int drawn = 0;
        for (int gy = 0; gy < 12; ++gy) {
            for (int gx = 0; gx < 12; ++gx) {
                const float x = box.min.x + (box.max.x - box.min.x) * (static_cast<float>(gx) + 0.5f) / 12.0f;
                const float y = box.min.y + (box.max.y - box.min.y) * (static_cast<float>(gy) + 0.5f) / 12.0f;
                grid.push_back(at(image, x, y));
                drawn += distance(grid.back(), plain) > 30 ? 1 : 0;
            }
        }
        EXPECT_GT(drawn, 144 / 4) << names[i] << ": the icon covers a good part of its square";
        icons.push_back(std::move(grid));
    }
    for (size_t a = 0; a < icons.size(); ++a) {
        for (size_t b = a + 1; b < icons.size(); ++b) {
            int differing = 0;
            for (size_t k = 0; k < icons[a].size(); ++k) differing += distance(icons[a][k], icons[b][k]) > 60 ? 1 : 0;
            EXPECT_GT(differing, 144 / 5) << names[a] << " and " << names[b] << " look alike";
        }
    }
}

TEST_F(PanelsPicture, TheToastsBandShowsForItsThreeSeconds) {
    const SceneObject& band = panels->messagePanel->object();
    panels->messagePanel->showMessage("模型已加载");
    frames(1);
    const UiBox box = boxOf(band);
    const glm::vec2 corner{box.min.x + 4.0f, box.min.y + 4.0f};  // inside the band, off the text
    const Rgb shown = at(picture(), corner.x, corner.y);
    EXPECT_LT(shown.r + shown.g + shown.b, 3 * 40) << "the dark band";
    frames(static_cast<int>(std::lround(ShowMessagePanel::kShowSeconds / kFrame)));
    const Rgb gone = at(picture(), corner.x, corner.y);
    EXPECT_GT(distance(gone, shown), 60) << "the band has gone";
}

TEST_F(PanelsPicture, ADragThatStartsOnAButtonStillTurnsTheCamera) {
    const UiBox box = boxOf(panels->iconBar->headButtons[0]->object());
    const glm::vec2 from = (box.min + box.max) * 0.5f;
    const glm::vec3 before = view->module().objects().modelCamera->position();
    frames(1, {Touch{0, from, {}, TouchPhase::began}});
    for (int i = 1; i <= 6; ++i) {
        frames(1, {Touch{0, from + glm::vec2(30.0f * i, 0.0f), {30.0f, 0.0f}, TouchPhase::moved}});
    }
    frames(1, {Touch{0, from + glm::vec2(180.0f, 0.0f), {}, TouchPhase::ended}});
    frames(10);
    EXPECT_GT(glm::distance(view->module().objects().modelCamera->position(), before), 0.1f);
    EXPECT_EQ(panels->iconBar->selectedIndex(), -1) << "the finger slid off: no click";
}

}  // namespace
}  // namespace velmo

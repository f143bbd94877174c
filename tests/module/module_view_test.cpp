// ModuleView on real EGL (headless devices) with the sample Fox: frames without a device, a
// device swapped for a new one (a new context: everything uploaded again), the host's
// top-left touches against the preview's bottom-left ones, and many swaps leaving nothing
// behind.
#include "module/module_view.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#include "bridge/bridge_test_support.h"
#include "support/test_support.h"
#include "viewer/ModelController.h"

namespace velmo {
namespace {

constexpr double kFrame = 1.0 / 60.0;
constexpr int kWidth = 320, kHeight = 240;

// The fox's fur: clearly more red than blue (the sky is blue).
int foxPixels(const PixelImage& image) {
    int count = 0;
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) count += image.pixels[i] > image.pixels[i + 2] + 40;
    return count;
}

int differingPixels(const PixelImage& a, const PixelImage& b) {
    int count = 0;
    for (size_t i = 0; i + 3 < a.pixels.size() && i + 3 < b.pixels.size(); i += 4) {
        count += std::memcmp(&a.pixels[i], &b.pixels[i], 3) != 0;
    }
    return count;
}

int64_t mallocInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

// The module's time is a manual clock here: a load's jobs end before the next frame.
void finishLoadJobs() {
    if (Ref<ModelController> viewer = ModelController::Instance()) viewer->finishLoadJobs();
}

std::unique_ptr<render::RenderDevice> headless() {
    render::DeviceOptions options;
    options.width = kWidth;
    options.height = kHeight;
    Result<std::unique_ptr<render::RenderDevice>> device = render::createHeadlessDevice(options);
    EXPECT_TRUE(device) << device.message();
    return device ? std::move(device).value() : nullptr;
}

class ModuleViewTest : public ::testing::Test {
protected:
    std::unique_ptr<ModuleView> makeView() {
        auto made = std::make_unique<ModuleView>(ModuleOptions{temp.path().string(), kWidth, kHeight}, clock, nullptr);
        made->module().run({"JavaAPI", "setMessageActivity", "h.R"});
        return made;
    }
    void SetUp() override { view = makeView(); }
    void frames(ModuleView& v, int n, const std::vector<Touch>* touches = nullptr) {
        for (int i = 0; i < n; ++i) {
            finishLoadJobs();
            clock.advanceSeconds(kFrame);
            if (touches) v.frame(kFrame, *touches);
            else v.frame(kFrame);
        }
    }
    void loadFox(ModuleView& v) {
        const size_t before = sent.count("MSG_Load_Model_Complete");
        v.module().run({"JavaAPI", "loadAsset", VELMO_SAMPLE_DAT});
        for (int i = 0; i < 120 && sent.count("MSG_Load_Model_Complete") == before; ++i) frames(v, 1);
        ASSERT_EQ(sent.count("MSG_Load_Model_Complete"), before + 1) << "the sample loads";
        frames(v, 2);
    }
    PixelImage frame(ModuleView& v) {
        Result<PixelImage> image = v.readFrame();
        EXPECT_TRUE(image) << image.message();
        return image ? std::move(image).value() : PixelImage{};
    }

    test::TempDir temp;
    test::MessageRecorder sent;
    test::LogRecorder log;
    ManualClock clock;
    std::unique_ptr<ModuleView> view;
};

TEST_F(ModuleViewTest, WithoutADeviceTheModuleRunsAndTalksButDrawsNothingAndTouchesAreHarmless) {
    view->touches().add({0, TouchPhase::began, 100, 100});
    frames(*view, 1);
    view->touches().add({0, TouchPhase::moved, 40, 120});
    frames(*view, 1);
    view->touches().add({0, TouchPhase::ended, 40, 120});
    frames(*view, 1);
    loadFox(*view);
    EXPECT_EQ(sent.count("h.R|MSG_INIT_Complete"), 1u);
    EXPECT_FALSE(view->readFrame());
    const Status shot = view->writeScreenshot(temp.file("none.png"));
    ASSERT_FALSE(shot);
    EXPECT_NE(shot.message().find("no surface"), std::string::npos) << shot.message();
}

TEST_F(ModuleViewTest, ANewDeviceIsANewContextInWhichEverythingIsUploadedAgain) {
    const render::GpuObjectCounts none = render::gpuObjectCounts();
    ASSERT_TRUE(view->attachDevice(headless()));
    loadFox(*view);
    const PixelImage first = frame(*view);
    EXPECT_GT(foxPixels(first), 300) << "the fox on the first device";
    const render::GpuObjectCounts drawing = render::gpuObjectCounts();

    view->detachDevice();
    EXPECT_EQ(render::gpuObjectCounts(), none) << "the renderer and the device took their GL objects along";
    frames(*view, 3);  // the module goes on without drawing

    ASSERT_TRUE(view->attachDevice(headless()));
    frames(*view, 1);
    const PixelImage again = frame(*view);
    EXPECT_GT(foxPixels(again), 300) << "the fox drawn again from what the scene kept";
    EXPECT_EQ(render::gpuObjectCounts(), drawing) << "the same resources, made once more";
}

TEST_F(ModuleViewTest, TheFrameFollowsTheSurfacesSize) {
    ASSERT_TRUE(view->attachDevice(headless()));
    frames(*view, 1);
    EXPECT_EQ(frame(*view).width, kWidth);
    view->resize(200, 120);
    frames(*view, 1);
    const PixelImage resized = frame(*view);
    EXPECT_EQ(resized.width, 200);
    EXPECT_EQ(resized.height, 120);
    EXPECT_EQ(view->scene().screen().width, 200);
}

// The host counts from the top-left corner, the module from the bottom-left: a drag the host
// reports must turn the view exactly as the same drag in the module's own counting does.
struct DragCase {
    const char* name;
    glm::vec2 from, to;  // module pixels, from the bottom-left
};

class HostDrag : public ModuleViewTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(HostDrag, TurnsTheViewAsTheSameDragInModulePixelsDoes) {
    const DragCase& c = GetParam();
    view.reset();  // one module at a time: its controllers are the process's Instances
    // The same drag, once through the host's feed and once as the module's own touches, each
    // in a fresh view on a fresh clock.
    auto drag = [&](bool fromHost, PixelImage& before, PixelImage& turned) {
        ManualClock own;
        ModuleView v(ModuleOptions{temp.path().string(), kWidth, kHeight}, own, nullptr);
        v.module().run({"JavaAPI", "setMessageActivity", "h.R"});
        ASSERT_TRUE(v.attachDevice(headless()));
        auto step = [&](std::optional<Touch> touch) {
            finishLoadJobs();
            own.advanceSeconds(kFrame);
            if (fromHost && touch) {
                v.touches().add({touch->fingerId, touch->phase, touch->position.x,
                                 static_cast<float>(kHeight) - touch->position.y});
            }
            if (fromHost || !touch) v.frame(kFrame);
            else v.frame(kFrame, std::vector<Touch>{*touch});
        };
        v.module().run({"JavaAPI", "loadAsset", VELMO_SAMPLE_DAT});
        for (int i = 0; i < 10; ++i) step(std::nullopt);
        before = frame(v);
        step(Touch{0, c.from, glm::vec2(0.0f), TouchPhase::began});
        constexpr int kSteps = 6;
        for (int i = 1; i <= kSteps; ++i) {
            const glm::vec2 at = c.from + (c.to - c.from) * (static_cast<float>(i) / kSteps);
            step(Touch{0, at, (c.to - c.from) / static_cast<float>(kSteps), TouchPhase::moved});
        }
        turned = frame(v);
    };
    PixelImage hostBefore, hostTurned, ownBefore, ownTurned;
    drag(true, hostBefore, hostTurned);
    drag(false, ownBefore, ownTurned);
    ASSERT_GT(foxPixels(hostBefore), 300) << "the fox is there";
    ASSERT_EQ(differingPixels(hostBefore, ownBefore), 0) << "two views of the same start";
    EXPECT_GT(differingPixels(hostBefore, hostTurned), 300) << "the drag turned the view";
    EXPECT_EQ(differingPixels(hostTurned, ownTurned), 0) << "the same turn as in module pixels";
}

INSTANTIATE_TEST_SUITE_P(Drags, HostDrag,
                         ::testing::Values(DragCase{"leftward", {260, 120}, {140, 120}},
                                           DragCase{"upward", {160, 60}, {160, 180}}),
                         [](const ::testing::TestParamInfo<DragCase>& param) { return std::string(param.param.name); });

// A host makes a new surface every time its view comes back: rounds of a new device, the Fox
// loaded and drawn, unloaded, the device gone, leave no GL object and no memory behind (the
// Java host's end-to-end test runs twenty such rounds through the whole path).
TEST_F(ModuleViewTest, SurfaceRoundsLeaveNothingBehind) {
    const render::GpuObjectCounts none = render::gpuObjectCounts();
    int64_t warm = 0;
    constexpr int kRounds = 10, kWarm = 3;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(view->attachDevice(headless()));
        loadFox(*view);
        ASSERT_GT(foxPixels(frame(*view)), 300) << "round " << round;
        view->module().run({"JavaAPI", "unloadAsset", std::nullopt});
        frames(*view, 2);
        view->detachDevice();
        ASSERT_EQ(render::gpuObjectCounts(), none) << "round " << round;
        if (round == kWarm - 1) warm = mallocInUse();  // the driver's caches are warm by then
    }
    const int64_t grown = mallocInUse() - warm;
#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer keeps freed memory in quarantine; there, leaks are its own to report.)
    EXPECT_LT(grown, 1 << 20) << "the native heap grew by " << grown << " bytes";
#endif
    std::printf("%d surface rounds with the Fox: native heap in use %+lld KiB\n", kRounds - kWarm,
                static_cast<long long>(grown / 1024));
}

}  // namespace
}  // namespace velmo

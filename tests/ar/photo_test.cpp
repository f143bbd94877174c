// Photos of the AR view, drawn by the real renderer on headless EGL: the crop, the JPEG,
// one capture at a time, and captures that fail without leaving a file or a stuck state.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ar_test_support.h"
#include "platform/files.h"
#include "platform/render/device.h"
#include "platform/render/renderer.h"
#include "platform/tracking/image_target.h"

namespace velmo::test {
namespace {

// Photo requests are driven through the module and judged by what they leave: the JPEG, the
// messages to the host, the log and the takingPhoto state. A request is only noted when it
// arrives; it is carried out, or fails, in the frame() that follows, so tests send commands, step
// a frame and then check. The fixture builds the module, a headless device and a renderer over the
// module's scene, in that order, and takes them down in reverse. Two tests use the plain ARFixture
// to go without a renderer, and the naming function is also checked alone.
class PhotoTest : public ARFixture {
protected:
    void SetUp() override { start(1280, 720); }
    void TearDown() override {
        renderer.reset();
        device.reset();
        ARFixture::TearDown();
    }
    // The size has to be in the options before ARFixture::SetUp() runs, and the device gets the
    // same size, so that the screen the module reports and the frame read back agree. Skipping
    // without EGL leaves both pointers null, which TearDown's resets accept.
    void start(int width, int height) {
        options.width = width;
        options.height = height;
        ARFixture::SetUp();
        auto made = render::createHeadlessDevice({width, height, 4, "photo test"});
        if (!made) GTEST_SKIP() << "no headless EGL: " << made.message();
        device = std::move(made).value();
        auto started = render::Renderer::create(*device, module->scene());
        ASSERT_TRUE(started) << started.message();
        renderer = std::move(started).value();
        // The camera picture behind the AR view: a real, lopsided picture fills the frame.
        tracking::SyntheticView view = TestCamera::defaultView();
        view.width = 520;
        view.rotation = 12;
        camera->show("beach", view);
        loadAR("a.jpg");
        frame();
        // Messages from start-up and loading fall before this mark, so a test can expect the exact
        // list of what it caused itself.
        baseline = sent.items().size();
    }
    // The photo file as BGR pixels (empty when it does not decode).
    cv::Mat photo(const std::string& path) const {
        Result<cv::Mat> decoded = tracking::loadPicture(path, true);
        // Copying a cv::Mat shares its reference-counted pixels, so the picture outlives the local
        // Result.
        return decoded ? *decoded : cv::Mat();
    }
    // The finished frame's columns [x, x + width), all rows, as BGR.
    cv::Mat frameColumns(int x, int width) {
        Result<PixelImage> read = renderer->readFrame({x, 0, width, options.height}, 3);
        EXPECT_TRUE(read) << read.message();
        // This Mat only wraps the bytes of the local read result. The conversion writes into
        // memory that bgr owns, which is what may be returned.
        cv::Mat rgb(read->height, read->width, CV_8UC3, read->pixels.data()), bgr;
        cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
        return bgr;
    }
    // Mean absolute difference per channel, on the 0 to 255 scale. Two pictures that differ by 3
    // in one channel everywhere give (3 + 0 + 0) / 3 = 1. Both must have the same size and type,
    // or absdiff throws.
    static double meanDifference(const cv::Mat& a, const cv::Mat& b) {
        cv::Mat diff;
        cv::absdiff(a, b, diff);
        const cv::Scalar m = cv::mean(diff);
        return (m[0] + m[1] + m[2]) / 3.0;
    }
    // Declared before the renderer because members are destroyed in reverse order: the renderer,
    // created from this device, has to go first.
    std::unique_ptr<render::RenderDevice> device;
    std::unique_ptr<render::Renderer> renderer;
};

// --- the crop ---------------------------------------------------------------------------------

struct SizeCase {
    int width, height;
    int photoWidth, firstColumn;
};

class PhotoSize : public PhotoTest, public ::testing::WithParamInterface<SizeCase> {
protected:
    // Replaces PhotoTest::SetUp instead of extending it, since calling both would build the module
    // twice.
    void SetUp() override { start(GetParam().width, GetParam().height); }
};

TEST_P(PhotoSize, IsTheMiddleThreeQuartersOfTheFrameAtFullHeight) {
    const SizeCase& c = GetParam();
    const std::string path = temp.file("photo.jpg");
    command("takePhoto", path);
    // The state is already set before a frame is drawn, and cleared by the frame that writes the
    // file.
    EXPECT_TRUE(controller().takingPhoto());
    frame();
    EXPECT_EQ(messages(), std::vector<std::string>{"MSG_Save_Photo_Complete"});
    EXPECT_FALSE(controller().takingPhoto());
    EXPECT_EQ(log.count("Screen:" + std::to_string(c.width) + " " + std::to_string(c.height) + "  save path:" + path), 1u);
    const cv::Mat saved = photo(path);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.cols, c.photoWidth);
    EXPECT_EQ(saved.rows, c.height);
    // The frame just drawn, columns W/8 on: the same pixels within what JPEG quality 80
    // changes; a crop a few columns off is clearly further.
    const double same = meanDifference(saved, frameColumns(c.firstColumn, c.photoWidth));
    EXPECT_LT(same, 3.0);
    // Both shifted crops stay inside the frame: at width 1080 they start at columns 129 and 141,
    // and the later one ends at 951. The limit is relative to the unshifted difference, so JPEG
    // loss alone cannot meet it.
    for (int shift : {-6, 6}) {
        EXPECT_GT(meanDifference(saved, frameColumns(c.firstColumn + shift, c.photoWidth)), same + 2.0) << shift;
    }
    for (const std::string& name : entries(temp.path())) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Screens, PhotoSize,
                         ::testing::Values(SizeCase{1080, 1920, 810, 135}, SizeCase{1081, 2340, 810, 135},
                                           SizeCase{1920, 1080, 1440, 240}),
                         [](const ::testing::TestParamInfo<SizeCase>& param) {
                             return std::to_string(param.param.width) + "x" + std::to_string(param.param.height);
                         });

// --- one capture at a time ------------------------------------------------------------------------

TEST_F(PhotoTest, TwoRequestsInOneFrameMakeOnePhotoAndALaterOneIsAccepted) {
    command("takePhoto", temp.file("first.jpg"));
    // Dropped, not queued: the first capture is still pending, so this request yields neither a
    // file nor a message.
    command("takePhoto", temp.file("second.jpg"));
    frame();
    EXPECT_TRUE(isFile(temp.file("first.jpg")));
    EXPECT_FALSE(exists(temp.file("second.jpg")));
    EXPECT_EQ(messages(), std::vector<std::string>{"MSG_Save_Photo_Complete"});
    command("takePhoto", temp.file("second.jpg"));
    frame();
    EXPECT_TRUE(isFile(temp.file("second.jpg")));
    EXPECT_EQ(messages().size(), 2u);
}

TEST_F(PhotoTest, AnExistingPhotoIsReplaced) {
    const std::string path = temp.file("photo.jpg");
    // These bytes are not a picture, so photo() would come back empty if the old content were
    // still there.
    writeBytes(path, bytesOf("an old photo"));
    command("takePhoto", path);
    frame();
    EXPECT_FALSE(photo(path).empty());
}

// --- failures ------------------------------------------------------------------------------------

TEST_F(PhotoTest, AFileThatCannotBeWrittenSendsNothingLeavesNothingAndEndsTheCapture) {
    const std::string path = temp.file("no/such/folder/photo.jpg");
    command("takePhoto", path);
    frame();
    // The host hears nothing of a failed photo; the log is the one place checked for it.
    EXPECT_TRUE(messages().empty());
    EXPECT_FALSE(controller().takingPhoto());
    EXPECT_EQ(log.count("take photo error:" + path), 1u);
    // The missing folders are not created on the way to the failure either.
    EXPECT_FALSE(exists(temp.file("no")));
    // The next request is served.
    command("takePhoto", temp.file("photo.jpg"));
    frame();
    EXPECT_EQ(messages(), std::vector<std::string>{"MSG_Save_Photo_Complete"});
}

TEST_F(PhotoTest, ClosingTheARViewBeforeTheEndOfTheFrameEndsTheCapture) {
    command("takePhoto", temp.file("photo.jpg"));
    // The file does not exist, but the command still closes the AR view, and with it the pending
    // capture. The only message is therefore the one about the model.
    command("loadAsset", temp.file("nothing.dat"));
    frame();
    EXPECT_FALSE(controller().takingPhoto());
    EXPECT_FALSE(exists(temp.file("photo.jpg")));
    EXPECT_EQ(messages(), std::vector<std::string>{"MSG_Load_Model_Error"});
}

TEST_F(ARFixture, APhotoWithoutARendererOrOfATinyScreenFails) {
    loadAR("a.jpg");
    frame();
    baseline = sent.items().size();
    command("takePhoto", temp.file("photo.jpg"));
    frame();
    EXPECT_EQ(log.count("take photo error:" + temp.file("photo.jpg") + ": nothing draws the view"), 1u);
    // There is still no renderer, yet this time the log has to name the screen size. That the
    // request gets this far also shows that the failure before it ended its capture.
    module->scene().screen() = ScreenSize{3, 100};
    command("takePhoto", temp.file("photo.jpg"));
    frame();
    EXPECT_EQ(log.count("the screen is 3x100 pixels"), 1u);
    EXPECT_TRUE(messages().empty());
    EXPECT_FALSE(controller().takingPhoto());
    EXPECT_FALSE(exists(temp.file("photo.jpg")));
}

// --- releasing what the AR view drew ---------------------------------------------------------------

TEST_F(PhotoTest, ClearingTheViewReleasesTheTexturesAndMeshesItsObjectsHeld) {
    const ARPackageSpec spec{"Zoo", "fox_1", {{"fox_1", "beach"}},
                             {ARObjectSpec{"fox", R"({"type": "Animator", "clips": ["Survey", "Run"]})", "gltf/Fox.glb"}}};
    // The first round draws a lit model for the first time: the renderer's own lighting
    // textures come then and stay. Every later round must end where the first one did.
    render::GpuObjectCounts before;
    // The first round sets the reference, the second repeats the same way out to catch growth, and
    // the third leaves by loading a model instead.
    for (const char* leave : {"unloadAR", "unloadAR", "loadAsset"}) {
        SCOPED_TRACE(leave);
        loadAR(writeARPackage("Zoo.dat", spec));
        frame();
        frame();
        ASSERT_TRUE(target("fox_1") && target("fox_1")->isFound());
        EXPECT_GT(render::gpuObjectCounts().buffers, before.buffers) << "the fox's mesh is on the GPU";
        if (std::string(leave) == "unloadAR") {
            command("unloadAR");
        } else {
            command("loadAsset", temp.file("nothing.dat"));
            command("hideError");  // the error text's glyphs are not the AR view's
        }
        frame();
        frame();
        EXPECT_TRUE(targetNames().empty());
        EXPECT_EQ(tracker().targetCount(), 0u);
        EXPECT_FALSE(controller().arPackage);
        const render::GpuObjectCounts after = render::gpuObjectCounts();
        // Still all zero only in the first round, because the lighting textures that stay behind
        // make later references non-zero.
        if (before == render::GpuObjectCounts{}) {
            before = after;
        } else {
            EXPECT_EQ(after.textures, before.textures);
            EXPECT_EQ(after.buffers, before.buffers);
            EXPECT_EQ(after.vertexArrays, before.vertexArrays);
        }
        // Returns to the picture that start() loaded, so the next round opens its package over the
        // same kind of view.
        loadAR("a.jpg");
        frame();
    }
}

// --- names and folders ----------------------------------------------------------------------------

TEST(PhotoName, CountsHundredNanosecondTicksSinceYearOne) {
    struct Case {
        DateTime local;
        // The part of the second in 100 ns ticks, 0 to 9,999,999, added to the whole seconds of
        // local. The last field of local does not count: the 999 in the third case leaves no trace
        // in the name.
        int64_t ticksInSecond;
        const char* name;
    };
    // For 2024, 738,885 days have passed since the first day of year 1; times 864,000,000,000
    // ticks a day that is 638,396,640,000,000,000, plus 1,234,567. The last case is one tick
    // before 1970, where a count from the Unix epoch would be negative.
    const Case cases[] = {
        {{1, 1, 1, 0, 0, 0, 0}, 0, "photo_0.jpg"},
        {{2024, 1, 1, 0, 0, 0, 0}, 1234567, "photo_638396640001234567.jpg"},
        {{2000, 2, 29, 12, 34, 56, 999}, 0, "photo_630874244960000000.jpg"},
        {{1969, 12, 31, 23, 59, 59, 0}, 9999999, "photo_621355967999999999.jpg"},
    };
    for (const Case& c : cases) EXPECT_EQ(ARController::photoName(c.local, c.ticksInSecond), c.name);
}

TEST_F(ARFixture, PhotoFolderDefaultsToTheDataFolderAndKeepsItsSlash) {
    loadAR("a.jpg");
    frame();
    EXPECT_EQ(controller().photoFolder(), options.dataDir + "/");
    EXPECT_EQ(log.count("default save path is:" + options.dataDir + "/"), 1u);
    // A slash is added when the path lacks one and not doubled when it is there, so a file name
    // can be appended directly.
    controller().setSavePhotoPath("/sdcard/DCIM");
    EXPECT_EQ(controller().photoFolder(), "/sdcard/DCIM/");
    EXPECT_EQ(log.count("save photo path changed to :/sdcard/DCIM/"), 1u);
    controller().setSavePhotoPath("/sdcard/Pictures/");
    EXPECT_EQ(controller().photoFolder(), "/sdcard/Pictures/");
}

TEST_F(PhotoTest, APhotoToTheCacheIsNamedByTheLocalTime) {
    controller().setSavePhotoPath(temp.path().string());
    controller().takePhotoToCache();
    frame();
    const UtcTime now = clock.utcNow();  // the request came one frame (1/60 s) earlier
    std::vector<std::string> photos;
    for (const std::string& name : entries(temp.path())) {
        if (name.starts_with("photo_")) photos.push_back(name);
    }
    ASSERT_EQ(photos.size(), 1u);
    // Cuts "photo_" (6 characters) and ".jpg" (4) off the name, hence size - 10. The 18 digits
    // left fit in 64 bits.
    const int64_t ticks = std::stoll(photos[0].substr(6, photos[0].size() - 10));
    const DateTime local = localDateTime(now);
    const std::string upper = ARController::photoName(local, 0);
    const int64_t secondStart = std::stoll(upper.substr(6, upper.size() - 10));
    // The photo's ticks include the fraction of its second, while the reference is the start of a
    // second. The difference can approach one second, or fall slightly below zero when the frame
    // crossed a second boundary; two seconds cover both.
    EXPECT_LE(std::llabs(ticks - secondStart), 2 * 10'000'000) << photos[0];
}

}  // namespace
}  // namespace velmo::test

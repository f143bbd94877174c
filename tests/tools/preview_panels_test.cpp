// velmo-preview's panels, as a person sees them: the sample script (the README's picture)
// headless, and a real window under Xvfb clicked with xdotool: the "Load model" button loads
// the Fox as the host's loadAsset would, a click on a head button highlights it.
//
// Where things are, in a 640 x 360 view (the canvas scale is 0.5 of the 1280 x 720 layout):
// "Load model" covers x 10..120, y 10..42 from the top; head button i covers
// x 164 + 64 i .. 220 + 64 i, y 294..350 from the top, its icon inset by 6 pixels.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/assets/picture.h"
#include "preview_support.h"
#include "support/test_support.h"

namespace velmo {
namespace {

using test::readPng;
using test::run;

#if defined(VELMO_PREVIEW_PATH) && defined(VELMO_SAMPLE_DAT)

constexpr int kSelected[3] = {255, 168, 24};

bool isSelectedColour(const uint8_t* p) {
    return std::abs(p[0] - kSelected[0]) + std::abs(p[1] - kSelected[1]) + std::abs(p[2] - kSelected[2]) <= 9;
}

// The background of head button i in a 640 x 360 picture, 3 pixels in from its left side.
const uint8_t* headButtonMargin(const PixelImage& image, int i) { return test::pixel(image, 164 + 64 * i + 3, 322); }

int foxPixels(const PixelImage& image) {
    int count = 0;
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) count += image.pixels[i] > image.pixels[i + 2] + 40;
    return count;
}

TEST(PreviewPanels, TheSampleScriptLoadsByTheButtonHighlightsAndShowsTheToast) {
    test::TempDir dir;
    const std::string shot = dir.file("panels.png"), out = dir.file("out.txt"), err = dir.file("err.txt");
    ASSERT_EQ(run(std::string(VELMO_PREVIEW_PATH) + " --data " + dir.file("data") + " --panels --dev-model " +
                  VELMO_SAMPLE_DAT + " --script " + VELMO_SOURCE_DIR + "/samples/preview/panels.txt --screenshot " +
                  shot + " > " + out + " 2> " + err),
              0)
        << test::slurp(err);
    EXPECT_NE(test::slurp(out).find("MSG_Load_Model_Complete"), std::string::npos) << "the button loaded the Fox";
    EXPECT_NE(test::slurp(err).find("OnClick not implemented:RuntimeModelLoader"), std::string::npos);
    const PixelImage image = readPng(shot);
    ASSERT_EQ(image.width, 1280);
    EXPECT_GT(foxPixels(image), 1000);
    // Head button 2 (x 584..696, y 588..700 from the top at full scale) is highlighted,
    // button 1 is not.
    EXPECT_TRUE(isSelectedColour(test::pixel(image, 590, 644)));
    EXPECT_FALSE(isSelectedColour(test::pixel(image, 462, 644)));
    // The toast's band (x 320..960, y 115..216 from the top), dark, near its corner.
    const uint8_t* band = test::pixel(image, 330, 206);
    EXPECT_LT(band[0] + band[1] + band[2], 3 * 40);
}

TEST(PreviewPanelsWindow, TheMouseClicksTheLoadButtonAndAHeadButton) {
    if (run("command -v Xvfb > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    if (run("command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    test::IgnoreSigpipe sigpipe;
    test::Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    test::TempDir dir;
    const std::string display = "DISPLAY=" + server.display() + " ";
    const std::string shot = dir.file("window.png"), out = dir.file("out.txt"), err = dir.file("err.txt");
    // SDL2's D-Bus link and the X11 GL driver keep allocations past exit (theirs, not ours).
    const std::string command = display + "ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" timeout 120 " +
                                std::string(VELMO_PREVIEW_PATH) + " --data " + dir.file("data") +
                                " --size 640x360 --window --panels --dev-model " + VELMO_SAMPLE_DAT + " --script - > " +
                                out + " 2> " + err;
    FILE* preview = popen(command.c_str(), "w");
    ASSERT_NE(preview, nullptr);
    auto send = [&](const std::string& text) {
        std::fputs(text.c_str(), preview);
        std::fflush(preview);
    };
    auto xdotool = [&](const std::string& args) {
        // A short pause after each action lets the server hand the event to the window.
        return run(display + "timeout 20 xdotool " + args + " sleep 0.05 > /dev/null 2>&1") == 0;
    };
    send("setMessageActivity com.example.Receiver\n@frames 1\n@icons Fox,Cat,Duck,Rabbit,Panda\n@frames 3\n");
    const std::string window = dir.file("window.txt");
    bool driven = run(display + "timeout 20 xdotool search --sync --onlyvisible --name '^velmo-preview$' > " + window +
                      " 2>/dev/null") == 0;
    const std::string id = driven ? test::slurp(window).substr(0, test::slurp(window).find('\n')) : std::string();
    driven = driven && !id.empty();
    // "Load model", then head button 3; a few frames after each press and release.
    for (const char* at : {"65 26", "384 322"}) {
        driven = driven && xdotool("mousemove --window " + id + " " + at);
        send("@frames 3\n");
        driven = driven && xdotool("mousedown 1");
        send("@frames 3\n");
        driven = driven && xdotool("mouseup 1");
        send("@frames 3\n");
    }
    send("@seconds 1\n@screenshot " + shot + "\n@quit\n");
    const int status = pclose(preview);
    ASSERT_TRUE(driven) << "xdotool could not find or drive the window";
    ASSERT_EQ(status, 0) << test::slurp(err);
    EXPECT_NE(test::slurp(out).find("MSG_Load_Model_Complete"), std::string::npos) << "the click loaded the Fox\n"
                                                                                   << test::slurp(err);
    const PixelImage image = readPng(shot);
    ASSERT_EQ(image.width, 640);
    EXPECT_GT(foxPixels(image), 300) << "the fox is on screen";
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(isSelectedColour(headButtonMargin(image, i)), i == 3) << "head button " << i;
    }
}

#endif

}  // namespace
}  // namespace velmo

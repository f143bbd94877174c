// velmo-preview as a real process: a script that loads a missing file and takes a
// screenshot shows the error panel with its Chinese text, headless and (under Xvfb) in a
// real SDL2 window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/assets/picture.h"
#include "preview_support.h"
#include "support/test_support.h"

namespace velmo {
namespace {

using test::readPng;
using test::run;
using test::Xvfb;

struct Counts {
    int panel = 0, text = 0, background = 0;
};

// Sorts the pixels of a 640x360 error screenshot: the dark panel across the middle, the
// white strokes of the text on it, the sky-blue clear colour around it.
Counts classify(const PixelImage& image) {
    Counts c;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4];
            const bool inPanel = x > 70 && x < 570 && y > 130 && y < 230;
            if (inPanel && p[0] > 200 && p[1] > 200 && p[2] > 200) ++c.text;
            if (inPanel && p[0] < 40 && p[1] < 40 && p[2] < 45) ++c.panel;
            if (!inPanel && (y < 120 || y > 240) && p[2] > p[0] + 40) ++c.background;
        }
    }
    return c;
}

void expectErrorPanel(const std::string& png) {
    const PixelImage image = readPng(png);
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 360);
    const Counts c = classify(image);
    EXPECT_GT(c.panel, 30000) << "the dark panel fills the middle band";
    // Five CJK glyphs at 56 reference pixels (about 28 on this screen): hundreds of bright
    // pixels, far fewer than the panel.
    EXPECT_GT(c.text, 300) << "white text strokes on the panel";
    EXPECT_LT(c.text, 8000);
    EXPECT_GT(c.background, 100000) << "the clear colour around the panel";
}

std::string writeScript(const test::TempDir& dir, const std::string& shot) {
    const std::string script = dir.file("error.txt");
    test::put(script, "setMessageActivity com.example.Receiver\n@frames 1\nloadAsset /no/such/folder/Cat.dat\n"
                      "@frames 2\n@screenshot " + shot + "\n@quit\n");
    return script;
}

TEST(PreviewScreenshot, MissingFileShowsTheErrorPanelWithItsText) {
    test::TempDir dir;
    const std::string shot = dir.file("directive.png");
    const std::string last = dir.file("last.png");
    const std::string command = std::string(VELMO_PREVIEW_PATH) + " --data " + dir.file("data") +
                                " --size 640x360 --screenshot " + last + " --script " + writeScript(dir, shot) +
                                " > " + dir.file("out.txt") + " 2> " + dir.file("err.txt");
    // The error panel is a failure of the run, named on standard error.
    ASSERT_EQ(run(command), 1) << test::slurp(dir.file("err.txt"));
    EXPECT_NE(test::slurp(dir.file("err.txt")).find("the module shows the error \"文件不存在\" (the file does not exist"), std::string::npos)
        << test::slurp(dir.file("err.txt"));
    EXPECT_EQ(test::slurp(dir.file("out.txt")), "MSG_INIT_Complete\nMSG_Version_3.0.6\nMSG_Load_Model_Error\n");
    expectErrorPanel(shot);
    expectErrorPanel(last);
    EXPECT_EQ(readPng(shot).pixels, readPng(last).pixels) << "nothing changed after the directive";
}

TEST(PreviewScreenshot, ScreenshotIntoAMissingFolderIsAnError) {
    test::TempDir dir;
    const std::string command = std::string(VELMO_PREVIEW_PATH) + " --data " + dir.file("data") + " --size 64x36 --script " +
                                writeScript(dir, dir.file("no/such/folder/x.png")) + " > /dev/null 2> " + dir.file("err.txt");
    EXPECT_EQ(run(command), 1);
    EXPECT_NE(test::slurp(dir.file("err.txt")).find("cannot write"), std::string::npos) << test::slurp(dir.file("err.txt"));
}

TEST(PreviewScreenshot, WindowUnderXvfbShowsTheSameFrame) {
    if (run("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    test::TempDir dir;
    const std::string headless = dir.file("headless.png");
    const std::string window = dir.file("window.png");
    const std::string preview = std::string(VELMO_PREVIEW_PATH) + " --data " + dir.file("data") + " --size 640x360";
    ASSERT_EQ(run(preview + " --script " + writeScript(dir, headless) + " > /dev/null 2>&1"), 1);
    // SDL2's D-Bus link and the X11 GL driver keep allocations past exit (theirs, not ours):
    // leak checking is off for the windowed run only.
    const std::string command = "DISPLAY=" + server.display() + " ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" " + preview +
                                " --window --script " +
                                writeScript(dir, window) + " > /dev/null 2> " + dir.file("err.txt");
    ASSERT_EQ(run(command), 1) << test::slurp(dir.file("err.txt"));
    expectErrorPanel(window);
    const PixelImage a = readPng(headless), b = readPng(window);
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    int differing = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) differing += std::abs(int(a.pixels[i]) - int(b.pixels[i])) > 8;
    EXPECT_LT(differing, 200) << "the window draws what the headless device draws";
}

}  // namespace
}  // namespace velmo

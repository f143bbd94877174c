// velmo-preview's window driven by a real mouse: Xvfb, xdotool and the Duck, imported by
// velmo-pack (a model that stands still, so the picture changes only when the view turns).
// The script comes through a pipe a few frames at a time, and xdotool acts between the
// pieces; the window goes on drawing frames while no line waits. A left-button drag across
// the window turns the camera round the duck; the same moves without the button change
// nothing (the window then shows what a headless run of the script shows).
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
using test::Xvfb;

#if defined(VELMO_PREVIEW_PATH) && defined(VELMO_PACK_PATH)

std::string startScript(const test::TempDir& dir) {
    return "setMessageActivity com.example.Receiver\n@frames 1\nloadAsset " + dir.file("Duck.dat") + "\n@frames 3\n";
}
const std::string kStep = "@frames 3\n";
const std::string kEnd = "@seconds 2\n";
constexpr int kMoves = 8;

// One windowed run; with `button` the moves are a left-button drag, without it plain moves.
// Returns the exit status of the preview.
int windowRun(const Xvfb& server, const test::TempDir& dir, const std::string& tag, bool button, const std::string& shot) {
    const std::string display = "DISPLAY=" + server.display() + " ";
    const std::string err = dir.file(tag + "-err.txt");
    // SDL2's D-Bus link and the X11 GL driver keep allocations past exit (theirs, not ours).
    const std::string command = display + "ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" timeout 120 " +
                                std::string(VELMO_PREVIEW_PATH) + " --data " + dir.file(tag + "-data") +
                                " --size 640x360 --window --script - > /dev/null 2> " + err;
    FILE* preview = popen(command.c_str(), "w");
    if (preview == nullptr) return -1;
    auto send = [&](const std::string& text) {
        std::fputs(text.c_str(), preview);
        std::fflush(preview);
    };
    const std::string window = dir.file(tag + "-window.txt");
    auto xdotool = [&](const std::string& args) {
        // A short pause after each action lets the server hand the event to the window.
        return run(display + "timeout 20 xdotool " + args + " sleep 0.05 > /dev/null 2>&1");
    };
    send(startScript(dir));
    bool driven = run(display + "timeout 20 xdotool search --sync --onlyvisible --name '^velmo-preview$' > " + window +
                      " 2>/dev/null") == 0;
    const std::string id = driven ? test::slurp(window).substr(0, test::slurp(window).find('\n')) : std::string();
    driven = driven && !id.empty();
    if (driven) {
        driven = xdotool("mousemove --window " + id + " 520 180") == 0;
        send(kStep);
        if (button) driven = driven && xdotool("mousedown 1") == 0;
        send(kStep);
        for (int i = 1; i <= kMoves && driven; ++i) {
            driven = xdotool("mousemove --window " + id + " " + std::to_string(520 - i * 40) + " 180") == 0;
            send(kStep);
        }
        if (button) driven = driven && xdotool("mouseup 1") == 0;
    }
    send(kStep + kEnd + "@screenshot " + shot + "\n@quit\n");
    const int status = pclose(preview);
    EXPECT_TRUE(driven) << "xdotool could not find or drive the window";
    EXPECT_EQ(status, 0) << test::slurp(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The duck's yellow: clearly more red than blue (the sky clear colour is blue).
bool duckPixel(const uint8_t* p) { return p[0] > p[2] + 40; }

TEST(PreviewWindowMouse, ADragAcrossTheWindowTurnsTheCameraRoundTheModel) {
    if (run("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    if (run("command -v xdotool > /dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    test::IgnoreSigpipe sigpipe;
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    test::TempDir dir;
    ASSERT_EQ(run(std::string(VELMO_PACK_PATH) + " import " + (test::dataDir() / "gltf" / "Duck.glb").string() + " -o " +
                  dir.file("Duck.dat") + " > /dev/null"),
              0);
    const std::string dragged = dir.file("dragged.png"), moved = dir.file("moved.png"), headless = dir.file("headless.png");
    ASSERT_EQ(windowRun(server, dir, "drag", true, dragged), 0);
    ASSERT_EQ(windowRun(server, dir, "move", false, moved), 0);
    // The same frames without a window or a mouse.
    std::string script = startScript(dir) + kStep + kStep;
    for (int i = 0; i < kMoves; ++i) script += kStep;
    script += kStep + kEnd + "@screenshot " + headless + "\n@quit\n";
    test::put(dir.file("headless.txt"), script);
    ASSERT_EQ(run(std::string(VELMO_PREVIEW_PATH) + " --data " + dir.file("headless-data") + " --size 640x360 --script " +
                  dir.file("headless.txt") + " > /dev/null 2> " + dir.file("headless-err.txt")),
              0)
        << test::slurp(dir.file("headless-err.txt"));

    const PixelImage a = readPng(dragged), b = readPng(moved), c = readPng(headless);
    ASSERT_EQ(a.pixels.size(), c.pixels.size());
    ASSERT_EQ(b.pixels.size(), c.pixels.size());
    int duckA = 0, duckB = 0, turned = 0, stray = 0;
    for (size_t i = 0; i + 3 < c.pixels.size(); i += 4) {
        duckA += duckPixel(&a.pixels[i]);
        duckB += duckPixel(&b.pixels[i]);
        turned += duckPixel(&a.pixels[i]) != duckPixel(&c.pixels[i]);
        stray += duckPixel(&b.pixels[i]) != duckPixel(&c.pixels[i]);
    }
    EXPECT_GT(duckA, 300) << "the duck is in view after the drag";
    EXPECT_GT(duckB, 300);
    EXPECT_LT(stray, 100) << "moves without the button leave the view as the headless run has it";
    EXPECT_GT(turned, 300) << "the drag turned the camera: the duck shows another side";
}

#endif

}  // namespace
}  // namespace velmo

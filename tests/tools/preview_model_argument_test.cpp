// velmo-preview as a newcomer runs it: a glTF file or a package on the command line, shown at
// once (headless here; in a window under Xvfb with its keys), and the ways a run reports what
// went wrong: the module's error panel, a host command nothing takes (--strict), usage errors.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "preview_support.h"
#include "support/test_support.h"

namespace velmo {
namespace {

using test::readPng;
using test::run;

#if defined(VELMO_PREVIEW_PATH) && defined(VELMO_SAMPLE_DAT)

const std::string kPreview = VELMO_PREVIEW_PATH;

std::string gltf(const char* name) { return (test::dataDir() / "gltf" / name).string(); }

int yellowPixels(const PixelImage& image) {
    int count = 0;
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const uint8_t* p = &image.pixels[i];
        count += p[0] > 150 && p[1] > 120 && p[2] < 90;
    }
    return count;
}

TEST(PreviewModelArgument, AGltfFileOrAPackageShowsAtOnce) {
    test::TempDir dir;
    const std::string shot = dir.file("duck.png");
    ASSERT_EQ(run(kPreview + " --headless --data " + dir.file("data") + " --size 320x240 " + gltf("Duck.glb") + " --screenshot " + shot +
                  " < /dev/null > " + dir.file("out.txt") + " 2> " + dir.file("err.txt")),
              0)
        << test::slurp(dir.file("err.txt"));
    EXPECT_EQ(test::slurp(dir.file("out.txt")), "MSG_INIT_Complete\nMSG_Version_3.0.6\n");
    EXPECT_GT(yellowPixels(readPng(shot)), 500) << "the duck shows";
    // Without a sound card ALSA complains on its own; those lines are the module's debug lines.
    EXPECT_EQ(test::slurp(dir.file("err.txt")).find("ALSA lib"), std::string::npos) << test::slurp(dir.file("err.txt"));
    // A package, and a script after it: the scrambled load reports its completion.
    ASSERT_EQ(run("echo playAction | " + kPreview + " --headless --data " + dir.file("data") + " --size 320x240 " + VELMO_SAMPLE_DAT +
                  " > " + dir.file("out.txt") + " 2> " + dir.file("err.txt")),
              0)
        << test::slurp(dir.file("err.txt"));
    EXPECT_EQ(test::slurp(dir.file("out.txt")), "MSG_INIT_Complete\nMSG_Version_3.0.6\nMSG_Load_Model_Complete\n");
    // Without a display a model is shown headless, said once.
    ASSERT_EQ(run("env -u DISPLAY -u WAYLAND_DISPLAY " + kPreview + " --data " + dir.file("data") + " --size 64x48 " + gltf("Box.glb") +
                  " < /dev/null > /dev/null 2> " + dir.file("err.txt")),
              0);
    EXPECT_NE(test::slurp(dir.file("err.txt")).find("no display; drawing headless"), std::string::npos);
}

TEST(PreviewModelArgument, FailuresNameTheProblemAndSetTheExitStatus) {
    test::TempDir dir;
    test::put(dir.file("notes.txt"), "hello");
    test::put(dir.file("gltf.txt"), "loadAsset " + gltf("Duck.glb") + "\n@frames 2\n");
    test::put(dir.file("unknown.txt"), "loadAsset " + std::string(VELMO_SAMPLE_DAT) + "\nplayDance\nSoundPlayer.Sing\n@frames 2\n");
    struct Case {
        std::string arguments;
        int status;
        std::string says;
    } cases[] = {
        // The error panel is a failed run, named with what to do about a glTF file.
        {"--script " + dir.file("gltf.txt"), 1,
         "the module shows the error \"文件路径错误\" (the file path is wrong: loadAsset of a file whose path holds neither \".dat\" "
         "nor \".asset\"); loadAsset takes a package: to look at a glTF file run velmo-preview " + gltf("Duck.glb")},
        // Unknown host commands: a warning each; a failure only with --strict.
        {"--script " + dir.file("unknown.txt"), 0, "script line 2: warning: nothing takes the host command JavaAPI.playDance"},
        {"--strict --script " + dir.file("unknown.txt"), 1, "script line 3: warning: nothing takes the host command SoundPlayer.Sing"},
        {"--headless " + dir.file("nothing.glb"), 2, "nothing.glb: no such file"},
        {"--headless " + dir.file("notes.txt"), 2, "is neither a glTF model (.glb, .gltf) nor a package (.asset, .dat)"},
        {"--window --headless", 2, "--window and --headless contradict each other"},
        {"--size 12", 2, "--size wants WIDTHxHEIGHT"},
        {"--frobnicate", 2, "velmo-preview: unknown option --frobnicate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string size = c.arguments.rfind("--size", 0) == 0 ? "" : " --size 64x48";
        EXPECT_EQ(run(kPreview + " --data " + dir.file("data") + size + " " + c.arguments + " < /dev/null > /dev/null 2> " +
                      dir.file("err.txt")),
                  c.status);
        EXPECT_NE(test::slurp(dir.file("err.txt")).find(c.says), std::string::npos) << test::slurp(dir.file("err.txt"));
    }
}

// Waits up to 20 s for a file to appear whole (a PNG ends with its IEND chunk).
bool waitForPng(const std::string& path) {
    for (int i = 0; i < 400; ++i) {
        const std::string bytes = std::filesystem::exists(path) ? test::slurp(path) : std::string();
        if (bytes.size() > 12 && bytes.find("IEND") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// How many pixels of the bottom rows are darker than the sky: the help line's band.
int darkBottomPixels(const PixelImage& image) {
    int count = 0;
    for (int y = image.height - 12; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) count += test::pixel(image, x, y)[2] < 60;
    }
    return count;
}

TEST(PreviewModelArgument, TheWindowAnswersKeysWhileNoScriptLineWaits) {
    if (run("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    if (run("command -v xdotool > /dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    signal(SIGPIPE, SIG_IGN);
    test::Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    test::TempDir dir;
    const std::string display = "DISPLAY=" + server.display() + " ";
    // Standard input stays open and empty until the end: the window must not wait for it.
    const std::string command = "cd " + dir.path().string() + " && " + display + "ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" timeout 60 " +
                                kPreview + " --data " + dir.file("data") + " --size 480x270 " + gltf("Duck.glb") + " > out.txt 2> err.txt";
    FILE* preview = popen(command.c_str(), "w");
    ASSERT_NE(preview, nullptr);
    const std::string window = dir.file("window.txt");
    ASSERT_EQ(run(display + "timeout 20 xdotool search --sync --onlyvisible --name '^velmo-preview$' > " + window + " 2>/dev/null"), 0);
    const std::string id = test::slurp(window).substr(0, test::slurp(window).find('\n'));
    auto key = [&](const std::string& name) {
        return run(display + "timeout 20 xdotool windowfocus --sync " + id + " key --window " + id + " " + name + " sleep 0.1 > /dev/null 2>&1");
    };
    // The model loads on workers: the first picture once it is in place (a plain package's
    // load logs its time when the model is placed).
    bool loaded = false;
    for (int i = 0; i < 400 && !loaded; ++i) {
        loaded = test::slurp(dir.file("err.txt")).find("load normal file time is:") != std::string::npos;
        if (!loaded) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(loaded) << test::slurp(dir.file("err.txt"));
    ASSERT_EQ(key("F12"), 0);
    ASSERT_TRUE(waitForPng(dir.file("velmo-preview-1.png"))) << test::slurp(dir.file("err.txt"));
    ASSERT_EQ(key("h"), 0);
    ASSERT_EQ(key("F12"), 0);
    ASSERT_TRUE(waitForPng(dir.file("velmo-preview-2.png"))) << test::slurp(dir.file("err.txt"));
    for (const char* name : {"r", "space", "v", "s", "e"}) EXPECT_EQ(key(name), 0) << name;
    // A line that arrives later still runs.
    std::fputs("playSound\n", preview);
    std::fflush(preview);
    ASSERT_EQ(key("Escape"), 0);
    // Escape ends the run with standard input still open (else the timeout ends it, status 124).
    const int status = pclose(preview);
    const std::string err = test::slurp(dir.file("err.txt"));
    EXPECT_EQ(status, 0) << err;
    for (const char* said : {"velmo-preview: screenshot ", "velmo-preview: resetView", "velmo-preview: playAction",
                             "velmo-preview: playVoice", "velmo-preview: playSound", "velmo-preview: setEnviromentType Breadshop"}) {
        EXPECT_NE(err.find(said), std::string::npos) << said << " in\n" << err;
    }
    // The help line shows at first and H hides it; the duck is in both pictures.
    const PixelImage first = readPng(dir.file("velmo-preview-1.png")), second = readPng(dir.file("velmo-preview-2.png"));
    EXPECT_GT(darkBottomPixels(first), 480 * 6);
    EXPECT_LT(darkBottomPixels(second), 480);
    EXPECT_GT(yellowPixels(first), 300);
    EXPECT_GT(yellowPixels(second), 300);
}

#endif

}  // namespace
}  // namespace velmo

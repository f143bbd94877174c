// The module's flows end to end, as a host drives them through the Java facade: a real JVM
// running FlowsCheck.java with libvelmo, an AWT canvas under a private Xvfb as the surface,
// the module's sound written by OpenAL Soft's wave driver. Each test asserts the whole
// message sequence, the log lines the flow names in their order, and what was drawn and heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "import/model_import.h"
#include "platform/tracking/image_target.h"
#include "platform/tracking/target_data.h"
#include "support/pictures.h"
#include "support/process.h"
#include "support/test_support.h"
#include "tools/preview_support.h"
#include "viewer/viewer_test_support.h"

namespace velmo {
namespace {

constexpr int kWidth = 640, kHeight = 360;

struct JavaRun {
    int status = -1;
    std::string out, err;
};

// FlowsCheck FLOW under Xvfb, sound to `wav`.
JavaRun runFlow(const test::Xvfb& server, const test::TempDir& dir, const std::string& flow, const std::string& package,
                const std::string& wav) {
    test::put(dir.file("alsoft.conf"), "[general]\ndrivers=wave\nsample-type=int16\nchannels=stereo\nfrequency=48000\n[wave]\nfile=" +
                                           wav + "\n");
    const std::string command = "DISPLAY=" + server.display() + " ALSOFT_CONF=" + dir.file("alsoft.conf") + " " + VELMO_JAVA_ENVIRONMENT +
                                " timeout 120 " + VELMO_JAVA + " -Djava.awt.headless=false -Dvelmo.library=" + VELMO_LIBRARY +
                                " -cp " + VELMO_FLOWS_CLASS_PATH + " velmo.test.FlowsCheck " + flow + " " + dir.file("data") + " " +
                                package + " " + dir.path().string() + " > " + dir.file("out.txt") + " 2> " + dir.file("err.txt");
    JavaRun run;
    run.status = test::runCommand(command);
    run.out = test::slurp(dir.file("out.txt"));
    run.err = test::slurp(dir.file("err.txt"));
    return run;
}

// The lines of `log` in the order given, each after the one before (other lines between).
void expectInOrder(const std::string& log, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = log.find(line + "\n", at);
        ASSERT_NE(found, std::string::npos) << "\"" << line << "\" after offset " << at << " in the log:\n" << log;
        at = found + line.size();
    }
}

// Mono samples of a 16-bit stereo WAV file (the left channel), and its rate.
std::vector<float> wavLeft(const std::string& path, int& rate) {
    const std::string bytes = test::slurp(path);
    std::vector<float> left;
    rate = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        const std::string id = bytes.substr(at, 4);
        if (id == "fmt " && at + 16 <= bytes.size()) std::memcpy(&rate, bytes.data() + at + 12, 4);
        if (id == "data") {
            for (size_t i = at + 8; i + 4 <= bytes.size() && i < at + 8 + size; i += 4) {
                int16_t sample = 0;
                std::memcpy(&sample, bytes.data() + i, 2);
                left.push_back(sample / 32768.0f);
            }
            break;
        }
        at += 8 + size;
    }
    return left;
}

// The strength of one frequency in the samples (Goertzel), per sample.
double toneStrength(const std::vector<float>& samples, int rate, double hertz) {
    const double w = 2.0 * M_PI * hertz / rate, c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float x : samples) {
        const double s0 = x + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) / static_cast<double>(samples.size() + 1);
}

// A model load, end to end: the host names its receiver and starts the module; the module
// announces itself; loadAsset of a scrambled package Cat.dat made from a glTF model and the
// clips beside it places the model, starts its information clip (a 440 Hz tone) and reports
// completion. The model shows in front of the sky (the package's BGImage.png belongs to the
// flat mode, not shown in 3D), fitted and in view. Then setEnviromentType Sea: the sea from
// the built-in resources around the model, alive (its flocks and bobbing boats move), its
// loop heard after the clip has ended.
TEST(Flows, AModelLoadEndToEnd) {
    test::Xvfb server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    test::TempDir dir;
    const std::filesystem::path models = dir.path() / "models";
    std::filesystem::create_directories(models);
    std::filesystem::copy_file(test::dataDir() / "gltf" / "Fox.glb", models / "Cat.glb");
    std::filesystem::copy_file(test::dataDir() / "sounds" / "tone440_mono.mp3", models / "Cat.mp3");
    std::filesystem::copy_file(test::dataDir() / "sounds" / "select_006.mp3", models / "Cat_voice.mp3");
    std::filesystem::copy_file(test::dataDir() / "pictures" / "box_grey.png", models / "BGImage.png");
    const std::string package = dir.file("Cat.dat");
    Result<ImportedModel> imported = importModel({(models / "Cat.glb").string(), package});
    ASSERT_TRUE(imported) << imported.message();
    ASSERT_EQ(imported->entries, (std::vector<std::string>{"Cat.objt", "Cat.glb", "BGImage.png", "Cat.mp3", "Cat_voice.mp3"}));

    const std::string wav = dir.file("sound.wav");
    const JavaRun run = runFlow(server, dir, "model", package, wav);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "message: MSG_INIT_Complete\nmessage: MSG_Version_3.0.6\nmessage: MSG_Load_Model_Complete\n") << run.err;
    expectInOrder(run.err, {"orgCameraPos:(0.00, 1.00, -6.00)   orgCameraRotation:(0.00, 0.00, 0.00)",
                            "set message activity is:velmo.test.FlowsCheck",
                            "send native message: MSG_INIT_Complete",
                            "send native message: MSG_Version_3.0.6",
                            "load url is:" + package,
                            "send native message: MSG_Load_Model_Complete"});

    // Drawn: the fox's fur inside the projection of the 2 m cube it was fitted to; the sky,
    // not the grey background picture, around it.
    const PixelImage shot = test::readPng(dir.file("model.png"));
    ASSERT_EQ(shot.width, kWidth);
    ASSERT_EQ(shot.height, kHeight);
    glm::vec2 lo(1e9f), hi(-1e9f);
    for (int corner = 0; corner < 8; ++corner) {
        const glm::vec2 p = test::projectModelCamera({corner & 1 ? 1.0f : -1.0f, corner & 2 ? 2.0f : 0.0f, corner & 4 ? 1.0f : -1.0f},
                                                     kWidth, kHeight);
        lo = glm::min(lo, p), hi = glm::max(hi, p);
    }
    int fur = 0, outside = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = test::pixel(shot, x, y);
            if (p[0] <= p[2] + 40) continue;
            ++fur;
            outside += x < lo.x || x > hi.x || y < lo.y || y > hi.y;
        }
    }
    // Fitted by its length (2 m nose to tail), the fox seen head-on is about 0.6 m by
    // 1 m: some 40 pixels high here.
    EXPECT_GT(fur, 250) << "the fox shows";
    EXPECT_EQ(outside, 0) << "and only inside its fitted box";
    for (const glm::ivec2 corner : {glm::ivec2(2, 2), glm::ivec2(kWidth - 3, 2), glm::ivec2(2, kHeight - 3)}) {
        const uint8_t* p = test::pixel(shot, corner.x, corner.y);
        EXPECT_GT(p[2], p[0] + 20) << "sky blue at " << corner.x << "," << corner.y;
    }

    // The sea: most of the picture changed from the plain sky; between two pictures 15 frames
    // apart, pixels away from the fox's box changed too (flocks, bobbing props).
    const PixelImage sea1 = test::readPng(dir.file("sea-1.png")), sea2 = test::readPng(dir.file("sea-2.png"));
    int changedFromSky = 0, movedOutside = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t *a = test::pixel(shot, x, y), *b = test::pixel(sea1, x, y), *c = test::pixel(sea2, x, y);
            auto differs = [](const uint8_t* p, const uint8_t* q) {
                return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30;
            };
            changedFromSky += differs(a, b);
            const bool awayFromFox = x < lo.x - 4 || x > hi.x + 4 || y < lo.y - 4 || y > hi.y + 4;
            movedOutside += awayFromFox && differs(b, c);
        }
    }
    EXPECT_GT(changedFromSky, kWidth * kHeight / 3) << "the sea is drawn around the model";
    EXPECT_GT(movedOutside, 50) << "and its life moves";

    // Heard: the information clip's 440 Hz tone, played as the model was placed; at the end,
    // at least 0.8 s after the 0.5 s clip began (50 frames at 60 Hz at most), the sea's loop.
    int rate = 0;
    const std::vector<float> left = wavLeft(wav, rate);
    ASSERT_EQ(rate, 48000);
    ASSERT_GT(left.size(), static_cast<size_t>(rate)) << "the wave driver wrote the run's sound";
    EXPECT_GT(toneStrength(left, rate, 440.0), 10.0 * toneStrength(left, rate, 1320.0)) << "the tone dominates";
    EXPECT_GT(toneStrength(left, rate, 440.0), 1e-3);
    const std::vector<float> tail(left.end() - rate / 4, left.end());
    double energy = 0;
    for (float x : tail) energy += static_cast<double>(x) * x;
    EXPECT_GT(std::sqrt(energy / static_cast<double>(tail.size())), 3e-3) << "the sea's loop in the last quarter second";
    EXPECT_LT(toneStrength(tail, rate, 440.0), 3.0 * std::max(toneStrength(tail, rate, 400.0), toneStrength(tail, rate, 480.0)))
        << "after the tone: no more 440 Hz than beside it";
}

// The duck's yellow (not the beach's sand, not the table top).
bool duckYellow(const uint8_t* p) { return p[0] > 170 && p[1] > 130 && p[2] < 70 && p[0] > p[2] + 120; }

int duckPixels(const PixelImage& image) {
    int count = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) count += duckYellow(test::pixel(image, x, y));
    }
    return count;
}

// A recognised picture, end to end: the host starts the module and calls loadAR with the
// list a.jpg,b.dat; the module makes a picture target a, opens the AR package b, extracts
// the target data its Config.txt lists into the cache and reports the list loaded. A camera
// thread pushes frames of a table top; when the picture a is put on it, the target copies
// the AR object a (the duck) out of the package onto the picture, plays its information
// clip (a 440 Hz tone) and reports the recognition; when the picture goes, the loss is
// reported and the duck stays in the front model view.
TEST(Flows, ARecognisedPictureEndToEnd) {
    test::Xvfb server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    test::TempDir dir;
    const std::string picture = dir.file("a.jpg");
    std::filesystem::copy_file(test::dataDir() / "targets" / "pictures" / "beach.jpg", picture);
    // b.dat: one package target (another picture's data), the AR object a.
    Result<cv::Mat> panoramas = tracking::loadPicture((test::dataDir() / "targets" / "pictures" / "panoramas.jpg").string());
    ASSERT_TRUE(panoramas) << panoramas.message();
    Result<tracking::ImageTarget> target = tracking::compileTarget(*panoramas, "a_panoramas", 2.0f);
    ASSERT_TRUE(target) << target.message();
    const std::string folder = "Assets/Models/b/Models/a/";
    const test::Entries entries{
        {"Config.txt", test::bytesOf("a_panoramas")},
        {"Assets/Models/b/Data/a_panoramas.bytes", tracking::encodeTargetData(*target)},
        {folder + "a.objt", test::bytesOf(R"({"name": "a", "components": [{"type": "ARObjectEvent", "infoClip": ")" + folder +
                                          R"(a.mp3"}], "children": [{"name": "Model", "gltf": ")" + folder + R"(Duck.glb"}]})")},
        {folder + "Duck.glb", test::fileBytes(test::dataDir() / "gltf" / "Duck.glb")},
        {folder + "a.mp3", test::fileBytes(test::dataDir() / "sounds" / "tone440_mono.mp3")},
    };
    const std::string package = dir.file("b.dat");
    test::writeDat(package, test::packageBytes(entries, "b"));

    const std::string wav = dir.file("sound.wav");
    const JavaRun run = runFlow(server, dir, "ar", picture + "," + package, wav);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "message: MSG_INIT_Complete\nmessage: MSG_Version_3.0.6\nmessage: MSG_Load_AR_Complete\nmessage: MSG_AR_Reg_a\n"
                       "message: MSG_AR_Lost\n")
        << run.err;
    expectInOrder(run.err, {"set message activity is:velmo.test.FlowsCheck", "send native message: MSG_INIT_Complete",
                            "send native message: MSG_Version_3.0.6", "send native message: MSG_Load_AR_Complete",
                            "send native message: MSG_AR_Reg_a", "send native message: MSG_AR_Lost"});
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("data/ARData/b/a_panoramas.etd"))) << "the package target's data in the cache";

    // Drawn: no duck over the bare table; the duck on the picture; the duck in the front view.
    const PixelImage table = test::readPng(dir.file("ar-table.png"));
    const PixelImage found = test::readPng(dir.file("ar-found.png"));
    const PixelImage lost = test::readPng(dir.file("ar-lost.png"));
    ASSERT_EQ(found.width, kWidth);
    EXPECT_LT(duckPixels(table), 20);
    EXPECT_GT(duckPixels(found), 300) << "the duck stands on the picture";
    EXPECT_GT(duckPixels(lost), 300) << "and stays in the front view";

    // Heard: the AR object's information clip.
    int rate = 0;
    const std::vector<float> left = wavLeft(wav, rate);
    ASSERT_GT(left.size(), static_cast<size_t>(rate / 2));
    EXPECT_GT(toneStrength(left, rate, 440.0), 10.0 * toneStrength(left, rate, 1320.0));
    EXPECT_GT(toneStrength(left, rate, 440.0), 1e-3);
}

}  // namespace
}  // namespace velmo

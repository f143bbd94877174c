// Every environment and Lite variant drawn by velmo-preview on the real renderer, with the
// sample Fox before the model view's camera, checked by what must hold whatever the
// content looks like: each frame differs from the plain sky and from every other frame, and
// the fox stays in view (the pixels where the fox makes a difference on the plain sky still
// make one in every environment, measured against the same environment drawn without the
// fox at the same moment; the fox plays its animation, so "where the fox shows" is taken at
// that moment too, from a run without environments). The frames are tiled into a contact
// sheet in the build folder.
//
// Three preview runs of 26 frames each (in parallel): the one test here that takes several
// seconds, because it draws every world the module ships.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/assets/picture.h"
#include "platform/audio/audio_test_support.h"
#include "support/pictures.h"
#include "support/process.h"
#include "support/test_support.h"

namespace velmo {
namespace {

#if defined(VELMO_PREVIEW_PATH) && defined(VELMO_SAMPLE_DAT) && defined(VELMO_BUILD_DIR)

const char* const kTypes[] = {"Breadshop", "City",           "City_Lite", "Clothshop",  "Dinosaur",   "Dinosaur_Lite", "Farm",
                              "Farm_Lite", "Forest",         "Forest_Lite", "Fruitshop", "Galaxy",    "Grassland",     "Grassland_Lite",
                              "Kitchen",   "Lake",           "Lake_Lite", "Landmark",   "Landmark_Lite", "Livingroom", "Roomnodesk",
                              "Sea",       "Sea_Lite",       "Stadium",   "Table",      "Table_Lite"};
constexpr int kWidth = 320, kHeight = 180;

// A script that draws the plain sky, optionally loads the fox, then every environment (or
// none); the same number of frames pass every way, so the runs see the fox's pose, every
// bobbing prop and every flock at the same moments.
std::string tourScript(const test::TempDir& dir, const std::string& tag, bool withFox, bool environments) {
    std::string s = "setMessageActivity com.example.Receiver\n@frames 1\n@screenshot " + dir.file(tag + "-sky.png") + "\n";
    if (withFox) s += "loadAsset " + std::string(VELMO_SAMPLE_DAT) + "\n";
    s += "@frames 2\n";
    for (const char* type : kTypes) {
        if (environments) s += std::string("setEnviromentType ") + type + "\n";
        s += "@frames 3\n@screenshot " + dir.file(tag + "-" + type + ".png") + "\n";
    }
    return s + "@quit\n";
}

double meanDifference(const PixelImage& a, const PixelImage& b) {
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.pixels.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) sum += std::abs(static_cast<int>(a.pixels[i + c]) - static_cast<int>(b.pixels[i + c]));
    }
    return sum / static_cast<double>(a.pixels.size() / 4 * 3);
}

// The sum of the channels' differences at pixel i exceeds `threshold`.
bool differs(const PixelImage& a, const PixelImage& b, size_t i, int threshold) {
    int d = 0;
    for (size_t c = 0; c < 3; ++c) d += std::abs(static_cast<int>(a.pixels[i + c]) - static_cast<int>(b.pixels[i + c]));
    return d > threshold;
}

// A pixel the fox's contact shadow darkens on the plain sky: darker, of the sky's own hue.
bool shadowOnSky(const PixelImage& sky, const PixelImage& withFox, size_t i) {
    const int skySum = sky.pixels[i] + sky.pixels[i + 1] + sky.pixels[i + 2];
    const int foxSum = withFox.pixels[i] + withFox.pixels[i + 1] + withFox.pixels[i + 2];
    if (foxSum >= skySum || foxSum == 0) return false;
    for (size_t c = 0; c < 3; c += 2) {
        const double a = static_cast<double>(sky.pixels[i + c]) / skySum, b = static_cast<double>(withFox.pixels[i + c]) / foxSum;
        if (std::abs(a - b) > 0.04) return false;
    }
    return true;
}

void writeSheet(const std::vector<PixelImage>& frames, const std::string& path) {
    const int columns = 4, rows = static_cast<int>((frames.size() + 3) / 4);
    PixelImage sheet = makePixelImage(columns * kWidth, rows * kHeight, 4).value();
    for (size_t f = 0; f < frames.size(); ++f) {
        const int ox = static_cast<int>(f % 4) * kWidth, oy = static_cast<int>(f / 4) * kHeight;
        for (int y = 0; y < kHeight && frames[f].width == kWidth; ++y) {
            std::copy_n(&frames[f].pixels[static_cast<size_t>(y) * kWidth * 4], kWidth * 4,
                        &sheet.pixels[(static_cast<size_t>(oy + y) * static_cast<size_t>(sheet.width) + static_cast<size_t>(ox)) * 4]);
        }
    }
    auto png = encodePng(sheet);
    ASSERT_TRUE(png) << png.message();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

TEST(PreviewEnvironments, EveryEnvironmentShowsItselfAndKeepsTheModelInView) {
    test::TempDir dir;
    const char* const tags[] = {"fox", "bare", "plain"};
    int codes[3] = {-1, -1, -1};
    std::thread runs[3];
    for (int r = 0; r < 3; ++r) {
        const std::string tag = tags[r];
        test::put(dir.file(tag + ".txt"), tourScript(dir, tag, r != 1, r != 2));
        runs[r] = std::thread([&, r, tag] {
            codes[r] = test::runCommand(std::string(VELMO_PREVIEW_PATH) + " --data " + dir.file(tag + "-data") + " --size " +
                                        std::to_string(kWidth) + "x" + std::to_string(kHeight) + " --script " + dir.file(tag + ".txt") +
                                        " > " + dir.file(tag + ".out") + " 2> " + dir.file(tag + ".err"));
        });
    }
    for (auto& run : runs) run.join();
    ASSERT_EQ(codes[0], 0) << test::slurp(dir.file("fox.err"));
    ASSERT_EQ(codes[1], 0) << test::slurp(dir.file("bare.err"));
    ASSERT_EQ(codes[2], 0) << test::slurp(dir.file("plain.err"));

    const PixelImage sky = test::readPng(dir.file("plain-sky.png"));
    ASSERT_EQ(sky.width, kWidth);
    std::vector<PixelImage> frames;
    for (const char* type : kTypes) {
        SCOPED_TRACE(type);
        PixelImage withFox = test::readPng(dir.file(std::string("fox-") + type + ".png"));
        const PixelImage without = test::readPng(dir.file(std::string("bare-") + type + ".png"));
        const PixelImage foxOnSky = test::readPng(dir.file(std::string("plain-") + type + ".png"));
        ASSERT_EQ(withFox.width, kWidth);
        std::vector<size_t> fox;  // where the fox itself (not its shadow) shows on the plain sky now
        for (size_t i = 0; i < sky.pixels.size(); i += 4) {
            if (differs(sky, foxOnSky, i, 60) && !shadowOnSky(sky, foxOnSky, i)) fox.push_back(i);
        }
        ASSERT_GT(fox.size(), 150u) << "the fox is on screen";
        EXPECT_GT(meanDifference(withFox, foxOnSky), 12.0) << "the environment shows, not the plain sky";
        for (size_t j = 0; j < frames.size(); ++j) {
            EXPECT_GT(meanDifference(withFox, frames[j]), 2.0) << "the same picture as " << kTypes[j];
        }
        size_t seen = 0;
        // A pixel the fox clearly covers on the sky must change at least a little in the
        // environment (dark legs on dark soil change it less than on a blue sky).
        for (size_t i : fox) seen += differs(withFox, without, i, 9) ? 1 : 0;
        EXPECT_GE(static_cast<double>(seen), 0.9 * static_cast<double>(fox.size()))
            << "props hide the fox: " << seen << " of " << fox.size() << " of its pixels show";
        frames.push_back(std::move(withFox));
    }
    writeSheet(frames, std::string(VELMO_BUILD_DIR) + "/environments-contact-sheet.png");
}

// The sea's loop heard through --audio-out: from its start, and on after clearEnviroment
// (the loop outlives its environment); nothing before the environment starts it.
TEST(PreviewEnvironments, TheSeaIsHeardAndItsLoopOutlivesItsEnvironment) {
    test::TempDir dir;
    test::put(dir.file("sea.txt"), "@seconds 3\nclearEnviroment\n@seconds 3\n@quit\n");
    test::put(dir.file("quiet.txt"), "@seconds 2\n@quit\n");
    const std::string preview = std::string(VELMO_PREVIEW_PATH) + " --data " + dir.file("data") + " --size 160x90";
    ASSERT_EQ(test::runCommand(preview + " --environment Sea --audio-out " + dir.file("sea.wav") + " --script " + dir.file("sea.txt") +
                               " > /dev/null 2> " + dir.file("err.txt")),
              0)
        << test::slurp(dir.file("err.txt"));
    ASSERT_EQ(test::runCommand(preview + " --audio-out " + dir.file("quiet.wav") + " --script " + dir.file("quiet.txt") + " > /dev/null 2>&1"), 0);
    test::WavFile sea, quiet;
    const auto bytes = [&](const std::string& name) {
        const std::string text = test::slurp(dir.file(name));
        return std::vector<uint8_t>(text.begin(), text.end());
    };
    ASSERT_TRUE(test::readWav(bytes("sea.wav"), sea));
    ASSERT_TRUE(test::readWav(bytes("quiet.wav"), quiet));
    const auto second = static_cast<size_t>(sea.rate);
    ASSERT_GE(sea.frames(), 6 * second - second / 10);
    const std::span<const int16_t> samples(sea.samples);
    EXPECT_GT(test::peak(samples, sea.channels, 0, second / 5, second * 2), 0.02) << "the loop plays from the start";
    EXPECT_GT(test::peak(samples, sea.channels, 0, second * 4, second * 2), 0.02) << "and on after clearEnviroment";
    EXPECT_LT(test::peak(std::span<const int16_t>(quiet.samples), quiet.channels, 0, 0, quiet.frames()), 0.001) << "no environment, no sound";
}

#endif

}  // namespace
}  // namespace velmo

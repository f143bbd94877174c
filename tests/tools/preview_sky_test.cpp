// velmo-preview's sky as a real process: --sky puts a PNG panorama behind the empty model
// view before the first frame, the way round the documentation says (up is up, the
// picture's centre straight ahead, a stripe a little right of the centre column to the
// right of the screen's centre); "@sky" later swaps in a hand-written Radiance file; a sky
// that cannot be read is an error naming the file (a rejected script line, or exit status
// 2 for the option).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/assets/picture.h"
#include "preview_support.h"
#include "support/test_support.h"

namespace velmo {
namespace {

using test::pixel;
using test::readPng;
using test::run;

constexpr int kWidth = 320, kHeight = 180;

// 128 x 64: blue above the horizon, green below, a red stripe from u = 0.56 to 0.62 (20 to
// 43 degrees right of straight ahead).
void writeMarkedPanorama(const std::string& path) {
    Result<PixelImage> image = makePixelImage(128, 64, 4);
    ASSERT_TRUE(image) << image.message();
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 128; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / 128.0f;
            uint8_t* p = &image->pixels[static_cast<size_t>((y * 128 + x) * 4)];
            const bool stripe = u > 0.56f && u < 0.62f;
            p[0] = stripe ? 230 : (y < 32 ? 30 : 40);
            p[1] = stripe ? 20 : (y < 32 ? 60 : 200);
            p[2] = stripe ? 20 : (y < 32 ? 230 : 40);
            p[3] = 255;
        }
    }
    Result<std::vector<uint8_t>> png = encodePng(*image);
    ASSERT_TRUE(png) << png.message();
    test::put(path, std::string(png->begin(), png->end()));
}

// A flat Radiance picture of one colour: RGBE (204, 25, 25, 128) is (0.80, 0.10, 0.10).
void writeRedHdr(const std::string& path) {
    std::string bytes = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4 +X 8\n";
    for (int i = 0; i < 32; ++i) bytes += std::string{'\xcc', '\x19', '\x19', '\x80'};
    test::put(path, bytes);
}

#if defined(VELMO_PREVIEW_PATH)
TEST(PreviewSky, OptionAndDirectiveShowThePanoramaTheDocumentedWayRound) {
    test::TempDir dir;
    const std::string marked = dir.file("marked.png"), red = dir.file("red.hdr");
    writeMarkedPanorama(marked);
    writeRedHdr(red);
    const std::string first = dir.file("first.png"), second = dir.file("second.png");
    test::put(dir.file("script.txt"), "@frames 1\n@screenshot " + first + "\n@sky " + red + "\n@frames 1\n@screenshot " +
                                          second + "\n@sky " + dir.file("missing.hdr") + "\n@quit\n");
    const std::string preview = std::string(VELMO_PREVIEW_PATH) + " --data " + dir.file("data") + " --size " +
                                std::to_string(kWidth) + "x" + std::to_string(kHeight);
    EXPECT_EQ(run(preview + " --sky " + marked + " --script " + dir.file("script.txt") + " > " + dir.file("out.txt") +
                  " 2> " + dir.file("err.txt")),
              1)
        << "the line with the missing sky is rejected: " << test::slurp(dir.file("err.txt"));
    const std::string errors = test::slurp(dir.file("err.txt"));
    EXPECT_NE(errors.find("script line 6: cannot read the sky " + dir.file("missing.hdr")), std::string::npos) << errors;

    // The model view's camera at (0, 1, -6) looks along +Z, 60 degrees high: a direction
    // 31 degrees right of straight ahead lands at tan(31) / tan(horizontal half angle).
    const PixelImage shot = readPng(first);
    ASSERT_EQ(shot.width, kWidth);
    const float halfWidth = std::tan(30.0f * 3.14159265f / 180.0f) * kWidth / kHeight;
    const int right = static_cast<int>(kWidth * 0.5f * (1.0f + std::tan(31.0f * 3.14159265f / 180.0f) / halfWidth));
    const int left = kWidth - 1 - right;
    auto isBlue = [](const uint8_t* p) { return p[2] > p[0] + 80 && p[2] > p[1] + 60; };
    auto isGreen = [](const uint8_t* p) { return p[1] > p[0] + 80 && p[1] > p[2] + 80; };
    auto isRed = [](const uint8_t* p) { return p[0] > p[1] + 80 && p[0] > p[2] + 80; };
    EXPECT_TRUE(isBlue(pixel(shot, kWidth / 2, 10))) << "the sky's upper half above";
    EXPECT_TRUE(isGreen(pixel(shot, kWidth / 2, kHeight - 10))) << "its lower half below";
    EXPECT_TRUE(isRed(pixel(shot, right, 40))) << "the stripe right of the centre column shows on the right";
    EXPECT_TRUE(isBlue(pixel(shot, left, 40))) << "and not mirrored on the left";

    const PixelImage swapped = readPng(second);
    ASSERT_EQ(swapped.width, kWidth);
    for (const auto& [x, y] : {std::pair{kWidth / 2, 10}, std::pair{kWidth / 2, kHeight - 10}}) {
        EXPECT_TRUE(isRed(pixel(swapped, x, y))) << "@sky swapped in the red Radiance sky at " << x << "," << y;
    }

    EXPECT_EQ(run(preview + " --sky " + dir.file("missing.hdr") + " --script " + dir.file("script.txt") + " > " +
                  dir.file("out2.txt") + " 2> " + dir.file("err2.txt")),
              2);
    EXPECT_NE(test::slurp(dir.file("err2.txt")).find("cannot read the sky " + dir.file("missing.hdr")), std::string::npos)
        << test::slurp(dir.file("err2.txt"));
}
#endif

}  // namespace
}  // namespace velmo

// velmo-preview as a real process on a plain Fox package with a magenta "BGImage.png",
// packed here by velmo-pack: in flat background mode the package's picture fills the screen
// behind the model, and the fox stays drawn over it.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/assets/picture.h"
#include "preview_support.h"
#include "support/test_support.h"

namespace velmo {
namespace {

using test::pixel;
using test::readPng;
using test::run;

bool near(const uint8_t* p, int r, int g, int b) {
    return std::abs(p[0] - r) < 12 && std::abs(p[1] - g) < 12 && std::abs(p[2] - b) < 12;
}

void writeSolidPng(const std::string& path, std::array<uint8_t, 4> colour) {
    Result<PixelImage> image = makePixelImage(64, 36, 4);
    ASSERT_TRUE(image) << image.message();
    for (size_t i = 0; i < image->pixels.size(); i += 4) {
        for (int c = 0; c < 4; ++c) image->pixels[i + static_cast<size_t>(c)] = colour[static_cast<size_t>(c)];
    }
    Result<std::vector<uint8_t>> png = encodePng(*image);
    ASSERT_TRUE(png) << png.message();
    test::put(path, std::string(png->begin(), png->end()));
}

#if defined(VELMO_PREVIEW_PATH) && defined(VELMO_PACK_PATH) && defined(VELMO_SAMPLE_FOX_DIR)
TEST(PreviewBackground, PackagePictureFillsTheScreenBehindTheFox) {
    test::TempDir dir;
    // The sample's entries plus the picture, packed as Fox.asset (the model's name comes
    // from the file name).
    const std::filesystem::path folder = dir.path() / "Fox";
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(VELMO_SAMPLE_FOX_DIR)) {
        std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
    }
    writeSolidPng((folder / "BGImage.png").string(), {255, 0, 255, 255});
    const std::string package = dir.file("Fox.asset");
    ASSERT_EQ(run(std::string(VELMO_PACK_PATH) + " build " + folder.string() + " -o " + package + " > " + dir.file("pack.txt") +
                  " 2>&1"),
              0)
        << test::slurp(dir.file("pack.txt"));
    // A host picture first (flat mode, cyan); the package's picture then takes its place.
    const std::string flat = dir.file("flat.png");
    writeSolidPng(flat, {0, 255, 255, 255});

    const std::string shot = dir.file("shot.png");
    test::put(dir.file("script.txt"), "setMessageActivity com.example.Receiver\n@frames 1\nsetBgImage " + flat +
                                          "\nloadAsset " + package + "\n@frames 3\n@screenshot " + shot + "\n@quit\n");
    ASSERT_EQ(run(std::string(VELMO_PREVIEW_PATH) + " --data " + dir.file("data") + " --size 640x360 --script " +
                  dir.file("script.txt") + " > " + dir.file("out.txt") + " 2> " + dir.file("err.txt")),
              0)
        << test::slurp(dir.file("err.txt"));

    const PixelImage image = readPng(shot);
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 360);
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{637, 2}, std::pair{2, 357}, std::pair{637, 357}}) {
        EXPECT_TRUE(near(pixel(image, x, y), 255, 0, 255)) << "corner " << x << "," << y << " shows the package's picture";
    }
    int magenta = 0, cyan = 0, fox = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = pixel(image, x, y);
            magenta += near(p, 255, 0, 255);
            cyan += near(p, 0, 255, 255);
            // The fox's fur: orange to brown, far from both pictures' colours.
            const bool inMiddle = x > 160 && x < 480 && y > 60 && y < 330;
            fox += inMiddle && p[0] > p[2] + 40 && p[1] > 20 && !near(p, 255, 0, 255);
        }
    }
    EXPECT_GT(magenta, 640 * 360 / 2) << "the picture fills the screen around the model";
    EXPECT_EQ(cyan, 0) << "the package's picture replaced the host's";
    EXPECT_GT(fox, 800) << "the fox is drawn over the picture, not covered by it";
}
#endif

}  // namespace
}  // namespace velmo

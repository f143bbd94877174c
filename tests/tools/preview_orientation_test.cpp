// velmo-preview as a real process on two orientation fixtures, each packed here by
// velmo-pack and looked at from the model view's camera right after loadAsset: the model's
// front faces the camera and nothing is mirrored. Checked by where the model's known parts
// land on the screenshot (projected from the camera's placement, not taken from a picture
// this renderer made).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <glm/glm.hpp>

#include "preview_support.h"
#include "support/test_support.h"

namespace velmo {
namespace {

using test::pixel;
using test::readPng;
using test::run;

constexpr int kWidth = 960, kHeight = 720;

glm::vec2 project(glm::vec3 world) { return test::projectModelCamera(world, kWidth, kHeight); }

// Packs tests/data/gltf/<name>.glb under a template that scales it, in a package named
// after the model, and returns the package's path.
std::string packModel(const test::TempDir& dir, const std::string& name, float scale) {
    const std::filesystem::path folder = dir.path() / name;
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(test::dataDir() / "gltf" / (name + ".glb"), folder / (name + ".glb"));
    const std::string s = std::to_string(scale);
    test::put((folder / (name + ".objt")).string(), R"({"name": ")" + name + R"(", "children": [{"name": "Model", "scale": [)" + s + "," +
                                                        s + "," + s + R"(], "gltf": ")" + name + R"(.glb"}]})");
    const std::string package = dir.file(name + ".asset");
    EXPECT_EQ(run(std::string(VELMO_PACK_PATH) + " build " + folder.string() + " -o " + package + " > " + dir.file("pack.txt") + " 2>&1"), 0)
        << test::slurp(dir.file("pack.txt"));
    return package;
}

float brightness(const uint8_t* p) { return (p[0] + p[1] + p[2]) / 3.0f; }

struct Square {
    const char* name;
    glm::vec2 corner;  // the model's outer corner of the square (x, y in model units)
    bool (*colour)(const uint8_t*);
};

#if defined(VELMO_PREVIEW_PATH) && defined(VELMO_PACK_PATH)
TEST(PreviewOrientation, ModelsShowTheirFrontUnmirroredRightAfterLoading) {
    test::TempDir dir;
    const std::string texture = packModel(dir, "TextureCoordinateTest", 1.0f);
    // The orientation cube is 10 units wide: a fifth of that fits the view.
    const std::string arrows = packModel(dir, "OrientationTest", 0.2f);
    const std::string textureShot = dir.file("texture.png"), arrowsShot = dir.file("arrows.png");
    test::put(dir.file("script.txt"), "setMessageActivity com.example.Receiver\n@frames 1\nloadAsset " + texture + "\n@frames 3\n@screenshot " +
                                          textureShot + "\nloadAsset " + arrows + "\n@frames 3\n@screenshot " + arrowsShot + "\n@quit\n");
    ASSERT_EQ(run(std::string(VELMO_PREVIEW_PATH) + " --data " + dir.file("data") + " --size " + std::to_string(kWidth) + "x" +
                  std::to_string(kHeight) + " --script " + dir.file("script.txt") + " > " + dir.file("out.txt") + " 2> " + dir.file("err.txt")),
              0)
        << test::slurp(dir.file("err.txt"));

    // TextureCoordinateTest: four squares 1 unit wide, 0.2 from the axes, in front of a grey
    // plate that faces backwards. Each shows its quarter of a picture whose chequered corner
    // marks and label ("Top Left", ...) sit at the picture's outer corners: the square's
    // dark ink lies toward its own outer corner unless the model is mirrored.
    {
        const PixelImage image = readPng(textureShot);
        ASSERT_EQ(image.width, kWidth);
        const Square squares[] = {
            {"Top Left (yellow)", {-1.2f, 1.2f}, [](const uint8_t* p) { return p[0] > 100 && p[1] > 100 && p[2] * 2 < p[1]; }},
            {"Top Right (red)", {1.2f, 1.2f}, [](const uint8_t* p) { return p[0] > 100 && p[1] * 2 < p[0] && p[2] * 2 < p[0]; }},
            {"Bottom Left (blue)", {-1.2f, -1.2f}, [](const uint8_t* p) { return p[2] > 100 && p[0] * 2 < p[2] && p[1] < p[2]; }},
            {"Bottom Right (green)", {1.2f, -1.2f}, [](const uint8_t* p) { return p[1] > 100 && p[0] * 2 < p[1] && p[2] * 2 < p[1]; }},
        };
        for (const Square& square : squares) {
            SCOPED_TRACE(square.name);
            const glm::vec2 inner = square.corner - glm::sign(square.corner);  // the square's corner nearest the centre
            const glm::vec2 a = project(glm::vec3(square.corner, 0.0f)), b = project(glm::vec3(inner, 0.0f));
            const glm::vec2 lo = glm::min(a, b) + 3.0f, hi = glm::max(a, b) - 3.0f;
            const glm::vec2 centre = (lo + hi) * 0.5f;
            int coloured = 0, pixels = 0;
            float paper = 0.0f;
            for (int y = int(lo.y); y <= int(hi.y); ++y) {
                for (int x = int(lo.x); x <= int(hi.x); ++x) {
                    const uint8_t* p = pixel(image, x, y);
                    coloured += square.colour(p);
                    paper = std::max(paper, brightness(p));
                    ++pixels;
                }
            }
            ASSERT_GT(pixels, 2000);
            EXPECT_GT(coloured, pixels / 2) << "the square's own colour is where the model's " << square.name << " belongs";
            // The centroid of the ink (darkness below the paper's brightness), from the centre.
            glm::vec2 moment(0.0f);
            float ink = 0.0f;
            for (int y = int(lo.y); y <= int(hi.y); ++y) {
                for (int x = int(lo.x); x <= int(hi.x); ++x) {
                    const float dark = paper - brightness(pixel(image, x, y));
                    moment += dark * (glm::vec2(x, y) - centre);
                    ink += dark;
                }
            }
            ASSERT_GT(ink, 0.0f);
            const glm::vec2 offset = moment / ink;
            const glm::vec2 outward = glm::sign(a - b);  // screen direction of the outer corner
            EXPECT_GT(offset.x * outward.x, 0.04f * (hi.x - lo.x)) << "the marks lie toward the outer side, not mirrored left to right";
            EXPECT_GT(offset.y * outward.y, 0.04f * (hi.y - lo.y)) << "and toward the outer edge, not upside down";
        }
    }

    // OrientationTest, scaled to a 2-unit cube with an arrow lying on each face, coloured by
    // axis. From the front the camera sees the +Z face's blue arrow, leaning with its tip to
    // the upper left, and the top (+Y, green) arrow edge-on above it, right of the middle;
    // the -Z face's yellow arrow is behind the cube.
    {
        const PixelImage image = readPng(arrowsShot);
        ASSERT_EQ(image.width, kWidth);
        const auto strong = [](int a, int b) { return a > 80 && b * 5 < a * 2; };
        const auto blue = [&](const uint8_t* p) { return strong(p[2], p[0]) && strong(p[2], p[1]); };
        const auto green = [&](const uint8_t* p) { return strong(p[1], p[0]) && strong(p[1], p[2]); };
        const auto yellow = [&](const uint8_t* p) { return strong(p[0], p[2]) && strong(p[1], p[2]); };
        // Count, mean and x-y covariance of the pixels of a colour.
        struct Spread {
            int count = 0;
            glm::vec2 mean{0.0f};
            float covariance = 0.0f;
        };
        const auto spread = [&](auto colour) {
            Spread s;
            glm::dvec2 sum(0.0);
            double cross = 0.0;
            for (int y = 0; y < image.height; ++y) {
                for (int x = 0; x < image.width; ++x) {
                    if (!colour(pixel(image, x, y))) continue;
                    ++s.count;
                    sum += glm::dvec2(x, y);
                    cross += double(x) * y;
                }
            }
            if (s.count == 0) return s;
            const glm::dvec2 mean = sum / double(s.count);
            s.mean = glm::vec2(mean);
            s.covariance = static_cast<float>(cross / s.count - mean.x * mean.y);
            return s;
        };
        const glm::vec2 centre = project(glm::vec3(0.0f));
        const Spread front = spread(blue), top = spread(green), back = spread(yellow);
        ASSERT_GT(front.count, 1000) << "the +Z arrow faces the camera";
        EXPECT_GT(front.covariance, 50.0f) << "its tip leans up and to the left, not mirrored";
        ASSERT_GT(top.count, 100) << "the +Y arrow is on top";
        EXPECT_LT(top.mean.y, centre.y - 60.0f) << "above the cube's centre";
        EXPECT_GT(top.mean.x, centre.x + 10.0f) << "and right of its middle, not mirrored";
        EXPECT_LT(back.count, 50) << "the -Z arrow is behind the cube, out of sight";
    }
}
#endif

}  // namespace
}  // namespace velmo

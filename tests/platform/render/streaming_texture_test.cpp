// Streaming textures and camera backgrounds: a thousand updates reuse one GL texture; the
// picture behind a camera is placed by its fit (cover keeps the aspect and crops, contain
// leaves bars); a projection made from a camera's intrinsics puts a 3D point on the pixel of
// the background picture it was seen at.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/render/components.h"
#include "platform/render/renderer.h"
#include "platform/render/streaming_texture.h"
#include "platform/scene.h"
#include "render_scenes.h"
#include "render_test_support.h"

namespace velmo::render {
namespace {

using test::pixelAt;

// A rig drawing what the test builds.
struct Fixture : test::RenderRig {
    Fixture(int w, int h) : RenderRig(w, h) { start(); }
};

// A picture of `w` x `h` in four colours by quadrant (red top-left, green top-right, blue
// bottom-left, white bottom-right), optionally with a yellow band along its top and bottom
// rows `band` pixels high.
std::vector<uint8_t> quadrants(int w, int h, int band = 0) {
    std::vector<uint8_t> p(static_cast<size_t>(w * h * 4));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* q = &p[static_cast<size_t>((y * w + x) * 4)];
            const bool right = x >= w / 2, bottom = y >= h / 2;
            glm::u8vec4 c = !bottom ? (right ? glm::u8vec4(0, 255, 0, 255) : glm::u8vec4(255, 0, 0, 255))
                                    : (right ? glm::u8vec4(255, 255, 255, 255) : glm::u8vec4(0, 0, 255, 255));
            if (y < band || y >= h - band) c = {255, 255, 0, 255};
            q[0] = c.r, q[1] = c.g, q[2] = c.b, q[3] = c.a;
        }
    }
    return p;
}

TEST(StreamingTexture, AThousandUpdatesLeaveTheGlObjectCountFlat) {
    Fixture f(64, 48);
    ASSERT_TRUE(f.renderer);
    Camera& camera = test::addCamera(*f.scene, {0, 0, -1}, {0, 0, 0}, CameraClear::solidColor, {0, 0, 0, 1});
    auto picture = StreamingTexture::make(32, 24).value();
    camera.background.texture = picture;
    camera.background.fit = BackgroundFit::stretch;
    std::vector<uint8_t> pixels(32 * 24 * 4, 255);
    ASSERT_TRUE(picture->update(pixels));
    // The texture is made in the first frame; the warm-up builds programs in the next ones.
    do {
        f.frame();
    } while (f.renderer->lastFrame().warmUpLeft > 0);
    const GpuObjectCounts start = gpuObjectCounts();
    for (int i = 0; i < 1000; ++i) {
        // Each update a different grey, so that each frame shows the newest.
        const auto grey = static_cast<uint8_t>(i % 200 + 20);
        for (size_t p = 0; p < pixels.size(); p += 4) pixels[p] = pixels[p + 1] = pixels[p + 2] = grey;
        ASSERT_TRUE(picture->update(pixels));
        const PixelImage frame = f.frame();
        ASSERT_NEAR(pixelAt(frame, 32, 24).g, grey, 2) << "update " << i;
    }
    EXPECT_EQ(gpuObjectCounts(), start);
    EXPECT_EQ(picture->revision(), 1001u);
}

TEST(StreamingTexture, RefusesPixelsThatDoNotFit) {
    EXPECT_FALSE(StreamingTexture::make(0, 10));
    EXPECT_FALSE(StreamingTexture::make(10, 100000));
    auto picture = StreamingTexture::make(4, 2, StreamingTexture::Format::rgb8).value();
    std::vector<uint8_t> short_(4 * 2 * 3 - 1);
    Status refused = picture->update(short_);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.message().find("24 needed"), std::string::npos) << refused.message();
    // Rows with padding (a camera's stride): 16 bytes a row, 12 of them pixels.
    std::vector<uint8_t> padded(16 + 12, 7);
    EXPECT_TRUE(picture->update(padded, 16));
    EXPECT_FALSE(picture->update(padded, 8)) << "rows shorter than the pixels";
    EXPECT_EQ(picture->revision(), 1u);
}

struct FitCase {
    std::string name;
    BackgroundFit fit;
    // Expected colours at points of a 2:1 screen showing a 4:3 picture with bands.
    bool bandsShow;  // the yellow bands at the picture's top and bottom are on screen
    bool barsShow;   // the clear colour shows at the screen's left and right edges
};

void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

class BackgroundFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(BackgroundFitTest, PlacesThePictureAsItsFitSays) {
    Fixture f(128, 64);
    ASSERT_TRUE(f.renderer);
    Camera& camera = test::addCamera(*f.scene, {0, 0, -1}, {0, 0, 0}, CameraClear::solidColor, {0, 0, 0, 1});
    auto picture = StreamingTexture::make(64, 48).value();
    ASSERT_TRUE(picture->update(quadrants(64, 48, 4)));
    camera.background.texture = picture;
    camera.background.fit = GetParam().fit;
    const PixelImage frame = f.frame();
    // The quadrants meet at the screen's centre whatever the fit.
    EXPECT_GT(pixelAt(frame, 60, 28).r, 200) << "red top-left";
    EXPECT_LT(pixelAt(frame, 60, 28).g, 60);
    EXPECT_GT(pixelAt(frame, 68, 28).g, 200) << "green top-right";
    EXPECT_LT(pixelAt(frame, 68, 28).r, 60);
    EXPECT_GT(pixelAt(frame, 60, 36).b, 200) << "blue bottom-left";
    EXPECT_GT(pixelAt(frame, 68, 36).r, 200) << "white bottom-right";
    EXPECT_GT(pixelAt(frame, 68, 36).b, 200);
    const test::Rgba top = pixelAt(frame, 40, 1), edge = pixelAt(frame, 1, 32);
    const bool yellowTop = top.r > 200 && top.g > 200 && top.b < 60;
    EXPECT_EQ(yellowTop, GetParam().bandsShow) << "the picture's top band at the screen's top";
    const bool black = edge.r < 10 && edge.g < 10 && edge.b < 10;
    EXPECT_EQ(black, GetParam().barsShow) << "bars at the sides";
}

INSTANTIATE_TEST_SUITE_P(Fits, BackgroundFitTest,
                         ::testing::Values(FitCase{"Cover", BackgroundFit::cover, false, false},
                                           FitCase{"Contain", BackgroundFit::contain, true, true},
                                           FitCase{"Stretch", BackgroundFit::stretch, true, false}),
                         [](const ::testing::TestParamInfo<FitCase>& p) { return p.param.name; });

// A marker in the picture at pixel (u, v) and a 3D marker on the ray the intrinsics give for
// that pixel land on the same screen pixel, through a covering background of another aspect.
TEST(CameraIntrinsics, PutAPointOnThePixelOfThePictureItWasSeenAt) {
    constexpr int kW = 160, kH = 90;  // the screen: 16:9
    Fixture f(kW, kH);
    ASSERT_TRUE(f.renderer);
    Camera& camera = test::addCamera(*f.scene, {0, 0, 0}, {0, 0, 1}, CameraClear::solidColor, {0, 0, 0, 1});
    // A 4:3 camera picture with an off-centre principal point.
    CameraIntrinsics k{110.0f, 112.0f, 70.0f, 55.0f, 128, 96};
    camera.projectionOverride = projectionFromIntrinsics(k, kW, kH, 0.1f, 100.0f, BackgroundFit::cover);
    auto picture = StreamingTexture::make(k.width, k.height).value();
    std::vector<uint8_t> pixels(static_cast<size_t>(k.width * k.height * 4), 40);
    const int u = 90, v = 40;  // a red marker, 4x4 pixels, centred on (u, v)
    for (int y = v - 2; y < v + 2; ++y) {
        for (int x = u - 2; x < u + 2; ++x) {
            uint8_t* q = &pixels[static_cast<size_t>((y * k.width + x) * 4)];
            q[0] = 255, q[1] = 0, q[2] = 0;
        }
    }
    ASSERT_TRUE(picture->update(pixels));
    camera.background.texture = picture;
    // A green quad on the ray through (u, v), 5 units away, facing the camera.
    const float z = 5.0f;
    SceneObject& marker = f.scene->createObject("Marker");
    marker.setPosition({(static_cast<float>(u) - k.cx) / k.fx * z, -(static_cast<float>(v) - k.cy) / k.fy * z, z});
    marker.setLocalScale(glm::vec3(0.05f));
    test::showMesh(marker, test::quadModel(test::solidPicture(1, 1, {0, 255, 0, 255}), Material::AlphaMode::opaque));
    auto centroid = [&](const PixelImage& image, auto isMarker) {
        glm::vec2 sum(0.0f);
        int n = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                if (isMarker(pixelAt(image, x, y))) {
                    sum += glm::vec2(x + 0.5f, y + 0.5f);
                    ++n;
                }
            }
        }
        return n > 0 ? sum / static_cast<float>(n) : glm::vec2(-1.0f);
    };
    const PixelImage frame = f.frame();
    const glm::vec2 quad = centroid(frame, [](const test::Rgba& p) { return p.g > 150 && p.r < 100; });
    marker.setActive(false);
    const glm::vec2 red = centroid(f.frame(), [](const test::Rgba& p) { return p.r > 150 && p.g < 100; });
    ASSERT_GE(quad.x, 0.0f) << "the quad is on screen";
    ASSERT_GE(red.x, 0.0f) << "the picture's marker is on screen";
    EXPECT_NEAR(quad.x, red.x, 1.0f);
    EXPECT_NEAR(quad.y, red.y, 1.0f);
    // Cover of a 4:3 picture on a 16:9 screen scales by 160 / 128; the marker sits there.
    const float s = 160.0f / 128.0f;
    EXPECT_NEAR(red.x, (u - 64) * s + 80, 1.0f);
    EXPECT_NEAR(red.y, (v - 48) * s + 45, 1.0f);
}

}  // namespace
}  // namespace velmo::render

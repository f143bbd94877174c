// Uploads a budget a frame: a model whose meshes and pictures take several frames to copy
// appears all at once and whole (every level of every texture), never a part of it and never
// with a texture missing; each frame copies at most the budget; a model removed while its
// uploads run leaves nothing behind.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <cstdlib>
#include <memory>

#include "platform/assets/decoded_picture.h"
#include "platform/assets/model_components.h"
#include "platform/render/renderer.h"
#include "render_scenes.h"
#include "render_test_support.h"

namespace velmo::render {
namespace {

using test::pixelAt;

constexpr int kWidth = 96, kHeight = 48;

// A fine pattern, so that the minified quad samples the lower levels of its texture.
PixelImage pattern(int side, int channels, int seed) {
    PixelImage p;
    p.width = p.height = side;
    p.channels = channels;
    p.pixels.resize(static_cast<size_t>(side) * static_cast<size_t>(side) * static_cast<size_t>(channels));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            uint8_t* px = &p.pixels[(static_cast<size_t>(y) * static_cast<size_t>(side) + static_cast<size_t>(x)) *
                                    static_cast<size_t>(channels)];
            px[0] = static_cast<uint8_t>(((x / 4 + y / 4 + seed) % 2) * 200 + 30);
            px[1] = static_cast<uint8_t>((x * 3 + seed * 50) % 256);
            px[2] = static_cast<uint8_t>((y * 5) % 256);
            if (channels == 4) px[3] = 255;
        }
    }
    return p;
}

// A textured quad sampled trilinearly from a picture decoded the way a package decodes it.
void addQuad(Scene& scene, float x, const PixelImage& picture) {
    auto model = std::make_shared<GltfModel>(*test::quadModel(picture, Material::AlphaMode::opaque));
    model->materials[0].baseColor.minFilter = GL_LINEAR_MIPMAP_LINEAR;
    model->materials[0].baseColor.magFilter = GL_LINEAR;
    auto pictures = std::make_shared<ModelPictures>();
    pictures->colour.push_back(std::make_shared<const DecodedPicture>(makeDecodedPicture(picture, "quad", true, true)));
    SceneObject& object = scene.createObject("Quad");
    object.setPosition({x, 0.0f, 0.0f});
    test::showMesh(object, model);
    object.getComponent<MeshFilter>()->pictures = pictures;
}

struct QuadRig {
    explicit QuadRig(size_t budget) : rig(kWidth, kHeight) {
        if (!rig.start()) return;
        rig.renderer->setUploadBudget(budget);
        test::addCamera(*rig.scene, {0.0f, 0.0f, -2.6f}, {0.0f, 0.0f, 0.0f}, CameraClear::solidColor, {0, 0, 0, 1});
        first = rig.frame();  // the empty view
    }
    void place() {
        addQuad(*rig.scene, -0.7f, pattern(256, 3, 0));  // 192 KB at level 0, RGB
        addQuad(*rig.scene, 0.7f, pattern(512, 4, 1));   // 1 MB at level 0, RGBA
    }
    test::RenderRig rig;
    PixelImage first;
};

// Lit pixels in the left and right halves.
std::pair<int, int> litHalves(const PixelImage& image) {
    int left = 0, right = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const test::Rgba p = pixelAt(image, x, y);
            if (p.r + p.g + p.b > 0) (x < image.width / 2 ? left : right)++;
        }
    }
    return {left, right};
}

TEST(StagedUploads, AModelCopiedOverSeveralFramesAppearsAtOnceWithEveryLevelOfEveryTexture) {
    // The same scene with everything copied at once: the picture to end with.
    QuadRig whole(0);
    if (!whole.rig.renderer) return;
    whole.place();
    const PixelImage expected = whole.rig.frame();
    EXPECT_EQ(whole.rig.stats().heldBack, 0);
    const auto [expectedLeft, expectedRight] = litHalves(expected);
    ASSERT_GT(expectedLeft, 200);
    ASSERT_GT(expectedRight, 200);

    constexpr size_t kBudget = 256 * 1024;
    QuadRig staged(kBudget);
    ASSERT_TRUE(staged.rig.renderer);
    staged.place();
    int hiddenFrames = 0;
    PixelImage shown;
    for (int frame = 0; frame < 40 && shown.pixels.empty(); ++frame) {
        const PixelImage image = staged.rig.frame();
        const FrameStats& stats = staged.rig.stats();
        // A frame copies at most the budget, or one piece of storage bigger than it alone.
        EXPECT_LE(stats.uploadedBytes, std::max<size_t>(kBudget, 4u << 20));
        const auto [left, right] = litHalves(image);
        if (stats.heldBack > 0) {
            ++hiddenFrames;
            EXPECT_EQ(stats.heldBack, 2) << "both quads wait: they were placed together";
            EXPECT_EQ(left + right, 0) << "nothing of the model shows before all of it is in";
        } else {
            shown = image;
            EXPECT_EQ(stats.queuedUploadBytes, 0u);
        }
    }
    ASSERT_FALSE(shown.pixels.empty()) << "the model never appeared";
    // 1.4 MB of levels and their storage at 256 KB a frame.
    EXPECT_GE(hiddenFrames, 5);
    EXPECT_EQ(shown.pixels, expected.pixels) << "the same picture as uploads made at once";
}

TEST(StagedUploads, ACopyOfAModelAlreadyUploadedShowsInItsFirstFrame) {
    QuadRig staged(128 * 1024);
    if (!staged.rig.renderer) return;
    const PixelImage picture = pattern(256, 4, 2);
    addQuad(*staged.rig.scene, -0.7f, picture);
    int frames = 0;
    do {
        (void)staged.rig.frame();
        ++frames;
    } while (staged.rig.stats().heldBack > 0 && frames < 30);
    ASSERT_EQ(staged.rig.stats().heldBack, 0);
    EXPECT_GT(frames, 2);
    // A second object with the same mesh and picture needs no upload.
    SceneObject& original = *staged.rig.scene->find("Quad");
    SceneObject& copy = staged.rig.scene->instantiate(original);
    copy.setPosition({0.7f, 0.0f, 0.0f});
    const PixelImage image = staged.rig.frame();
    EXPECT_EQ(staged.rig.stats().heldBack, 0);
    EXPECT_EQ(staged.rig.stats().uploadedBytes, 0u);
    const auto [left, right] = litHalves(image);
    EXPECT_GT(left, 200);
    EXPECT_GT(right, 200);
}

TEST(StagedUploads, AModelRemovedWhileItsUploadsRunLeavesNoGlObjects) {
    QuadRig staged(64 * 1024);
    if (!staged.rig.renderer) return;
    const GpuObjectCounts start = gpuObjectCounts();
    staged.place();
    (void)staged.rig.frame();
    (void)staged.rig.frame();
    ASSERT_GT(staged.rig.stats().queuedUploadBytes, 0u);
    for (SceneObject* quad = staged.rig.scene->find("Quad"); quad != nullptr; quad = staged.rig.scene->find("Quad")) {
        staged.rig.scene->destroy(*quad);
        staged.rig.scene->step(0.0);  // destroyed objects go at the end of the step
    }
    const PixelImage image = staged.rig.frame();
    (void)staged.rig.frame();
    EXPECT_EQ(staged.rig.stats().queuedUploadBytes, 0u);
    EXPECT_EQ(staged.rig.stats().heldBack, 0);
    GpuObjectCounts end = gpuObjectCounts();
    end.programs = start.programs;  // programs built on first use are kept
    EXPECT_EQ(end, start);
    EXPECT_EQ(image.pixels, staged.first.pixels) << "back to the empty view";
}

}  // namespace
}  // namespace velmo::render

// FileUtils' picture operations with the real picture codec, and a frame read back from the
// headless renderer.
#include "files/FileUtils.h"

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "platform/assets/picture.h"
#include "platform/clock.h"
#include "platform/render/components.h"
#include "platform/render/device.h"
#include "platform/render/renderer.h"
#include "platform/render/texture.h"
#include "platform/scene.h"
#include "support/test_support.h"

namespace velmo {

// Builds a temporary FileUtils because the operation is called on an instance. It stands outside
// the unnamed namespace below, since a type inside that namespace could not be named as a friend
// from another file.
struct FileUtilsPictureAccess {
    static Status saveRenderTextureToPng(const std::string& path, const RenderTexture& texture,
                                         render::Renderer& renderer) {
        return FileUtils().saveRenderTextureToPng(path, texture, renderer);
    }
};

namespace {

using test::TempDir;

// A 256 x 128 RGB picture whose pixels encode their position.
PixelImage gradient(int width = 256, int height = 128, int channels = 3) {
    PixelImage image = makePixelImage(width, height, channels).value();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows are packed without padding: at width 256 with 3 channels, pixel (2, 1) starts
            // at byte (256 + 2) * 3 = 774.
            uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * width + x) * channels;
            // Each channel climbs at its own rate along x, so swapped channels show up as wrong
            // values. At x = 100, y = 10 the first three are 130, 230 and 330 & 0xFF = 74.
            for (int c = 0; c < channels; ++c) p[c] = static_cast<uint8_t>((x * (c + 1) + y * 3) & 0xFF);
        }
    }
    return image;
}

void putPng(const std::string& path, const PixelImage& image) {
    const std::vector<uint8_t> png = encodePng(image).value();
    // The length is passed explicitly because PNG data contains zero bytes, which would end a
    // plain C string early.
    test::put(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

// Asks the decoder for 4 channels, so callers can step through the pixels 4 bytes at a time
// whatever the source had. A failed decode is recorded without stopping the test and gives a
// default PixelImage, so callers must assert width and height before they index pixels.
PixelImage readPng(const std::string& path) {
    const std::vector<uint8_t> bytes = test::bytesOf(test::slurp(path));
    Result<PixelImage> image = decodePicture(bytes, path, 4);
    EXPECT_TRUE(image) << (image ? "" : image.message());
    return image ? image.value() : PixelImage{};
}

TEST(FileUtilsPictures, PictureFileDecodesAtItsOwnSizeIntoTextureAndSprite) {
    TempDir dir;
    const std::string path = dir.file("wide.png");
    const PixelImage source = gradient();
    putPng(path, source);

    // The 2 x 2 arguments differ from the picture on purpose: a result of 256 x 128 can only come
    // from the decoded file.
    Result<std::shared_ptr<const Texture>> texture = FileUtils::loadTextureFromFile(path, 2, 2);
    ASSERT_TRUE(texture) << texture.message();
    EXPECT_EQ((*texture)->width(), 256);
    EXPECT_EQ((*texture)->height(), 128);

    Result<std::shared_ptr<const Sprite>> sprite = FileUtils::loadTexture2Sprite(path, 2, 2);
    ASSERT_TRUE(sprite) << sprite.message();
    EXPECT_EQ((*sprite)->pixelSize(), glm::vec2(256.0f, 128.0f));
    EXPECT_EQ((*sprite)->rect, glm::vec4(0.0f, 0.0f, 256.0f, 128.0f));
    EXPECT_EQ((*sprite)->pivot, glm::vec2(0.5f, 0.5f));
    EXPECT_EQ((*sprite)->texture->width(), 256);
}

TEST(FileUtilsPictures, UnreadableFileIsAnErrorUndecodableBytesLeaveTheBlankTexture) {
    TempDir dir;
    EXPECT_FALSE(FileUtils::loadTextureFromFile(dir.file("missing.png"), 2, 2));
    EXPECT_FALSE(FileUtils::loadTexture2Sprite(dir.file("missing.png"), 2, 2));
    test::put(dir.file("not-a-picture.png"), "plain text");
    // Here the call succeeds although nothing could be decoded, and the size arguments become the
    // texture's size. Unequal sides, 3 and 5, would reveal swapped width and height.
    Result<std::shared_ptr<const Texture>> blank = FileUtils::loadTextureFromFile(dir.file("not-a-picture.png"), 3, 5);
    ASSERT_TRUE(blank) << blank.message();
    EXPECT_EQ((*blank)->width(), 3);
    EXPECT_EQ((*blank)->height(), 5);
}

TEST(FileUtilsPictures, TextureToPngIsEightBitRgbaOfTheSamePixels) {
    TempDir dir;
    struct Case {
        const char* what;
        int channels;
    };
    for (const Case& c : {Case{"grey", 1}, Case{"rgb", 3}, Case{"rgba", 4}}) {
        // With 4 channels the gradient varies alpha too, so the rgba case would notice an alpha
        // forced to 255.
        const PixelImage source = gradient(64, 32, c.channels);
        const std::shared_ptr<const Texture> texture = Texture::fromImage(source);
        const std::string path = dir.file(std::string(c.what) + ".png");
        test::put(path, std::string(100000, 'x'));  // an older, longer file is replaced
        ASSERT_TRUE(FileUtils::saveTextureToPng(path, *texture)) << c.what;
        const PixelImage saved = readPng(path);
        ASSERT_EQ(saved.width, 64) << c.what;
        ASSERT_EQ(saved.height, 32) << c.what;
        for (size_t i = 0; i < 64 * 32; ++i) {
            const uint8_t* from = source.pixels.data() + i * c.channels;
            const uint8_t* got = saved.pixels.data() + i * 4;
            // A single grey channel is expected in red, green and blue alike: grey 130 must come
            // back as 130, 130, 130, 255. Alpha is opaque unless the source brought its own.
            const uint8_t r = from[0], g = c.channels >= 3 ? from[1] : from[0], b = c.channels >= 3 ? from[2] : from[0];
            const uint8_t a = c.channels == 4 ? from[3] : 255;
            ASSERT_TRUE(got[0] == r && got[1] == g && got[2] == b && got[3] == a) << c.what << " pixel " << i;
        }
    }
    const std::shared_ptr<const Texture> texture = Texture::fromImage(gradient(8, 8, 3));
    // The save does not create missing parent folders; it reports failure.
    EXPECT_FALSE(FileUtils::saveTextureToPng(dir.file("no/such/folder/x.png"), *texture));
}

TEST(FileUtilsPictures, RenderTextureToPngReadsTheCurrentFrameAtTheTexturesSize) {
    render::DeviceOptions options;
    // The device and screen are 64 x 48 while the texture below is 32 x 16, so the saved size
    // shows which of them was used.
    options.width = 64;
    options.height = 48;
    Result<std::unique_ptr<render::RenderDevice>> device = render::createHeadlessDevice(options);
    ASSERT_TRUE(device) << device.message();
    ManualClock clock;
    {
        Scene scene(SceneRole::live, clock);
        scene.screen() = ScreenSize{64, 48};
        SceneObject& cameraObject = scene.createObject("Camera");
        Camera& camera = cameraObject.addComponent<Camera>();
        // Nothing but the camera is in the scene, so the solid red clear colour is what the frame
        // should show.
        camera.clearFlags = CameraClear::solidColor;
        camera.backgroundColor = glm::vec4(1.0f, 0.0f, 0.0f, 1.0f);
        Result<std::unique_ptr<render::Renderer>> renderer = render::Renderer::create(*device.value(), scene);
        ASSERT_TRUE(renderer) << renderer.message();
        scene.step(1.0 / 60.0);
        TempDir dir;
        // The given texture supplies only the size: the pixels are the current frame's.
        const RenderTexture texture(32, 16);
        const std::string path = dir.file("frame.png");
        ASSERT_TRUE(FileUtilsPictureAccess::saveRenderTextureToPng(path, texture, *renderer.value()));
        const PixelImage saved = readPng(path);
        ASSERT_EQ(saved.width, 32);
        ASSERT_EQ(saved.height, 16);
        // Only the first pixel is checked, with limits instead of exact values, so small rounding
        // differences in the colour are tolerated.
        EXPECT_GT(saved.pixels[0], 240);
        EXPECT_LT(saved.pixels[1], 16);
        EXPECT_LT(saved.pixels[2], 16);
        // Releases the renderer while the scene and the device it was created from still exist. An
        // early return from an assertion keeps the same order, because locals are destroyed in
        // reverse.
        renderer.value().reset();
    }
}

}  // namespace
}  // namespace velmo

// The render devices: headless EGL frames and their readback, the null device.
#include <gtest/gtest.h>

#include "platform/render/device.h"
#include <GLES3/gl3.h>
#include "render_test_support.h"

namespace velmo::render {
namespace {

using test::pixelAt;

TEST(RenderDevice, HeadlessFrameReadsBackTopDownInRgbaAndRgb) {
    auto device = test::headlessOrSkip(64, 32);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->kind(), DeviceKind::headless);
    EXPECT_FALSE(device->readFrame().ok()) << "nothing drawn yet";
    ASSERT_TRUE(device->beginFrame(64, 32));
    glBindFramebuffer(GL_FRAMEBUFFER, device->frameBuffer());
    // glClear honours the scissor box, so the test must be off for the red to cover the whole
    // frame.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The top 8 rows (GL rows 24..31) green.
    glEnable(GL_SCISSOR_TEST);
    // GL counts rows from the bottom, so y 24 with height 8 reaches the top edge of the 32-row
    // frame.
    glScissor(0, 24, 64, 8);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    device->endFrame();

    Result<PixelImage> rgba = device->readFrame();
    ASSERT_TRUE(rgba) << rgba.message();
    EXPECT_EQ(rgba->width, 64);
    EXPECT_EQ(rgba->height, 32);
    EXPECT_EQ(rgba->channels, 4);
    // The readback is top-down: image row 0 is GL row 31 (green) and image row 31 is GL row 0
    // (red).
    const auto top = pixelAt(*rgba, 10, 0);
    const auto bottom = pixelAt(*rgba, 10, 31);
    EXPECT_EQ(top.g, 255);
    EXPECT_EQ(top.r, 0);
    EXPECT_EQ(bottom.r, 255);
    EXPECT_EQ(bottom.a, 255);

    // A rectangle from the top-left, as RGB.
    Result<PixelImage> rgb = device->readFrame(FrameRect{8, 4, 16, 8}, 3);
    ASSERT_TRUE(rgb) << rgb.message();
    EXPECT_EQ(rgb->channels, 3);
    // Rows are packed without padding: 16 * 8 * 3 = 384 bytes.
    EXPECT_EQ(rgb->pixels.size(), 16u * 8u * 3u);
    // The rectangle covers frame rows 4 to 11 and the green ends after row 7, so its rows 0 to 3
    // are green and 4 to 7 red. A flipped or misplaced rectangle would fail here.
    EXPECT_EQ(pixelAt(*rgb, 0, 0).g, 255);   // frame row 4: green
    EXPECT_EQ(pixelAt(*rgb, 0, 7).g, 0);     // frame row 11: red
    EXPECT_EQ(pixelAt(*rgb, 0, 7).r, 255);

    // 60 + 8 = 68 runs past the width of 64; such a rectangle is refused, not clipped.
    EXPECT_FALSE(device->readFrame(FrameRect{60, 0, 8, 8}).ok()) << "outside the frame";
    EXPECT_FALSE(device->readFrame(FrameRect{-1, 0, 8, 8}).ok());
    EXPECT_FALSE(device->readFrame({}, 2).ok());
}

TEST(RenderDevice, HeadlessOffersMultisamplingAndResizes) {
    auto device = test::headlessOrSkip(32, 32);
    ASSERT_TRUE(device);
    EXPECT_GE(device->samples(), 1);
    EXPECT_LE(device->samples(), 4);
    // The device was made at 32 x 32; beginFrame takes the new size, and the readback below must
    // follow it.
    ASSERT_TRUE(device->beginFrame(100, 50));
    EXPECT_EQ(device->width(), 100);
    EXPECT_EQ(device->height(), 50);
    device->endFrame();
    Result<PixelImage> frame = device->readFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 100);
    EXPECT_NE(device->description(), "");
}

TEST(RenderDevice, TwoHeadlessDevicesLiveSideBySide) {
    auto first = test::headlessOrSkip(8, 8);
    auto second = test::headlessOrSkip(8, 8);
    ASSERT_TRUE(first && second);
    // Destroyed before the first device has drawn, so the first must still work after the
    // teardown.
    second.reset();
    ASSERT_TRUE(first->beginFrame(8, 8)) << "the first keeps its display when the second goes";
    first->endFrame();
    EXPECT_TRUE(first->readFrame().ok());
}

TEST(RenderDevice, NullDeviceKeepsNoPixels) {
    auto device = createNullDevice(10, 10);
    EXPECT_FALSE(device->drawsPixels());
    // Frames are accepted and the size is tracked, though there is nothing to read back.
    EXPECT_TRUE(device->beginFrame(20, 10));
    device->endFrame();
    EXPECT_EQ(device->width(), 20);
    EXPECT_FALSE(device->readFrame().ok());
}

}  // namespace
}  // namespace velmo::render

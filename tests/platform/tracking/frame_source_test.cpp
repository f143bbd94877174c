// Frame sources: the host's pushed frames (the JNI entry point's path, called without JNI),
// a folder of pictures, and the synthetic source's ground truth.
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "platform/tracking/camera_image.h"
#include "platform/tracking/frame_source.h"
#include "platform/tracking/synthetic_source.h"
#include "support/test_support.h"
#include "tracking_fixtures.h"

namespace velmo::test {
namespace {

using namespace velmo::tracking;

// The host source is class-level: every test that sets it clears it again.
struct HostSource {
    HostSource() : source(std::make_shared<PushedFrameSource>()) { PushedFrameSource::setHostSource(source); }
    ~HostSource() { PushedFrameSource::setHostSource(nullptr); }
    std::shared_ptr<PushedFrameSource> source;
};

// A pushed frame's grey is ready at once (NV21: its luma plane itself); its colour is made
// only when asked for, by the frame or by the camera image the AR view draws.
TEST(PushedFrames, GreyAtOnceColourOnDemand) {
    HostSource host;
    // RGBA: pure red, opaque.
    std::vector<uint8_t> rgba(8 * 6 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 255;
        rgba[i + 3] = 255;
    }
    ASSERT_TRUE(pushHostFrame(rgba, 8, 6, PixelFormat::rgba, 1.5).ok());
    std::optional<Frame> frame = host.source->next();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->colour.empty());
    EXPECT_NEAR(frame->grey.at<uint8_t>(2, 3), 76, 1);  // the luma of pure red
    EXPECT_EQ(frame->bgr().at<cv::Vec3b>(2, 3), cv::Vec3b(0, 0, 255));
    EXPECT_DOUBLE_EQ(frame->time, 1.5);
    EXPECT_FALSE(host.source->next());  // taken once

    // NV21: luma 100 and a strongly red chroma (V high, U low).
    std::vector<uint8_t> nv21(8 * 6 * 3 / 2);
    std::fill(nv21.begin(), nv21.begin() + 8 * 6, 100);
    for (size_t i = 8 * 6; i < nv21.size(); i += 2) {
        nv21[i] = 220;     // V
        nv21[i + 1] = 60;  // U
    }
    ASSERT_TRUE(pushHostFrame(nv21, 8, 6, PixelFormat::nv21, 2.0).ok());
    nv21.assign(nv21.size(), 0);  // the caller's buffer is free again
    frame = host.source->next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->grey.size(), cv::Size(8, 6));
    EXPECT_EQ(frame->grey.at<uint8_t>(3, 4), 100);  // the luma byte itself
    EXPECT_EQ(frame->grey.data, frame->raw.data);  // no copy either
    const cv::Vec3b bgr = frame->bgr().at<cv::Vec3b>(3, 4);
    EXPECT_GT(bgr[2], bgr[1] + 60);  // red over green
    EXPECT_GT(bgr[2], bgr[0] + 60);  // and over blue
    EXPECT_EQ(host.source->pushedCount(), 2u);

    CameraImage image;
    image.publish(*frame);
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    EXPECT_EQ(image.read(pixels, width, height), 1u);
    ASSERT_EQ(pixels.size(), 8u * 6u * 4u);
    const size_t at = (3 * 8 + 4) * 4;
    EXPECT_EQ(pixels[at], bgr[2]);
    EXPECT_EQ(pixels[at + 1], bgr[1]);
    EXPECT_EQ(pixels[at + 2], bgr[0]);
    EXPECT_EQ(pixels[at + 3], 255);
}

TEST(PushedFrames, BadBuffersAreRefusedAndNothingIsKept) {
    HostSource host;
    const std::vector<uint8_t> small(10);
    struct Case {
        int width, height;
        PixelFormat format;
    };
    const Case cases[] = {{8, 6, PixelFormat::rgba}, {8, 6, PixelFormat::nv21}, {0, 6, PixelFormat::rgba},
                          {-4, 6, PixelFormat::rgba}, {100000, 1, PixelFormat::rgba}, {3, 1, PixelFormat::nv21}};
    for (const Case& c : cases) EXPECT_FALSE(pushHostFrame(small, c.width, c.height, c.format, 0).ok()) << c.width << "x" << c.height;
    EXPECT_FALSE(host.source->next());
}

TEST(PushedFrames, WithoutAListenerAPushFailsAndTheNewestFrameWins) {
    ASSERT_EQ(PushedFrameSource::hostSource(), nullptr);
    const std::vector<uint8_t> rgba(4 * 4 * 4, 7);
    EXPECT_FALSE(pushHostFrame(rgba, 4, 4, PixelFormat::rgba, 0).ok());

    HostSource host;
    // Pushed from another thread, as the camera does; only the last one is kept.
    std::thread camera([&] {
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(pushHostFrame(rgba, 4, 4, PixelFormat::rgba, i).ok());
    });
    camera.join();
    std::optional<Frame> frame = host.source->next();
    ASSERT_TRUE(frame);
    EXPECT_DOUBLE_EQ(frame->time, 4.0);
    EXPECT_EQ(frame->index, 4u);
}

TEST(PictureFolder, GivesThePicturesInNameOrderAndSkipsBrokenOnes) {
    TempDir dir;
    cv::imwrite(dir.file("b.png"), cv::Mat(40, 50, CV_8UC3, cv::Scalar(1, 2, 3)));
    cv::imwrite(dir.file("a.jpg"), cv::Mat(30, 20, CV_8UC3, cv::Scalar(200, 200, 200)));
    put(dir.file("c.png"), "not a picture");
    put(dir.file("notes.txt"), "ignored");
    Result<std::unique_ptr<PictureFolderSource>> source = PictureFolderSource::open(dir.path().string(), 10.0);
    ASSERT_TRUE(source.ok()) << source.message();
    EXPECT_EQ((*source)->files().size(), 3u);
    std::optional<Frame> first = (*source)->next();
    std::optional<Frame> second = (*source)->next();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->colour.size(), cv::Size(20, 30));
    EXPECT_EQ(second->colour.size(), cv::Size(50, 40));
    EXPECT_DOUBLE_EQ(second->time, 0.1);
    EXPECT_FALSE((*source)->next());
    EXPECT_TRUE((*source)->finished());
    EXPECT_FALSE(PictureFolderSource::open(dir.file("missing")).ok());
}

TEST(VideoFrames, AVideoFileGivesItsFramesThenEnds) {
    TempDir dir;
    const std::string path = dir.file("clip.avi");
    {
        // OpenCV's own MJPEG writer: no codec library needed.
        cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, cv::Size(64, 48));
        ASSERT_TRUE(writer.isOpened());
        for (int i = 0; i < 5; ++i) writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(40 * i, 40 * i, 40 * i)));
    }
    Result<std::unique_ptr<VideoFrameSource>> source = VideoFrameSource::openFile(path);
    ASSERT_TRUE(source.ok()) << source.message();
    int frames = 0;
    while (std::optional<Frame> frame = (*source)->next()) {
        EXPECT_EQ(frame->grey.size(), cv::Size(64, 48));
        EXPECT_NEAR(frame->grey.at<uint8_t>(20, 30), 40 * frames, 6);
        EXPECT_NEAR(frame->time, frames / 10.0, 1e-9);
        ++frames;
    }
    EXPECT_EQ(frames, 5);
    EXPECT_TRUE((*source)->finished());
    EXPECT_FALSE(VideoFrameSource::openFile(dir.file("missing.avi")).ok());
}

TEST(SyntheticFrames, TheTruthPutsTheTargetWhereTheViewSays) {
    SyntheticView v;
    v.centre = {300, 200};
    v.width = 240;
    v.rotation = 90;
    const cv::Matx33d h = syntheticHomography(cv::Size(400, 300), v);
    const cv::Point2f centre = *mapPoint(h, {200, 150});
    EXPECT_NEAR(centre.x, 300, 1e-3);
    EXPECT_NEAR(centre.y, 200, 1e-3);
    // Turned a quarter: the target's top edge (240 px long) now runs down the frame.
    const auto c = corners(h, cv::Size(400, 300));
    EXPECT_NEAR(c[1].x - c[0].x, 0, 1e-3);
    EXPECT_NEAR(c[1].y - c[0].y, 240, 1e-3);
    // A tilt is perspective: the near edge is longer than the far one (here the top).
    v.rotation = 0;
    v.tiltX = 50;
    const auto t = corners(syntheticHomography(cv::Size(400, 300), v), cv::Size(400, 300));
    EXPECT_GT(std::abs(t[1].x - t[0].x), std::abs(t[2].x - t[3].x) + 20);

    // The rendered frame shows the target's pixels at the truth's place.
    const cv::Mat target(300, 400, CV_8UC3, cv::Scalar(250, 250, 250));
    cv::RNG rng(1);
    SyntheticScene scene;
    scene.views.push_back(SyntheticView{});
    const SyntheticFrame frame = renderSynthetic({target}, cv::Mat(), cv::Size(640, 480), scene, rng);
    EXPECT_EQ(frame.colour.at<cv::Vec3b>(240, 320), cv::Vec3b(250, 250, 250));
    EXPECT_NE(frame.colour.at<cv::Vec3b>(10, 10), cv::Vec3b(250, 250, 250));
}

}  // namespace
}  // namespace velmo::test

// The README's AR tour, samples/preview/ar-tour.txt, run by velmo-preview as a real process
// with its synthetic camera: the host hears the whole AR flow, the photo is the middle three
// quarters of the frame with the target picture in it upright and not mirrored and the fox
// standing on it, and the front model view shows the fox after the picture has gone.
// The picture is found in the photo by plain OpenCV (ORB, RANSAC), not by the module's tracker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "support/process.h"
#include "support/test_support.h"

namespace velmo {
namespace {

#if defined(VELMO_PREVIEW_PATH) && defined(VELMO_SAMPLE_AR_DAT)

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// The fox's orange fur.
bool fox(const cv::Vec3b& bgr) { return bgr[2] > 150 && bgr[2] > bgr[1] + 40 && bgr[1] > bgr[0] + 20; }

TEST(PreviewARTour, RecognisesThePicturePhotographsTheFoxOnItAndKeepsItInTheFrontView) {
    test::TempDir dir;
    const std::string source = VELMO_SOURCE_DIR;
    std::string script = test::slurp(source + "/samples/preview/ar-tour.txt");
    ASSERT_FALSE(script.empty());
    script = replaced(script, "build/samples/ARSample.dat", VELMO_SAMPLE_AR_DAT);
    script = replaced(script, "samples/AR/", source + "/samples/AR/");
    script = replaced(script, "ar-photo.jpg", dir.file("ar-photo.jpg"));
    script = replaced(script, "ar-on-picture.png", dir.file("ar-on-picture.png"));
    test::put(dir.file("tour.txt"), script);
    const std::string out = dir.file("out.txt"), front = dir.file("front.png");
    ASSERT_EQ(test::runCommand(std::string(VELMO_PREVIEW_PATH) + " --size 960x540 --data " + dir.file("data") + " --camera synthetic:" + source +
                               "/samples/AR/pictures/beach.jpg --script " + dir.file("tour.txt") + " --screenshot " + front +
                               " > " + out + " 2> " + dir.file("err.txt")),
              0)
        << test::slurp(dir.file("err.txt"));
    EXPECT_EQ(test::slurp(out), "MSG_INIT_Complete\nMSG_Version_3.0.6\nMSG_Load_AR_Complete\nMSG_AR_Reg_fox_beach\n"
                                "MSG_Save_Photo_Complete\nMSG_AR_Lost\n");

    const cv::Mat photo = cv::imread(dir.file("ar-photo.jpg"), cv::IMREAD_COLOR);
    ASSERT_FALSE(photo.empty());
    EXPECT_EQ(photo.cols, 720);  // three quarters of the 960x540 view
    EXPECT_EQ(photo.rows, 540);

    // Where the picture is in the photo.
    const cv::Mat picture = cv::imread(source + "/samples/AR/pictures/beach.jpg", cv::IMREAD_GRAYSCALE);
    cv::Mat grey;
    cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
    cv::Ptr<cv::ORB> orb = cv::ORB::create(3000);
    std::vector<cv::KeyPoint> kp1, kp2;
    cv::Mat d1, d2;
    orb->detectAndCompute(picture, cv::noArray(), kp1, d1);
    orb->detectAndCompute(grey, cv::noArray(), kp2, d2);
    std::vector<std::vector<cv::DMatch>> knn;
    cv::BFMatcher(cv::NORM_HAMMING).knnMatch(d1, d2, knn, 2);
    std::vector<cv::Point2f> from, to;
    for (const auto& m : knn) {
        if (m.size() == 2 && m[0].distance < 0.75f * m[1].distance) {
            from.push_back(kp1[static_cast<size_t>(m[0].queryIdx)].pt);
            to.push_back(kp2[static_cast<size_t>(m[0].trainIdx)].pt);
        }
    }
    ASSERT_GE(from.size(), 20u) << "the picture is in the photo";
    cv::Mat inliers;
    const cv::Mat h = cv::findHomography(from, to, cv::RANSAC, 4.0, inliers);
    ASSERT_FALSE(h.empty());
    EXPECT_GE(cv::countNonZero(inliers), 20);
    const float w = static_cast<float>(picture.cols), ht = static_cast<float>(picture.rows);
    std::vector<cv::Point2f> corners{{0, 0}, {w, 0}, {w, ht}, {0, ht}}, seen;
    cv::perspectiveTransform(corners, seen, h);
    // Upright: the picture's top edge above its bottom edge; not mirrored: its corners keep
    // their turning direction (top-left, top-right, bottom-right clockwise on screen).
    EXPECT_LT(seen[0].y, seen[3].y);
    EXPECT_LT(seen[1].y, seen[2].y);
    EXPECT_LT(seen[0].x, seen[1].x);
    const cv::Point2f a = seen[1] - seen[0], b = seen[2] - seen[1];
    EXPECT_GT(a.x * b.y - a.y * b.x, 0.0f);

    // The fox stands on the picture: its fur inside the picture's columns.
    const cv::Rect onPicture = cv::boundingRect(seen) & cv::Rect(0, 0, photo.cols, photo.rows);
    int fur = 0;
    for (int y = 0; y < photo.rows; ++y) {
        for (int x = onPicture.x; x < onPicture.x + onPicture.width; ++x) fur += fox(photo.at<cv::Vec3b>(y, x)) ? 1 : 0;
    }
    EXPECT_GT(fur, 1000);

    // After the picture left, the fox in the front model view, in the middle of the screen.
    const cv::Mat frontView = cv::imread(front, cv::IMREAD_COLOR);
    ASSERT_FALSE(frontView.empty());
    int middleFur = 0;
    for (int y = frontView.rows / 4; y < frontView.rows * 3 / 4; ++y) {
        for (int x = frontView.cols / 4; x < frontView.cols * 3 / 4; ++x) middleFur += fox(frontView.at<cv::Vec3b>(y, x)) ? 1 : 0;
    }
    EXPECT_GT(middleFur, 1000);
}

#endif

}  // namespace
}  // namespace velmo

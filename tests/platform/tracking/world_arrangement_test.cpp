// World arrangement and pose smoothing: the camera placement from a known pose (where it
// stands, where it looks, what it sees in a rendered frame), and the One-Euro filter's
// trade between jitter and lag.
#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "platform/assets/model_components.h"
#include "platform/render/components.h"
#include "platform/render/device.h"
#include "platform/render/renderer.h"
#include "platform/scene.h"
#include "platform/tracking/one_euro.h"
#include "platform/tracking/world_arrangement.h"
#include "tracking_fixtures.h"

namespace velmo::test {
namespace {

using namespace velmo::tracking;

void expectNear(glm::vec3 a, glm::vec3 b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

cv::Matx33d rotationXY(double degreesX, double degreesY) {
    const double x = degreesX * CV_PI / 180.0, y = degreesY * CV_PI / 180.0;
    const cv::Matx33d rx(1, 0, 0, 0, std::cos(x), -std::sin(x), 0, std::sin(x), std::cos(x));
    const cv::Matx33d ry(std::cos(y), 0, std::sin(y), 0, 1, 0, -std::sin(y), 0, std::cos(y));
    return ry * rx;
}

TEST(WorldArrangement, ACameraFacingThePictureStandsInFrontOfItLookingAlongPlusZ) {
    // The picture 0.8 m straight ahead, upright in the image.
    Pose pose;
    pose.translation = {0, 0, 0.8};
    const Placement camera = cameraFromPose(pose);
    expectNear(camera.position, {0, 0, -0.8f});
    expectNear(camera.rotation * glm::vec3(0, 0, 1), {0, 0, 1});  // looks at the picture
    expectNear(camera.rotation * glm::vec3(0, 1, 0), {0, 1, 0});  // the picture's top is up
    expectNear(camera.rotation * glm::vec3(1, 0, 0), {1, 0, 0});  // and its right is right
    // The target of that pose is back at the origin, unturned.
    const Placement target = targetInWorld(camera, pose);
    expectNear(target.position, {0, 0, 0});
    expectNear(target.rotation * glm::vec3(0, 1, 0), {0, 1, 0});
    expectNear(target.rotation * glm::vec3(0, 0, 1), {0, 0, 1});
}

TEST(WorldArrangement, WhereverTheCameraStandsItLooksAtAPictureCentredInItsView) {
    struct Case {
        double tiltX, tiltY;
    };
    for (const Case c : {Case{30, 0}, Case{0, -40}, Case{-25, 35}, Case{50, 10}}) {
        SCOPED_TRACE(testing::Message() << "tilt " << c.tiltX << ", " << c.tiltY);
        Pose pose;
        pose.rotation = rotationXY(c.tiltX, c.tiltY);
        pose.translation = {0, 0, 0.5};
        const Placement camera = cameraFromPose(pose);
        EXPECT_NEAR(glm::length(camera.position), 0.5f, 1e-5f);
        EXPECT_LT(camera.position.z, 0.0f);  // on the picture's side
        const glm::vec3 forward = camera.rotation * glm::vec3(0, 0, 1);
        expectNear(glm::normalize(-camera.position), forward, 1e-5f);
        // The camera's up stays on the picture's top side.
        EXPECT_GT((camera.rotation * glm::vec3(0, 1, 0)).y, 0.3f);
        expectNear(targetInWorld(camera, pose).position, {0, 0, 0});
    }
}

// --- seen in a rendered frame ------------------------------------------------------------

constexpr int kWidth = 640, kHeight = 480;
constexpr double kFocal = 600.0;

// An unlit, double-sided quad of the picture, 1 x 1 in its object's x-y plane, facing -z,
// the picture's top-left at (-0.5, 0.5).
std::shared_ptr<const GltfModel> pictureQuad(const cv::Mat& bgr) {
    auto model = std::make_shared<GltfModel>();
    model->source = "picture quad";
    MeshPrimitive quad;
    quad.positions = {{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}};
    quad.normals.assign(4, glm::vec3(0.0f, 0.0f, -1.0f));
    quad.texcoords0 = {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}};
    quad.indices = {0, 2, 1, 0, 3, 2};
    quad.material = 0;
    Mesh mesh;
    mesh.primitives.push_back(std::move(quad));
    model->meshes.push_back(std::move(mesh));
    Material material;
    material.unlit = true;
    material.doubleSided = true;
    material.baseColor.picture = 0;
    model->materials.push_back(material);
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    PixelImage image;
    image.width = rgb.cols;
    image.height = rgb.rows;
    image.channels = 3;
    image.pixels.assign(rgb.data, rgb.data + rgb.total() * 3);
    Result<std::vector<uint8_t>> png = encodePng(image);
    EXPECT_TRUE(png);
    GltfPicture picture;
    picture.mimeType = "image/png";
    picture.picture.name = "picture.png";
    picture.picture.info = inspectPicture(*png).value();
    picture.picture.encoded = SharedBytes(std::move(png.value()));
    model->pictures.push_back(std::move(picture));
    return model;
}

// The frame a camera with this pose sees of the picture, drawn by OpenCV: the picture's
// pixels through K [r1 r2 t] onto a black frame, and where it lands.
void expectedView(const cv::Mat& picture, const Pose& pose, float physicalWidth, cv::Mat& frame, cv::Mat& mask) {
    const double metres = physicalWidth / picture.cols;
    const cv::Matx33d toObject(metres, 0, -0.5 * picture.cols * metres, 0, metres, -0.5 * picture.rows * metres, 0, 0, 1);
    const cv::Matx33d& r = pose.rotation;
    const cv::Matx33d rt(r(0, 0), r(0, 1), pose.translation[0], r(1, 0), r(1, 1), pose.translation[1], r(2, 0), r(2, 1),
                         pose.translation[2]);
    const cv::Matx33d k(kFocal, 0, kWidth / 2.0, 0, kFocal, kHeight / 2.0, 0, 0, 1);
    // Pixel centres: picture pixel (i, j) covers [i, i + 1); OpenCV maps pixel centres.
    const cv::Matx33d centres(1, 0, 0.5, 0, 1, 0.5, 0, 0, 1), back(1, 0, -0.5, 0, 1, -0.5, 0, 0, 1);
    const cv::Matx33d h = back * k * rt * toObject * centres;
    cv::warpPerspective(picture, frame, cv::Mat(h), cv::Size(kWidth, kHeight), cv::INTER_AREA, cv::BORDER_CONSTANT);
    cv::warpPerspective(cv::Mat(picture.size(), CV_8U, cv::Scalar(255)), mask, cv::Mat(h), cv::Size(kWidth, kHeight),
                        cv::INTER_NEAREST, cv::BORDER_CONSTANT);
    cv::erode(mask, mask, cv::Mat(), cv::Point(-1, -1), 3);
}

double meanDifference(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
    cv::Mat blurredA, blurredB, diff;
    cv::GaussianBlur(a, blurredA, cv::Size(5, 5), 1.5);
    cv::GaussianBlur(b, blurredB, cv::Size(5, 5), 1.5);
    cv::absdiff(blurredA, blurredB, diff);
    const cv::Scalar mean = cv::mean(diff, mask);
    return (mean[0] + mean[1] + mean[2]) / 3.0;
}

TEST(WorldArrangement, TheCameraPlacedFromAPoseSeesThePictureUprightAndNotMirrored) {
    Result<std::unique_ptr<render::RenderDevice>> device = render::createHeadlessDevice({kWidth, kHeight, 4, "test"});
    if (!device) GTEST_SKIP() << "no headless EGL: " << device.message();
    const cv::Mat picture = targetPicture("pictures/beach.jpg", true);
    ASSERT_FALSE(picture.empty());
    const float physicalWidth = 1.0f;

    Scene scene;
    scene.screen().width = kWidth;
    scene.screen().height = kHeight;
    SceneObject& target = scene.createObject("Target");
    target.setLocalScale({physicalWidth, physicalWidth * picture.rows / picture.cols, 1.0f});
    auto& filter = target.addComponent<MeshFilter>();
    filter.model = pictureQuad(picture);
    filter.mesh = std::shared_ptr<const Mesh>(filter.model, &filter.model->meshes[0]);
    SceneObject& cameraObject = scene.createObject("ARCamera");
    Camera& camera = cameraObject.addComponent<Camera>();
    camera.clearFlags = CameraClear::solidColor;
    camera.backgroundColor = {0, 0, 0, 1};
    camera.fieldOfView = static_cast<float>(2.0 * std::atan(0.5 * kHeight / kFocal) * 180.0 / CV_PI);
    camera.nearClipPlane = 0.05f;
    Result<std::unique_ptr<render::Renderer>> renderer = render::Renderer::create(**device, scene);
    ASSERT_TRUE(renderer) << renderer.message();

    struct Case {
        const char* name;
        double tiltX, tiltY, rollDegrees;
        cv::Vec3d translation;
    };
    const Case cases[] = {
        {"straight on", 0, 0, 0, {0, 0, 1.6}},
        {"from below, turned", 35, 0, 20, {0.1, -0.05, 1.5}},
        {"from the right, off centre", 0, -40, -10, {-0.25, 0.1, 1.7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pose pose;
        const double roll = c.rollDegrees * CV_PI / 180.0;
        const cv::Matx33d rz(std::cos(roll), -std::sin(roll), 0, std::sin(roll), std::cos(roll), 0, 0, 0, 1);
        pose.rotation = rotationXY(c.tiltX, c.tiltY) * rz;
        pose.translation = c.translation;
        const Placement placed = cameraFromPose(pose);
        cameraObject.setPosition(placed.position);
        cameraObject.setRotation(placed.rotation);
        // forward() points at the target's centre as the pose has it.
        const glm::vec3 toTarget = glm::normalize(-cameraObject.position());
        const double offAxis = std::atan2(std::hypot(c.translation[0], c.translation[1]), c.translation[2]);
        EXPECT_NEAR(std::acos(std::min(1.0f, glm::dot(cameraObject.forward(), toTarget))), offAxis, 1e-4);

        scene.step(1.0 / 60.0);
        Result<PixelImage> frame = (*renderer)->readFrame({}, 3);
        ASSERT_TRUE(frame) << frame.message();
        cv::Mat rendered(kHeight, kWidth, CV_8UC3, frame->pixels.data()), bgr;
        cv::cvtColor(rendered, bgr, cv::COLOR_RGB2BGR);

        cv::Mat expected, mask;
        expectedView(picture, pose, physicalWidth, expected, mask);
        ASSERT_GT(cv::countNonZero(mask), 20000);
        // Outside the picture the frame is the clear colour.
        cv::Mat outside;
        cv::dilate(mask, outside, cv::Mat(), cv::Point(-1, -1), 8);
        cv::bitwise_not(outside, outside);
        EXPECT_LT(cv::mean(bgr, outside)[1], 3.0);
        // Inside, the picture as OpenCV projects it; mirrored or upside down it is far off.
        const double same = meanDifference(bgr, expected, mask);
        EXPECT_LT(same, 12.0);
        for (int flip : {0, 1, -1}) {
            cv::Mat flipped, flippedView, flippedMask;
            cv::flip(picture, flipped, flip);
            expectedView(flipped, pose, physicalWidth, flippedView, flippedMask);
            EXPECT_GT(meanDifference(bgr, flippedView, mask), 2.5 * same) << "flip " << flip;
        }
    }
}

// --- pose smoothing --------------------------------------------------------------------

TEST(OneEuro, RemovesJitterAtRestAndFollowsMotion) {
    cv::RNG rng(5);
    OneEuroFilter filter(PoseSmoothing{}.position);
    // At rest: millimetre noise on a fixed value.
    double sumRaw = 0, sumFiltered = 0;
    for (int i = 0; i < 300; ++i) {
        const double raw = 0.5 + rng.gaussian(0.001);
        const double filtered = filter.filter(raw, i / 30.0);
        if (i >= 30) {
            sumRaw += (raw - 0.5) * (raw - 0.5);
            sumFiltered += (filtered - 0.5) * (filtered - 0.5);
        }
    }
    EXPECT_LT(std::sqrt(sumFiltered), 0.5 * std::sqrt(sumRaw));
    // Moving at 0.3 m/s: the filtered value trails by less than two frames of motion.
    filter.reset();
    double lag = 0;
    for (int i = 0; i < 90; ++i) {
        const double t = i / 30.0, value = 0.3 * t;
        lag = value - filter.filter(value, t);
    }
    EXPECT_LT(lag, 2 * 0.3 / 30.0);
    // Turned off, values pass through.
    OneEuroFilter off(PoseSmoothing::off().position);
    EXPECT_EQ(off.filter(3.25, 0.0), 3.25);
    EXPECT_EQ(off.filter(7.5, 0.1), 7.5);
}

TEST(OneEuro, PoseSmootherKeepsUnitQuaternionsAndIgnoresTheSignFlip) {
    PoseSmoother smoother;
    glm::vec3 p(0.f);
    glm::quat q = glm::angleAxis(0.3f, glm::vec3(0, 1, 0));
    smoother.smooth(p, q, 0.0);
    glm::quat flipped = -glm::angleAxis(0.3f, glm::vec3(0, 1, 0));  // the same rotation
    smoother.smooth(p, flipped, 1.0 / 30.0);
    EXPECT_NEAR(glm::length(flipped), 1.f, 1e-5f);
    EXPECT_NEAR(std::abs(glm::dot(flipped, q)), 1.f, 1e-5f);
}

}  // namespace
}  // namespace velmo::test

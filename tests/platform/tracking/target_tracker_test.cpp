// The tracking engine on synthetic sequences with ground truth: found, followed, lost and
// found again; several targets at once; no false found on unrelated pictures. Time is the
// frames' own time stamps (30 a second), stepped frame by frame.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "platform/tracking/target_tracker.h"
#include "tracking_fixtures.h"

namespace velmo::test {
namespace {

using namespace velmo::tracking;

constexpr double rate = 30.0;

// A target drifting and turning slowly in the middle of the frame.
SyntheticView wandering(int frame, cv::Point2f centre, float width) {
    const float t = static_cast<float>(frame) / static_cast<float>(rate);
    SyntheticView v;
    v.centre = centre + cv::Point2f(30.f * std::sin(0.8f * t), 20.f * std::cos(0.6f * t));
    v.width = width;
    v.rotation = 15.f * std::sin(0.5f * t);
    v.tiltX = 20.f * std::sin(0.4f * t);
    return v;
}

TEST(TargetTracker, FoundFollowedLostAfterTheGracePeriodAndFoundAgain) {
    const cv::Mat picture = targetPicture("pictures/beach.jpg", true);
    // Frames 0-59 in view, 60-99 gone (slid out of the frame to the right), back from 100.
    auto script = [](int frame) {
        SyntheticScene s;
        SyntheticView v = wandering(frame, {320, 240}, 300);
        if (frame >= 60 && frame < 100) v.centre.x = 640.f + 300.f + 10.f * static_cast<float>(frame - 60);
        s.views.push_back(v);
        s.conditions.noiseSigma = 2.0;
        return s;
    };
    SyntheticFrameSource source({picture}, targetPicture("backgrounds/left09.jpg", true), cv::Size(640, 480), script, 140, rate);
    TargetTracker tracker(inlineRecognition());
    const TargetId id = tracker.addTarget(std::make_shared<ImageTarget>(compiled("pictures/beach.jpg")));
    int firstFound = -1, lostAt = -1, foundAgain = -1;
    double worstTracked = 0;
    while (std::optional<Frame> frame = source.next()) {
        const int i = static_cast<int>(frame->index);
        tracker.process(frame->grey, frame->time);
        const TargetStatus& s = *tracker.status(id);
        if (s.found && firstFound < 0) firstFound = i;
        if (!s.found && firstFound >= 0 && lostAt < 0) lostAt = i;
        if (s.found && lostAt >= 0 && foundAgain < 0) foundAgain = i;
        if (i < 60 && s.seen) {
            worstTracked = std::max(worstTracked, meanCornerError(corners(s.homography, picture.size()), corners(source.truth()[0], picture.size())));
        }
    }
    std::printf("found at %d, worst corner error while tracked %.2f px, lost at %d, found again at %d\n", firstFound, worstTracked,
                lostAt, foundAgain);
    EXPECT_EQ(firstFound, 0);
    EXPECT_LT(worstTracked, 3.0);
    // The target leaves the frame around frame 60; lost once 0.5 s (15 frames) have passed
    // since it was last seen, and not before it left.
    EXPECT_GT(lostAt, 60);
    EXPECT_LE(lostAt, 60 + 15 + 2);
    EXPECT_GE(foundAgain, 100);
    EXPECT_LE(foundAgain, 103);
    EXPECT_EQ(tracker.status(id)->foundCount, 2u);
    EXPECT_EQ(tracker.status(id)->lostCount, 1u);
}

TEST(TargetTracker, AShortGapIsBridgedALongOneIsLostExactlyAfterTheGracePeriod) {
    const cv::Mat picture = targetPicture("graf/img1.jpg", true);
    // Hidden for 8 frames (0.27 s) from frame 20, then for good from frame 60.
    auto script = [](int frame) {
        SyntheticScene s;
        SyntheticView v = wandering(frame, {320, 240}, 320);
        v.visible = !(frame >= 20 && frame < 28) && frame < 60;
        s.views.push_back(v);
        return s;
    };
    SyntheticFrameSource source({picture}, targetPicture("backgrounds/duck.png", true), cv::Size(640, 480), script, 100, rate);
    TrackerSettings settings;
    settings.gracePeriod = 0.5;
    TargetTracker tracker(inlineRecognition(settings));
    const TargetId id = tracker.addTarget(std::make_shared<ImageTarget>(compiled("graf/img1.jpg")));
    std::vector<bool> found;
    double lastSeen = -1;
    while (std::optional<Frame> frame = source.next()) {
        tracker.process(frame->grey, frame->time);
        found.push_back(tracker.status(id)->found);
        if (tracker.status(id)->seen) lastSeen = frame->time;
        if (!found.back() && frame->index >= 60 && found[found.size() - 2]) {
            // Lost at the first frame more than the grace period after the last sighting.
            EXPECT_GT(frame->time - lastSeen, settings.gracePeriod);
            EXPECT_LE(frame->time - lastSeen - 1.0 / rate, settings.gracePeriod + 1e-9);
        }
    }
    for (int i = 0; i < 60; ++i) EXPECT_TRUE(found[static_cast<size_t>(i)]) << "frame " << i;
    EXPECT_FALSE(found.back());
    EXPECT_EQ(tracker.status(id)->foundCount, 1u);
    EXPECT_EQ(tracker.status(id)->lostCount, 1u);
}

// Flow alone cannot tell a target from its surroundings: as a picture slides out of a
// textured frame, its last points slip onto the background and keep agreeing there, or
// cling to the sliver of it still in view. A colourful picture that stops with a tenth of it
// in the frame, and a grey one that leaves it, each on a textured background; and both held
// still, never lost.
struct Placed {
    const char* name;
    const char* picture;
    const char* background;
    float leavesTo;  // where its centre stops, frame pixels from the left edge
};

class OnATexturedBackground : public ::testing::TestWithParam<Placed> {};

// The share of a target's quad that lies inside the frame.
double inView(const std::array<cv::Point2f, 4>& quad, cv::Size frame) {
    const std::vector<cv::Point2f> q(quad.begin(), quad.end());
    const std::vector<cv::Point2f> f{{0, 0}, {static_cast<float>(frame.width), 0},
                                     {static_cast<float>(frame.width), static_cast<float>(frame.height)}, {0, static_cast<float>(frame.height)}};
    std::vector<cv::Point2f> common;
    return cv::intersectConvexConvex(q, f, common) / cv::contourArea(q);
}

TEST_P(OnATexturedBackground, APictureThatLeavesTheFrameIsLostWithinTheGracePeriod) {
    const Placed c = GetParam();
    const cv::Mat picture = targetPicture(c.picture, true);
    // Seen across a table (its lower edge nearer), it turns from frame 10 to 40, then slides
    // to the left at 16 px a frame, out of the frame or until a sliver of it is left.
    auto script = [&c](int frame) {
        const float turn = std::clamp(static_cast<float>(frame - 10) / 30.f, 0.f, 1.f);
        SyntheticScene s;
        SyntheticView v;
        v.width = 340;
        v.focal = 520;
        v.tiltX = -55.f + 25.f * turn;
        v.tiltY = 30.f * turn;
        v.rotation = 15.f * turn;
        v.centre.x = std::max(c.leavesTo, 320.f - 16.f * static_cast<float>(std::max(0, frame - 40)));
        s.views.push_back(v);
        s.conditions.noiseSigma = 2.0;
        return s;
    };
    SyntheticFrameSource source({picture}, targetPicture(c.background, true), cv::Size(640, 480), script, 90, rate);
    TargetTracker tracker(inlineRecognition());
    const TargetId id = tracker.addTarget(std::make_shared<ImageTarget>(compiled(c.picture)));
    int halfOutAt = -1, leftAt = -1, lostAt = -1;
    double share = 1;
    while (std::optional<Frame> frame = source.next()) {
        const int i = static_cast<int>(frame->index);
        tracker.process(frame->grey, frame->time);
        const TargetStatus& s = *tracker.status(id);
        share = inView(corners(source.truth()[0], picture.size()), frame->grey.size());
        if (halfOutAt < 0 && share < 0.5) halfOutAt = i;
        if (leftAt < 0 && share < 0.15) leftAt = i;
        if (halfOutAt < 0) {
            EXPECT_TRUE(s.seen) << "frame " << i << ": followed while most of it is in view";
        }
        if (lostAt < 0 && !s.found && s.foundCount > 0) lostAt = i;
    }
    std::printf("%s on %s: half out at %d, under 15 %% in view from %d (%.0f %% at the end), lost at %d\n", c.picture, c.background,
                halfOutAt, leftAt, 100 * share, lostAt);
    ASSERT_GE(leftAt, 0);
    EXPECT_GE(lostAt, 0) << "never lost";
    EXPECT_LE(lostAt, leftAt + static_cast<int>(tracker.settings().gracePeriod * rate));
    EXPECT_EQ(tracker.status(id)->foundCount, 1u);
}

TEST_P(OnATexturedBackground, APictureHeldStillIsFollowedAndNeverLost) {
    const Placed c = GetParam();
    const cv::Mat picture = targetPicture(c.picture, true);
    auto script = [](int) {
        SyntheticScene s;
        SyntheticView v;
        v.width = 280;
        v.tiltX = -30;
        v.rotation = 10;
        s.views.push_back(v);
        s.conditions.noiseSigma = 4.0;
        return s;
    };
    SyntheticFrameSource source({picture}, targetPicture(c.background, true), cv::Size(640, 480), script, 60, rate);
    TargetTracker tracker(inlineRecognition());
    const TargetId id = tracker.addTarget(std::make_shared<ImageTarget>(compiled(c.picture)));
    int recognitions = 0;
    double worst = 0;
    while (std::optional<Frame> frame = source.next()) {
        tracker.process(frame->grey, frame->time);
        const TargetStatus& s = *tracker.status(id);
        EXPECT_TRUE(s.seen) << "frame " << frame->index;
        recognitions += tracker.recognisedLastFrame() ? 1 : 0;
        worst = std::max(worst, meanCornerError(corners(s.homography, picture.size()), corners(source.truth()[0], picture.size())));
    }
    EXPECT_EQ(recognitions, 1) << "followed from the first frame on, never looked for again";
    EXPECT_LT(worst, 2.0);
    EXPECT_EQ(tracker.status(id)->foundCount, 1u);
    EXPECT_EQ(tracker.status(id)->lostCount, 0u);
}

INSTANTIATE_TEST_SUITE_P(Pictures, OnATexturedBackground,
                         ::testing::Values(Placed{"Colour", "pictures/beach.jpg", "backgrounds/left09.jpg", -140.f},  // a sliver stays
                                           Placed{"Grey", "pictures/box.png", "backgrounds/left13.jpg", -400.f}),  // all gone
                         [](const ::testing::TestParamInfo<Placed>& row) { return std::string(row.param.name); });

class SeveralTargets : public ::testing::TestWithParam<int> {};

TEST_P(SeveralTargets, AreFollowedAtOnce) {
    const int count = GetParam();
    const std::vector<std::string> names{"graf/img1.jpg", "pictures/beach.jpg", "boat/img1.jpg", "pictures/panoramas.jpg"};
    const cv::Point2f places[] = {{165, 125}, {475, 125}, {165, 355}, {475, 355}};
    std::vector<cv::Mat> pictures;
    TargetTracker tracker(inlineRecognition());
    std::vector<TargetId> ids;
    for (int i = 0; i < count; ++i) {
        pictures.push_back(targetPicture(names[static_cast<size_t>(i)], true));
        ids.push_back(tracker.addTarget(std::make_shared<ImageTarget>(compiled(names[static_cast<size_t>(i)]))));
    }
    auto script = [&](int frame) {
        SyntheticScene s;
        for (int i = 0; i < count; ++i) {
            SyntheticView v = wandering(frame + 17 * i, places[i], 230);
            v.centre = places[i] + (v.centre - cv::Point2f(320, 240)) * 0.3f;
            s.views.push_back(v);
        }
        return s;
    };
    SyntheticFrameSource source(pictures, targetPicture("backgrounds/left01.jpg", true), cv::Size(640, 480), script, 60, rate);
    int allFoundAt = -1;
    double worst = 0;
    while (std::optional<Frame> frame = source.next()) {
        tracker.process(frame->grey, frame->time);
        bool all = true;
        for (int i = 0; i < count; ++i) all = all && tracker.status(ids[static_cast<size_t>(i)])->seen;
        if (all && allFoundAt < 0) allFoundAt = static_cast<int>(frame->index);
        if (allFoundAt < 0) continue;
        EXPECT_TRUE(all) << "frame " << frame->index;
        for (int i = 0; i < count; ++i) {
            const TargetStatus& s = *tracker.status(ids[static_cast<size_t>(i)]);
            worst = std::max(worst, meanCornerError(corners(s.homography, pictures[static_cast<size_t>(i)].size()),
                                                    corners(source.truth()[static_cast<size_t>(i)], pictures[static_cast<size_t>(i)].size())));
        }
    }
    std::printf("%d targets: all found at frame %d, worst corner error %.2f px\n", count, allFoundAt, worst);
    EXPECT_GE(allFoundAt, 0);
    EXPECT_LE(allFoundAt, 3);
    EXPECT_LT(worst, 4.0);  // smaller targets (230 px) than in the single-target case
    EXPECT_EQ(tracker.trackedCount(), count);
}

INSTANTIATE_TEST_SUITE_P(TwoAndFour, SeveralTargets, ::testing::Values(2, 4));

TEST(TargetTracker, NoFalseFoundOverAThousandFramesOfUnrelatedPictures) {
    // Targets loaded: pictures that never appear. Frames: the other pictures, cropped, turned,
    // scaled and blurred at random, at 320x240 to keep the run short.
    TargetTracker tracker(inlineRecognition());
    std::vector<TargetId> ids;
    for (const std::string& name : {std::string("graf/img1.jpg"), std::string("boat/img1.jpg"), std::string("pictures/box.png"), std::string("pictures/beach.jpg")}) {
        ids.push_back(tracker.addTarget(std::make_shared<ImageTarget>(compiled(name))));
    }
    std::vector<cv::Mat> sources;
    for (const std::string& name : backgroundPictures()) sources.push_back(targetPicture(name));
    sources.push_back(targetPicture("pictures/panoramas.jpg"));
    cv::RNG rng(1234);
    for (int i = 0; i < 1000; ++i) {
        const cv::Mat& s = sources[static_cast<size_t>(rng.uniform(0, static_cast<int>(sources.size())))];
        const cv::Point2f centre(static_cast<float>(rng.uniform(0, s.cols)), static_cast<float>(rng.uniform(0, s.rows)));
        cv::Mat m = cv::getRotationMatrix2D(centre, rng.uniform(-180.0, 180.0), rng.uniform(0.5, 2.0));
        m.at<double>(0, 2) += 160 - centre.x;
        m.at<double>(1, 2) += 120 - centre.y;
        cv::Mat frame;
        cv::warpAffine(s, frame, m, cv::Size(320, 240), cv::INTER_LINEAR, cv::BORDER_REFLECT);
        if (i % 3 == 0) cv::GaussianBlur(frame, frame, cv::Size(), rng.uniform(0.5, 2.0));
        tracker.process(frame, i / rate);
    }
    for (TargetId id : ids) EXPECT_EQ(tracker.status(id)->foundCount, 0u) << "target " << id;
}

TEST(TargetTracker, WithoutFramesAFoundTargetIsLostOnceTheCameraHasBeenSilentTooLong) {
    TargetTracker tracker(inlineRecognition());
    const TargetId id = tracker.addTarget(std::make_shared<ImageTarget>(compiled("graf/img1.jpg")));
    tracker.process(targetPicture("graf/img2.jpg"), 1.0);  // the last frame the camera gives
    ASSERT_TRUE(tracker.status(id)->seen);
    const double limit = tracker.settings().silentCameraLimit;
    ASSERT_GT(limit, tracker.settings().gracePeriod);
    tracker.expire(1.0 + 1.1 * tracker.settings().gracePeriod);  // a camera stalling under load
    EXPECT_TRUE(tracker.status(id)->found);
    tracker.expire(1.0 + 0.9 * limit);
    EXPECT_TRUE(tracker.status(id)->found);
    tracker.expire(1.0 + 1.1 * limit);
    EXPECT_FALSE(tracker.status(id)->found);
    EXPECT_FALSE(tracker.status(id)->seen);
    EXPECT_EQ(tracker.status(id)->lostCount, 1u);
}

TEST(TargetTracker, ARemovedTargetIsGoneAtOnce) {
    TargetTracker tracker(inlineRecognition());
    const TargetId id = tracker.addTarget(std::make_shared<ImageTarget>(compiled("graf/img1.jpg")));
    const cv::Mat frame = targetPicture("graf/img2.jpg");
    tracker.process(frame, 0.0);
    ASSERT_TRUE(tracker.status(id)->found);
    tracker.removeTarget(id);
    EXPECT_EQ(tracker.status(id), nullptr);
    EXPECT_EQ(tracker.trackedCount(), 0);
    tracker.process(frame, 1.0 / rate);  // nothing left to find or follow
    EXPECT_EQ(tracker.targetCount(), 0u);
}

}  // namespace
}  // namespace velmo::test

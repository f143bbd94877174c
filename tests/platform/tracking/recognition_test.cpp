// Recognition on real pictures with ground truth (the Oxford graf and boat sequences) and on
// synthetic views of pictures that recognition was not tuned on.
#include <cstdio>
#include <tuple>
#include <memory>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "platform/tracking/recognizer.h"
#include "tracking_fixtures.h"

namespace velmo::test {
namespace {

using namespace velmo::tracking;

struct OxfordCase {
    const char* sequence;
    int frame;
    bool found;       // expected to be recognised
    double maxError;  // mean corner error in pixels when found
};

// graf: viewpoint 20..60 degrees; boat: zoom and rotation, scale 1.1..2.8 (600x480 copies).
// graf 6 (60 degrees of viewpoint on a wall, a picture of it alone is hard to tell) and
// boat 6 (2.8 times smaller and turned) are beyond what recognition holds; they may fail,
// but a detection there must still be about right.
const OxfordCase oxfordCases[] = {
    {"graf", 2, true, 3.0}, {"graf", 3, true, 3.0}, {"graf", 4, true, 3.0}, {"graf", 5, true, 5.0}, {"graf", 6, false, 0},
    {"boat", 2, true, 3.0}, {"boat", 3, true, 3.0}, {"boat", 4, true, 3.0}, {"boat", 5, true, 3.0}, {"boat", 6, false, 0},
};

TEST(Recognition, OxfordSequencesAgainstTheirHomographies) {
    std::printf("%-6s %-6s %-8s %-8s %s\n", "seq", "frame", "found", "inliers", "corner error px (limit)");
    for (const std::string sequence : {"graf", "boat"}) {
        const ImageTarget target = compiled(sequence + "/img1.jpg");
        const cv::Size size(target.width, target.height);
        Recognizer recognizer;
        const TargetId id = recognizer.addTarget(std::make_shared<ImageTarget>(target));
        for (const OxfordCase& c : oxfordCases) {
            if (sequence != c.sequence) continue;
            const std::string n = std::to_string(c.frame);
            const cv::Mat frame = targetPicture(sequence + "/img" + n + ".jpg");
            const std::vector<Detection> found = recognizer.recognise(frame);
            const cv::Matx33d truth = readHomography(sequence + "/H1to" + n + "p");
            const double error = found.empty() ? -1 : meanCornerError(corners(found[0].homography, size), corners(truth, size));
            std::printf("%-6s %-6d %-8s %-8d %.2f (%.1f)\n", c.sequence, c.frame, found.empty() ? "no" : "yes",
                        found.empty() ? 0 : found[0].inliers(), error, c.maxError);
            if (c.found) {
                ASSERT_EQ(found.size(), 1u) << c.sequence << " " << c.frame;
                EXPECT_EQ(found[0].target, id);
                EXPECT_LT(error, c.maxError) << c.sequence << " " << c.frame;
            } else if (!found.empty()) {
                // A detection where none is expected must at least be right.
                EXPECT_LT(error, 10.0) << c.sequence << " " << c.frame;
            }
        }
    }
}

// Views of moderate difficulty: what a hand-held phone sees of a picture.
std::vector<SyntheticScene> syntheticViews(std::vector<float> widths) {
    std::vector<SyntheticScene> scenes;
    const float rotations[] = {0, 30, 90, 160, -60};
    const std::pair<float, float> tilts[] = {{0, 0}, {35, 0}, {0, -40}, {25, 25}};
    const SyntheticConditions conditions[] = {{}, {1.0, 0, 1.2, 0}, {1.0, 0, 0, 6}, {0.6, 10, 0, 0}, {1.3, -20, 0.8, 3}};
    int n = 0;
    for (float r : rotations)
        for (float w : widths)
            for (const auto& [tx, ty] : tilts) {
                SyntheticScene s;
                SyntheticView v;
                v.centre = {320.f + static_cast<float>((n * 37) % 60 - 30), 240.f + static_cast<float>((n * 23) % 40 - 20)};
                v.width = w;
                v.rotation = r;
                v.tiltX = tx;
                v.tiltY = ty;
                s.views.push_back(v);
                s.conditions = conditions[n % 5];
                scenes.push_back(s);
                ++n;
            }
    return scenes;
}

struct Tally {
    int frames = 0, recognised = 0;
    double errorSum = 0, worst = 0;
};

Tally recogniseSynthetic(const std::string& picture, const std::vector<SyntheticScene>& scenes, const std::vector<std::string>& backgrounds) {
    const cv::Mat colour = targetPicture(picture, true);
    const ImageTarget target = compiled(picture);
    Recognizer recognizer;
    recognizer.addTarget(std::make_shared<ImageTarget>(target));
    cv::RNG rng(7);
    Tally t;
    for (size_t i = 0; i < scenes.size(); ++i) {
        const cv::Mat background = targetPicture(backgrounds[i % backgrounds.size()], true);
        const SyntheticFrame frame = renderSynthetic({colour}, background, cv::Size(640, 480), scenes[i], rng);
        cv::Mat grey;
        cv::cvtColor(frame.colour, grey, cv::COLOR_BGR2GRAY);
        const std::vector<Detection> found = recognizer.recognise(grey);
        ++t.frames;
        if (found.empty()) continue;
        const double error = meanCornerError(corners(found[0].homography, colour.size()), corners(frame.truth[0], colour.size()));
        if (error < 5.0) {
            ++t.recognised;
            t.errorSum += error;
            t.worst = std::max(t.worst, error);
        }
    }
    return t;
}

// Tuned on the first set, checked on the second (pictures and backgrounds no tuning
// touched): both must pass the same bar. Moderate
// views show the target 300 and 420 pixels wide in a 640x480 frame; small ones 200 pixels
// (about a third of the frame), where fewer features fall on the target.
TEST(Recognition, SyntheticViewsOfTuningAndUnseenPictures) {
    struct Kind {
        const char* name;
        std::vector<SyntheticScene> scenes;
        double minSetRate, minPictureRate;
    };
    const Kind kinds[] = {{"moderate", syntheticViews({300, 420}), 0.95, 0.9}, {"small", syntheticViews({200}), 0.7, 0.5}};
    std::printf("%-9s %-8s %-24s %-12s %-14s %s\n", "views", "set", "picture", "within 5 px", "mean error px", "worst px");
    for (const Kind& kind : kinds) {
        for (const auto& [set, pictures, backgrounds] : {std::tuple{"tuning", tuningPictures(), evaluationSets().tuning.backgrounds},
                                                         std::tuple{"check", checkPictures(), evaluationSets().check.backgrounds}}) {
            int recognised = 0, frames = 0;
            for (const std::string& picture : pictures) {
                const Tally t = recogniseSynthetic(picture, kind.scenes, backgrounds);
                std::printf("%-9s %-8s %-24s %3d/%-8d %-14.2f %.2f\n", kind.name, set, picture.c_str(), t.recognised, t.frames,
                            t.recognised ? t.errorSum / t.recognised : 0.0, t.worst);
                EXPECT_GE(static_cast<double>(t.recognised) / t.frames, kind.minPictureRate) << kind.name << " " << picture;
                recognised += t.recognised;
                frames += t.frames;
            }
            EXPECT_GE(static_cast<double>(recognised) / frames, kind.minSetRate) << kind.name << " " << set;
        }
    }
}

}  // namespace
}  // namespace velmo::test

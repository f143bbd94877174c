// Recognition and tracking under one camera condition at a time (evaluation_set.h), on short
// hand-held sequences of the check set: pictures and backgrounds that no tuning touched. Per
// condition and level, a small table of sequences: each is found within three frames and
// followed with a mean corner error under 5 px from then on.
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "platform/tracking/evaluation_set.h"
#include "platform/tracking/target_tracker.h"
#include "tracking_fixtures.h"

namespace velmo::test {
namespace {

using namespace velmo::tracking;

struct Sequence {
    size_t picture, background;  // indices into the check set
    uint64_t seed;
};
// Different pictures on different backgrounds (the set holds 7 pictures and 5 backgrounds).
const Sequence sequences[] = {{0, 0, 11}, {3, 2, 12}, {5, 4, 13}};
constexpr int frames = 6;
constexpr int foundWithin = 3;

class UnderCondition : public ::testing::TestWithParam<std::tuple<Condition, int>> {};

TEST_P(UnderCondition, CheckSetSequencesAreFoundAndFollowed) {
    const auto [condition, level] = GetParam();
    const EvaluationSet& check = evaluationSets().check;
    ASSERT_GE(check.targets.size(), 6u);
    ASSERT_GE(check.backgrounds.size(), 5u);
    for (const Sequence& s : sequences) {
        const std::string& picture = check.targets[s.picture];
        SCOPED_TRACE(picture + " on " + check.backgrounds[s.background]);
        const cv::Mat colour = targetPicture(picture, true);
        TargetTracker tracker(inlineRecognition());
        const TargetId id = tracker.addTarget(std::make_shared<ImageTarget>(compiled(picture)));
        SyntheticFrameSource source({colour}, targetPicture(check.backgrounds[s.background], true), cv::Size(640, 480),
                                    evaluationSequence(condition, level, colour.size(), cv::Size(640, 480), s.seed), frames);
        int firstFound = -1, seen = 0;
        double errorSum = 0;
        while (std::optional<Frame> frame = source.next()) {
            tracker.process(frame->grey, frame->time);
            const TargetStatus& status = *tracker.status(id);
            if (!status.seen) continue;
            if (firstFound < 0) firstFound = static_cast<int>(frame->index);
            errorSum += meanCornerError(corners(status.homography, colour.size()), corners(source.truth()[0], colour.size()));
            ++seen;
        }
        std::printf("%-8s %-14s %-22s found at %d, mean corner error %.2f px over %d frames\n", conditionName(condition),
                    levelLabel(condition, level).c_str(), picture.c_str(), firstFound, seen ? errorSum / seen : 0.0, seen);
        ASSERT_GE(firstFound, 0);
        EXPECT_LT(firstFound, foundWithin);
        EXPECT_EQ(seen, frames - firstFound);  // followed from then on
        EXPECT_LT(errorSum / seen, 5.0);
    }
}

std::vector<std::tuple<Condition, int>> cases() {
    std::vector<std::tuple<Condition, int>> all;
    for (Condition c : allConditions) {
        if (c == Condition::combined) continue;  // measured in bench/tracking_bench, not held here
        all.emplace_back(c, middleLevel);
        all.emplace_back(c, levelCount - 1);
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(CheckSet, UnderCondition, ::testing::ValuesIn(cases()), [](const auto& param) {
    return std::string(conditionName(std::get<0>(param.param))) + (std::get<1>(param.param) == middleLevel ? "_middle" : "_extreme");
});

}  // namespace
}  // namespace velmo::test

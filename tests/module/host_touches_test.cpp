/*
 * Queues host touch events with add and checks the list of touches each nextFrame call hands out.
 * A frame shows a finger in one phase only, so events that don't fit stay queued for later frames,
 * and y is flipped against the view height passed in. Lists are compared as short strings, which
 * makes order, phase, position and movement one comparison.
 */
#include "module/host_touches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo {
namespace {

constexpr int kHeight = 100;  // the view's height: y = 100 - host y

// A frame's touches in short: "id:phase@x,y+dx,dy" each, in list order.
std::string describe(const std::vector<Touch>& touches) {
    // Indexed by the numeric value of the phase, so the order here must match the enumerators of
    // TouchPhase.
    static const char* const phases[] = {"began", "moved", "stationary", "ended", "canceled"};
    std::string text;
    for (const Touch& t : touches) {
        if (!text.empty()) text += " ";
        text += std::to_string(t.fingerId) + ":" + phases[static_cast<int>(t.phase)] + "@" +
                std::to_string(static_cast<int>(t.position.x)) + "," + std::to_string(static_cast<int>(t.position.y));
        // A zero delta is left out, so an expected string without "+" also asserts that the finger
        // did not move in that frame.
        if (t.deltaPosition != glm::vec2(0.0f)) {
            text += "+" + std::to_string(static_cast<int>(t.deltaPosition.x)) + "," +
                    std::to_string(static_cast<int>(t.deltaPosition.y));
        }
    }
    return text;
}

struct Case {
    const char* name;
    std::vector<HostTouch> events;     // all queued before the first frame
    // A final "" checks that a finger which ended or was canceled is gone from the list in the
    // frame after.
    std::vector<std::string> frames;   // what the frames see, one after another
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class HostTouchFrames : public ::testing::TestWithParam<Case> {};

TEST_P(HostTouchFrames, BecomeTheFramesTouchesInOrderFromTheBottomLeft) {
    HostTouches touches;
    for (const HostTouch& event : GetParam().events) ASSERT_TRUE(touches.add(event));
    for (size_t i = 0; i < GetParam().frames.size(); ++i) {
        EXPECT_EQ(describe(touches.nextFrame(kHeight)), GetParam().frames[i]) << "frame " << i;
    }
}

using P = TouchPhase;
// In eventsKeepTheirOrderAcrossFrames the first frame takes the start and the move, giving 20,20.
// The end has to wait for the second frame, where its delta 10,10 runs from 20,20 to 30,30. Finger
// 1's start is queued behind that end, so it waits as well instead of overtaking it.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostTouchFrames,
    ::testing::Values(
        Case{"aFingerDownStaysStationary", {{0, P::began, 10, 90}}, {"0:began@10,10", "0:stationary@10,10"}},
        Case{"movesInTheStartingFrameOnlyPlaceIt",
             {{0, P::began, 10, 90}, {0, P::moved, 20, 80}, {0, P::moved, 30, 70}},
             {"0:began@30,30", "0:stationary@30,30"}},
        Case{"aTapIsSeenDownThenUp",
             {{0, P::began, 10, 90}, {0, P::ended, 10, 90}},
             {"0:began@10,10", "0:ended@10,10", ""}},
        Case{"eventsKeepTheirOrderAcrossFrames",
             {{0, P::began, 10, 90}, {0, P::moved, 20, 80}, {0, P::ended, 30, 70}, {1, P::began, 5, 95}},
             {"0:began@20,20", "0:ended@30,30+10,10 1:began@5,5", "1:stationary@5,5"}},
        Case{"aSecondFingerListsAfterTheFirst",
             {{1, P::began, 50, 50}, {0, P::began, 10, 90}},
             {"1:began@50,50 0:began@10,10", "1:stationary@50,50 0:stationary@10,10"}},
        Case{"eventsForFingersNotDownAreDropped",
             {{3, P::moved, 1, 1}, {3, P::ended, 1, 1}, {4, P::canceled, 2, 2}},
             {"", ""}},
        Case{"aStartOfAFingerDownCancelsTheOldTouch",
             {{0, P::began, 10, 90}, {0, P::began, 40, 60}},
             {"0:began@10,10", "0:canceled@10,10", "0:began@40,40"}},
        Case{"canceledEndsTheFinger",
             {{0, P::began, 10, 90}, {0, P::canceled, 10, 90}},
             {"0:began@10,10", "0:canceled@10,10", ""}}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// Moves queued between frames merge into one, whatever their number; a finger without news
// is stationary; the lists follow what is queued between frames.
TEST(HostTouchFeed, MovesBetweenFramesMergeAndHeldFingersStayStationary) {
    HostTouches touches;
    touches.add({0, P::began, 10, 90});
    EXPECT_EQ(describe(touches.nextFrame(kHeight)), "0:began@10,10");
    for (int x = 11; x <= 30; ++x) touches.add({0, P::moved, static_cast<float>(x), 90});
    // The delta spans all twenty moves, from x 10 in the previous frame to 30.
    EXPECT_EQ(describe(touches.nextFrame(kHeight)), "0:moved@30,10+20,0");
    EXPECT_EQ(describe(touches.nextFrame(kHeight)), "0:stationary@30,10");
    touches.add({0, P::moved, 30, 90});  // a move to where it is
    EXPECT_EQ(describe(touches.nextFrame(kHeight)), "0:stationary@30,10");
    touches.add({0, P::moved, 35, 85});
    // A move and the end after it share a frame. The delta is taken from the last frame's 30,10,
    // not from the move's 35,15, so no distance is lost.
    touches.add({0, P::ended, 40, 80});
    EXPECT_EQ(describe(touches.nextFrame(kHeight)), "0:ended@40,20+10,10");
    EXPECT_EQ(describe(touches.nextFrame(kHeight)), "");
}

TEST(HostTouchFeed, ClearLetsEveryFingerGoAndTheQueueHasABound) {
    HostTouches touches;
    touches.add({0, P::began, 10, 90});
    touches.nextFrame(kHeight);
    // Still queued when clear runs, so the empty list below shows that pending events go along
    // with the held finger.
    touches.add({0, P::moved, 20, 90});
    touches.clear();
    EXPECT_EQ(describe(touches.nextFrame(kHeight)), "");
    // Finger 0 is no longer down, yet add accepts its moves and each takes a place: unknown
    // fingers are dropped and moves merged only when a frame is built.
    for (size_t i = 0; i < HostTouches::kMaxQueued; ++i) ASSERT_TRUE(touches.add({0, P::moved, 1, 1}));
    EXPECT_FALSE(touches.add({0, P::moved, 1, 1}));
    EXPECT_EQ(touches.queued(), HostTouches::kMaxQueued);
}

}  // namespace
}  // namespace velmo

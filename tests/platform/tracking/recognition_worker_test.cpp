// Recognition on the worker thread, made slow on purpose by a gate the test holds: results
// for targets that are gone are dropped, and stopping ends a recognition at its next step.
#include <memory>

#include <gtest/gtest.h>

#include "platform/tracking/recognition_worker.h"
#include "platform/tracking/target_tracker.h"
#include "tracking_fixtures.h"

namespace velmo::test {
namespace {

using namespace velmo::tracking;

// The beach picture straight on in the middle of the frame, drifting a little.
SyntheticFrameSource beachInView(int frames) {
    auto script = [](int frame) {
        SyntheticScene s;
        SyntheticView v;
        v.width = 320;
        v.centre = {300.f + 3.f * static_cast<float>(frame), 240.f};
        s.views.push_back(v);
        return s;
    };
    return SyntheticFrameSource({targetPicture("pictures/beach.jpg", true)}, targetPicture("backgrounds/left05.jpg", true),
                                cv::Size(640, 480), script, frames);
}

// The target leaves while the worker recognises a frame that shows it: on its own (a
// destroyed target), or with a new target of the same picture loaded in its place (the AR
// view's clearAll and a new list). The result names the old target and must come to nothing.
TEST(RecognitionWorker, AResultForATargetThatLeftMeanwhileIsDropped) {
    const auto beach = std::make_shared<ImageTarget>(compiled("pictures/beach.jpg"));
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced by a new target" : "removed");
        WorkerGate gate;
        TargetTracker tracker;
        tracker.setRecognitionHooks(gate.hooks());
        const WorkerGate::OpenAtExit release{gate};
        const TargetId old = tracker.addTarget(beach);
        SyntheticFrameSource frames = beachInView(10);
        tracker.process(frames.next()->grey, 0.0);
        ASSERT_TRUE(tracker.recognisedLastFrame());  // handed to the worker
        gate.waitUntilHeld();
        tracker.removeTarget(old);
        const TargetId fresh = replaced ? tracker.addTarget(beach) : -1;
        gate.letThrough();
        gate.waitForFinished(1);

        std::optional<Frame> frame = frames.next();
        tracker.process(frame->grey, frame->time);
        EXPECT_EQ(tracker.status(old), nullptr);
        EXPECT_EQ(tracker.trackedCount(), 0);
        if (!replaced) {
            EXPECT_FALSE(tracker.recognisedLastFrame());  // nothing left to look for
            continue;
        }
        EXPECT_FALSE(tracker.status(fresh)->found);
        // The new target is found by a recognition of its own.
        ASSERT_TRUE(tracker.recognisedLastFrame());
        gate.letThrough();
        gate.waitForFinished(2);
        frame = frames.next();
        tracker.process(frame->grey, frame->time);
        EXPECT_TRUE(tracker.status(fresh)->found);
        const cv::Size size(beach->width, beach->height);
        EXPECT_LT(meanCornerError(corners(tracker.status(fresh)->homography, size), corners(frames.truth()[0], size)), 3.0);
    }
}

TEST(RecognitionWorker, StoppingEndsTheRecognitionInProgressAndStartsNoOther) {
    WorkerGate gate;
    RecognitionWorker worker(RecognizerSettings{}, gate.hooks());
    const WorkerGate::OpenAtExit release{gate};
    worker.addTarget(1, std::make_shared<ImageTarget>(compiled("pictures/beach.jpg")));
    SyntheticFrameSource frames = beachInView(3);
    ASSERT_TRUE(worker.submit(frames.next()->grey, {}));
    EXPECT_FALSE(worker.submit(frames.next()->grey, {}));  // one at a time
    gate.waitUntilHeld();  // the recognition has started
    worker.requestStop();
    EXPECT_FALSE(worker.submit(frames.next()->grey, {}));
    gate.letThrough(3);  // more than it needs: nothing else may start
    worker.stop();
    EXPECT_EQ(worker.started(), 1u);
    EXPECT_EQ(gate.entered(), 1);
    EXPECT_EQ(gate.finished(), 0);  // stopped: no result
    EXPECT_FALSE(worker.take());
}

}  // namespace
}  // namespace velmo::test

// The tracker and tracked image target components in a live scene, stepped frame by frame
// with a manual clock, fed by synthetic frames.
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/scene_object.h"
#include "platform/tracking/target_data.h"
#include "platform/tracking/tracked_image_target.h"
#include "support/test_support.h"
#include "tracking_fixtures.h"

namespace velmo::test {
namespace {

using namespace velmo::tracking;

constexpr double dt = 1.0 / 30.0;

// A derived target the way the AR view's own targets are made: it overrides the hooks and
// calls the base's steps itself.
class RecordingTarget : public CopyableComponent<RecordingTarget, TrackedImageTarget> {
public:
    void start() override {
        startTracking();
        targetFound.connect([this] { events.push_back(object().name() + " found"); });
        targetLost.connect([this] { events.push_back(object().name() + " lost"); });
    }
    void update() override { stepTracking(); }
    std::vector<std::string> events;
};

std::string picturePath(const std::string& relative) { return (dataDir() / "targets" / relative).string(); }

struct TrackedScene {
    explicit TrackedScene(std::function<SyntheticScene(int)> script, std::vector<std::string> pictures = {"pictures/beach.jpg"}) {
        std::vector<cv::Mat> colours;
        for (const std::string& p : pictures) colours.push_back(targetPicture(p, true));
        source = std::make_shared<SyntheticFrameSource>(colours, targetPicture("backgrounds/left13.jpg", true), cv::Size(640, 480),
                                                        std::move(script), 100000);
        SceneObject& trackerObject = scene.createObject("ImageTracker");
        tracker = &trackerObject.addComponent<ImageTracker>();
        // These tests count frames: recognition in the frame it looks at.
        tracker->settings.recognitionOnWorker = false;
        camera = &scene.createObject("ARCamera");
        tracker->arCamera = camera->ref();
        tracker->setFrameSource(source);
    }
    RecordingTarget& addTarget(const std::string& name, const std::string& relative) {
        SceneObject& o = scene.createObject(name);
        RecordingTarget& t = o.addComponent<RecordingTarget>();
        t.sourcePath = picturePath(relative);
        t.physicalWidth = 0.2f;
        t.setTracker(refTo(*tracker));
        return t;
    }
    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            clock.advanceSeconds(dt);
            scene.step(dt);
        }
    }
    ManualClock clock;
    Scene scene{SceneRole::live, clock};
    std::shared_ptr<SyntheticFrameSource> source;
    ImageTracker* tracker = nullptr;
    SceneObject* camera = nullptr;
};

// The target in view for `visibleFrames` frames, then gone.
std::function<SyntheticScene(int)> shownFor(int visibleFrames, size_t targets = 1) {
    return [=](int frame) {
        SyntheticScene s;
        for (size_t i = 0; i < targets; ++i) {
            SyntheticView v;
            v.centre = {targets == 1 ? 320.f : 170.f + 300.f * static_cast<float>(i), 240.f};
            v.width = targets == 1 ? 300.f : 260.f;
            v.tiltX = 10;
            v.visible = frame < visibleFrames;
            s.views.push_back(v);
        }
        return s;
    };
}

TEST(ImageTargetComponent, FoundAndLostEventsComeInTheFrameThatSawTheChange) {
    TrackedScene t(shownFor(30));
    RecordingTarget& target = t.addTarget("beach", "pictures/beach.jpg");
    t.step();  // start: the source goes to the tracker; the first frame is processed
    EXPECT_TRUE(target.attached());
    EXPECT_EQ(target.events, std::vector<std::string>{"beach found"});
    EXPECT_TRUE(target.isFound());
    ASSERT_TRUE(t.tracker->cameraPlacement().has_value());
    // The camera looks down at the target lying at the origin from about 0.5 m.
    const glm::vec3 at = t.camera->position();
    EXPECT_GT(at.y, 0.3f);
    EXPECT_LT(glm::length(at), 1.0f);
    t.step(29);
    EXPECT_EQ(target.events.size(), 1u);
    // Gone from frame 30: still found through the grace period (0.5 s), lost after it.
    int lostAfter = 0;
    while (target.events.size() == 1 && lostAfter < 40) {
        t.step();
        ++lostAfter;
    }
    EXPECT_EQ(target.events, (std::vector<std::string>{"beach found", "beach lost"}));
    EXPECT_GE(lostAfter, 15);
    EXPECT_LE(lostAfter, 17);
    EXPECT_FALSE(t.tracker->cameraPlacement().has_value());
    EXPECT_EQ(t.tracker->cameraImage().revision(), 30u + static_cast<uint64_t>(lostAfter));
}

TEST(ImageTargetComponent, ADestroyedTargetLeavesTheTrackerAtOnceAndRaisesNothingMore) {
    TrackedScene t(shownFor(1000, 2), {"pictures/beach.jpg", "graf/img1.jpg"});
    RecordingTarget& beach = t.addTarget("beach", "pictures/beach.jpg");
    RecordingTarget& graf = t.addTarget("graf", "graf/img1.jpg");
    t.step(3);
    ASSERT_TRUE(beach.isFound());
    ASSERT_TRUE(graf.isFound());
    int beachEvents = 0;
    beach.targetFound.connect([&] { ++beachEvents; });
    beach.targetLost.connect([&] { ++beachEvents; });
    const Ref<RecordingTarget> gone = refTo(beach);
    t.scene.destroy(beach.object());  // no lost event for a target that is gone
    EXPECT_EQ(t.tracker->targetCount(), 1u);  // before the frame ends
    t.step(30);
    EXPECT_FALSE(gone);
    EXPECT_EQ(beachEvents, 0);
    EXPECT_EQ(graf.events, std::vector<std::string>{"graf found"});
    EXPECT_TRUE(graf.isFound());
}

TEST(ImageTargetComponent, ALostHandlerMayDestroyItsOwnTarget) {
    TrackedScene t(shownFor(5));
    RecordingTarget& target = t.addTarget("beach", "pictures/beach.jpg");
    int laterHandlerRuns = 0;
    t.step();
    target.targetLost.connect([&] { t.scene.destroy(target.object()); });
    target.targetLost.connect([&] { ++laterHandlerRuns; });
    t.step(40);
    EXPECT_EQ(t.scene.find("beach"), nullptr);
    EXPECT_EQ(laterHandlerRuns, 0);
    EXPECT_EQ(t.tracker->targetCount(), 0u);
}

TEST(ImageTargetComponent, AnUnreadableSourceMakesATargetThatIsNeverFound) {
    TempDir dir;
    put(dir.file("broken.png"), "\x89PNG\r\n\x1a\n not really a picture");
    put(dir.file("broken.etd"), "VETD but nothing else");
    TrackedScene t(shownFor(1000));
    LogCapture log;
    RecordingTarget& missing = t.addTarget("missing", "no/such/picture.jpg");
    RecordingTarget& broken = t.addTarget("broken", "pictures/box.png");
    broken.sourcePath = dir.file("broken.png");
    RecordingTarget& data = t.addTarget("data", "pictures/box.png");
    data.sourceKind = TargetSourceKind::targetDataFile;
    data.sourcePath = dir.file("broken.etd");
    t.step(30);
    for (RecordingTarget* target : {&missing, &broken, &data}) {
        EXPECT_FALSE(target->attached());
        EXPECT_TRUE(target->events.empty());
    }
    EXPECT_EQ(log.count("image target source failed: "), 3u);
    EXPECT_EQ(log.count("no/such/picture.jpg"), 1u);
}

TEST(ImageTargetComponent, ATargetDataFileSourceIsFoundLikeItsPicture) {
    TempDir dir;
    ASSERT_TRUE(writeTargetDataFile(dir.file("beach.etd"), compiled("pictures/beach.jpg")).ok());
    TrackedScene t(shownFor(1000));
    RecordingTarget& target = t.addTarget("beach", "pictures/beach.jpg");
    target.sourceKind = TargetSourceKind::targetDataFile;
    target.sourcePath = dir.file("beach.etd");
    t.step(2);
    EXPECT_EQ(target.events, std::vector<std::string>{"beach found"});
}

TEST(ImageTargetComponent, ATrackerSetAfterStartAttachesAtOnce) {
    TrackedScene t(shownFor(1000));
    SceneObject& o = t.scene.createObject("late");
    RecordingTarget& target = o.addComponent<RecordingTarget>();
    target.sourcePath = picturePath("pictures/beach.jpg");
    t.step();
    EXPECT_FALSE(target.attached());
    target.setTracker(refTo(*t.tracker));
    EXPECT_TRUE(target.attached());
    EXPECT_EQ(t.tracker->targetCount(), 1u);
    t.step();
    EXPECT_EQ(target.events, std::vector<std::string>{"late found"});
}

// Recognition on the worker, held by a gate so that each recognition takes several frames:
// every event still comes on the main thread, inside the frame that applied the result, in
// frame order, and a target found from an older frame sits where it is now.
TEST(ImageTargetComponent, WithASlowWorkerEventsComeOnTheMainThreadInFrameOrder) {
    // The beach from the start and the graf from frame 3, both drifting; the beach leaves at 14.
    auto script = [](int frame) {
        SyntheticScene s;
        for (int i = 0; i < 2; ++i) {
            SyntheticView v;
            v.centre = {170.f + 300.f * static_cast<float>(i) + 2.f * static_cast<float>(frame), 240.f};
            v.width = 260.f;
            v.visible = i == 0 ? frame < 14 : frame >= 3;
            s.views.push_back(v);
        }
        return s;
    };
    WorkerGate gate;  // outlives the scene, whose worker calls it
    TrackedScene t(script, {"pictures/beach.jpg", "graf/img1.jpg"});
    t.tracker->settings.recognitionOnWorker = true;
    t.tracker->engine().setRecognitionHooks(gate.hooks());
    const WorkerGate::OpenAtExit release{gate};
    struct Event {
        int64_t frame;
        std::string what;
        bool onMainThread;
    };
    std::vector<Event> events;
    const std::thread::id mainThread = std::this_thread::get_id();
    for (const auto& [name, picture] : {std::pair{"beach", "pictures/beach.jpg"}, std::pair{"graf", "graf/img1.jpg"}}) {
        RecordingTarget& target = t.addTarget(name, picture);
        const std::string n = name;
        target.targetFound.connect([&, n] { events.push_back({t.scene.time().frameCount, n + " found", std::this_thread::get_id() == mainThread}); });
        target.targetLost.connect([&, n] { events.push_back({t.scene.time().frameCount, n + " lost", std::this_thread::get_id() == mainThread}); });
    }
    t.step();  // frame 0 goes to the worker, which is held
    gate.waitUntilHeld();
    t.step(3);  // a slow recognition: frames go by, nothing is found
    EXPECT_TRUE(events.empty());
    gate.letThrough();
    gate.waitForFinished(1);
    const int64_t arrived = t.scene.time().frameCount + 1;
    t.step();  // the result of frame 0 arrives: the beach, carried to this frame
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].what, "beach found");
    EXPECT_EQ(events[0].frame, arrived);
    const TargetStatus* beach = t.tracker->status(1);
    ASSERT_TRUE(beach && beach->seen);
    const cv::Size beachSize = targetPicture("pictures/beach.jpg").size();
    EXPECT_LT(meanCornerError(corners(beach->homography, beachSize), corners(t.source->truth()[0], beachSize)), 3.0);
    gate.openForGood();
    for (int i = 0; i < 60 && events.size() < 3; ++i) t.step();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].what, "graf found");
    EXPECT_EQ(events[2].what, "beach lost");
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_TRUE(events[i].onMainThread) << events[i].what;
        if (i > 0) {
            EXPECT_GT(events[i].frame, events[i - 1].frame) << events[i].what;
        }
    }
    // The beach left at frame 14 and is lost once the grace period (15 frames) has run out.
    EXPECT_GE(events[2].frame, 14 + 15);
}

TEST(ImageTargetComponent, TheCameraImageIsTheFrameAsRgbaWithARevision) {
    TrackedScene t(shownFor(1000));
    EXPECT_EQ(t.tracker->cameraImage().revision(), 0u);
    t.step(3);
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    EXPECT_EQ(t.tracker->cameraImage().read(rgba, width, height), 3u);
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    ASSERT_EQ(rgba.size(), 640u * 480u * 4u);
    EXPECT_EQ(rgba[3], 255);  // opaque
}

}  // namespace
}  // namespace velmo::test

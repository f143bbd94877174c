// The download panel, driven frame by frame: a stand-in downloader for the display and
// completion logic, the real one on loopback for files already on disk.
#include "downloads/DownloadingPanel.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "downloads/HttpDownLoad.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/render/components.h"
#include "platform/scene.h"
#include "module/module.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

namespace velmo {
namespace {

using namespace std::chrono_literals;
using ::testing::FloatEq;

// A downloader the test moves by hand; its completion callback is run from a thread of its
// own, as a worker would.
struct DrivenState {
    std::atomic<float> progress{0.0f};
    std::atomic<bool> failed{false};
    std::atomic<bool> finished{false};
    std::atomic<int> closes{0};
    // Stored by DownLoad and run later by the test, which decides when the download completes.
    std::function<void()> callBack;
    std::string url, savePath, fileName;
    int downloads = 0;
};

// Holds the state through a shared pointer, so the test can still read the close count and run the
// stored callback after the panel has let go of its downloader.
class DrivenDownloader final : public Downloader {
public:
    explicit DrivenDownloader(std::shared_ptr<DrivenState> state) : state_(std::move(state)) {}
    void DownLoad(const std::string& url, const std::string& savePath, const std::string& fileName,
                  std::function<void()> callBack, ThreadPriority) override {
        state_->url = url;
        state_->savePath = savePath;
        state_->fileName = fileName;
        state_->callBack = std::move(callBack);
        ++state_->downloads;
    }
    void Close() override { ++state_->closes; }
    float progress() const override { return state_->progress; }
    // Stays false even in the tests that complete, so the panel has to learn of completion through
    // the callback and not by polling this.
    bool isDone() const override { return false; }
    bool isFailed() const override { return state_->failed; }
    std::string error() const override { return state_->failed ? "the server answered HTTP 404" : ""; }
    bool isFinished() const override { return state_->finished; }

private:
    std::shared_ptr<DrivenState> state_;
};

class DownloadingPanelTest : public ::testing::Test {
protected:
    DownloadingPanelTest() : scene(SceneRole::live, clock) {
        panel = &addDownloadingPanel(scene);
        // Replaces the source of downloaders before a test calls downLoad, so no real worker or
        // network is involved. Whatever the panel creates here reports to the same driven state.
        panel->makeDownloader = [this] { return std::make_unique<DrivenDownloader>(driven); };
        bar = panel->progressBar.get();
        text = panel->txtProgress.get();
    }

    // Moves the clock and the scene by the same amount, which keeps both views of time in step.
    void frame(double dt = 1.0 / 60.0) {
        clock.advanceSeconds(dt);
        scene.step(dt);
    }
    // Joins before returning, so the callback has run in full on the other thread and the test can
    // check what happened before the next frame.
    void completeOnWorker() {
        std::thread worker([this] { driven->callBack(); });
        worker.join();
    }

    // Declared ahead of the scene because the scene is built from it; members are destroyed in
    // reverse, so the clock also goes last.
    ManualClock clock;
    Scene scene;
    std::shared_ptr<DrivenState> driven = std::make_shared<DrivenState>();
    DownloadingPanel* panel = nullptr;
    SceneObject* bar = nullptr;
    UiText* text = nullptr;
    int callbacks = 0;
    std::thread::id callbackThread;
};

TEST_F(DownloadingPanelTest, FollowsProgressEveryFrame) {
    EXPECT_EQ(DownloadingPanel::Instance().get(), panel);
    panel->downLoad("http://h/f", "/save/", "f.dat", nullptr);
    EXPECT_EQ(driven->savePath, "/save/");
    EXPECT_EQ(driven->fileName, "f.dat");
    struct Step {
        float progress;
        const char* text;
    };
    // The label is progress times 100 with no trailing zeros. The third step is 68.26666 although
    // exact rounding would give 68.26667, so the expected text pins the float arithmetic as well
    // as the format.
    for (const Step& step : {Step{0.0f, "0"}, Step{1024.0f / 3000.0f, "34.13333"}, Step{2048.0f / 3000.0f, "68.26666"},
                             Step{1.0f, "100"}}) {
        driven->progress = step.progress;
        frame();
        EXPECT_EQ(text->text, step.text);
        EXPECT_THAT(bar->localScale().x, FloatEq(step.progress));
        EXPECT_EQ(bar->localScale().y, 1.0f);
        EXPECT_THAT(bar->getComponent<UiRect>()->anchorMax.x, FloatEq(step.progress)) << "the drawn bar follows";
    }
    EXPECT_EQ(callbacks, 0) << "progress alone never completes";
}

TEST_F(DownloadingPanelTest, CompletionRunsTheCallbackOnTheMainThreadAndRemovesThePanel) {
    panel->downLoad("http://h/f", "/save/", "f.dat", [this] {
        ++callbacks;
        callbackThread = std::this_thread::get_id();
    });
    driven->progress = 0.5f;
    frame();
    // A Ref turns false once its object is destroyed, so the removal can be watched without
    // touching a dead pointer.
    const Ref<SceneObject> object = panel->object().ref();
    completeOnWorker();
    EXPECT_EQ(callbacks, 0) << "not on the worker";
    // The frame after the worker's callback is the one that notices completion. The removal delay
    // counts from here: the later frames bring it to 0.05, 0.09 and 0.11 s, so the panel must go
    // between the last two.
    frame(0.05);
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(callbackThread, std::this_thread::get_id());
    EXPECT_EQ(text->text, "100");
    EXPECT_EQ(bar->localScale(), glm::vec3(1.0f));
    EXPECT_EQ(driven->closes, 1);
    EXPECT_EQ(panel->download(), nullptr);
    // Taken after the completing frame. An equal count after the next frame shows that the
    // completed state does not start another removal routine each time it is seen.
    const size_t routines = scene.routineCount();
    frame(0.05);
    EXPECT_TRUE(object) << "0.05 s after completion";
    EXPECT_EQ(scene.routineCount(), routines) << "the removal starts once";
    frame(0.04);
    EXPECT_TRUE(object) << "0.09 s after completion";
    frame(0.02);
    EXPECT_FALSE(object) << "0.11 s after completion";
    EXPECT_EQ(callbacks, 1);
    EXPECT_FALSE(DownloadingPanel::Instance());
}

TEST_F(DownloadingPanelTest, AbsentBarOrTextIsSkipped) {
    panel->downLoad("http://h/f", "/save/", "f.dat", [this] { ++callbacks; });
    driven->progress = 0.25f;
    // Bar and text go one at a time, so a frame runs with just the text left and another with
    // neither. The raw pointers are not used once their objects are destroyed.
    scene.destroy(*bar);
    frame();
    EXPECT_EQ(text->text, "25");
    scene.destroy(text->object());
    driven->progress = 0.5f;
    frame();
    completeOnWorker();
    frame();
    EXPECT_EQ(callbacks, 1) << "completion without bar and text";
}

TEST_F(DownloadingPanelTest, FailureShowsTheErrorAndNeverCompletes) {
    panel->downLoad("http://h/f", "/save/", "f.dat", [this] { ++callbacks; });
    driven->progress = 0.25f;
    frame();
    driven->failed = true;
    driven->finished = true;
    // 120 frames are two seconds, far beyond the removal delay of a completed download, so a panel
    // wrongly treated as complete would be gone by now.
    for (int i = 0; i < 120; ++i) frame();
    EXPECT_EQ(text->text, "the server answered HTTP 404");
    EXPECT_THAT(bar->localScale().x, FloatEq(0.25f));
    EXPECT_EQ(callbacks, 0);
    EXPECT_TRUE(panel->object().ref()) << "a failed download leaves the panel on screen";
}

TEST_F(DownloadingPanelTest, DestroyingThePanelClosesItsDownload) {
    panel->downLoad("http://h/f", "/save/", "f.dat", [this] { ++callbacks; });
    frame();
    scene.destroy(panel->object());
    EXPECT_EQ(driven->closes, 1);
    completeOnWorker();  // the flag outlives the panel
    frame();
    EXPECT_EQ(callbacks, 0);
}

TEST_F(DownloadingPanelTest, LaterPanelReplacesTheInstance) {
    DownloadingPanel& second = addDownloadingPanel(scene);
    EXPECT_EQ(DownloadingPanel::Instance().get(), &second);
    // Destroying the older panel must not clear an instance that already points to the newer one.
    scene.destroy(panel->object());
    EXPECT_EQ(DownloadingPanel::Instance().get(), &second);
}

// With the real downloader: a file on disk is handed to it, which confirms a complete one
// with the length query alone and resumes a partial one.
class DownloadingPanelFileTest : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the workers have ended while the server
    // and the folder still exist.
    void TearDown() override { EXPECT_EQ(HttpDownLoad::stopAll(5s), 0); }

    // Steps frames (each waiting 1 ms of real time for the worker) until the callback ran.
    bool runUntilCallback(DownloadingPanel& panel, const Ref<SceneObject>& object, int& callbacks) {
        for (int i = 0; i < 10000 && callbacks == 0; ++i) {
            // Checked before the panel is touched, because the panel reference dies with its
            // object.
            if (!object) return false;
            // A download that ended without completing the panel will not call back, so the wait
            // gives up here instead of running through all 10000 frames.
            if (panel.download() && panel.download()->isFinished() && !panel.isComplete()) return false;
            clock.advanceSeconds(1.0 / 60.0);
            scene.step(1.0 / 60.0);
            std::this_thread::sleep_for(1ms);
        }
        return callbacks == 1;
    }

    ManualClock clock;
    Scene scene{SceneRole::live, clock};
    test::TempDir dir;
    test::HttpTestServer server;
    const std::string body = std::string(3000, 'v');
};

TEST_F(DownloadingPanelFileTest, ExistingFileCompletesAtOnceOrResumes) {
    server.serve("/f.dat", {.body = std::make_shared<const std::string>(body)});
    const std::string folder = dir.path().string() + "/";
    struct Case {
        std::string before;
        size_t gets;
    };
    // A file with all 3000 bytes needs no GET, since the length query already matches; one with
    // the first 1000 needs a single GET for the rest.
    for (const Case& c : {Case{body, 0}, Case{body.substr(0, 1000), 1}}) {
        server.clearRequests();
        test::put(folder + "f.dat", c.before);
        DownloadingPanel& panel = addDownloadingPanel(scene);
        const Ref<SceneObject> object = panel.object().ref();
        int callbacks = 0;
        panel.downLoad(server.url("/f.dat"), folder, "f.dat", [&] { ++callbacks; });
        ASSERT_TRUE(runUntilCallback(panel, object, callbacks)) << c.before.size();
        EXPECT_EQ(panel.txtProgress->text, "100");
        EXPECT_EQ(test::slurp(folder + "f.dat"), body);
        size_t gets = 0;
        // The server also records the length query, so just the GETs are counted.
        for (const auto& r : server.requests()) gets += r.method == "GET" ? 1 : 0;
        EXPECT_EQ(gets, c.gets) << c.before.size();
        // Ten frames are about 0.17 s, longer than the removal delay, so this panel is gone before
        // the next case adds its own.
        for (int i = 0; i < 10 && object; ++i) scene.step(1.0 / 60.0);
        EXPECT_FALSE(object);
    }
}

TEST_F(DownloadingPanelFileTest, StoppingTheModuleEndsItsDownloadsWithinTheReadTimeOut) {
    LogCapture log;
    // Each answer sends 1024 of the 3000 bytes and then goes quiet for 10 s, which leaves the
    // workers blocked in a read when the module is stopped.
    server.serve("/f.dat", {.body = std::make_shared<const std::string>(body), .stallAfter = 1024, .stallMs = 10000});
    ModuleOptions options;
    options.dataDir = dir.path().string();
    auto module = std::make_unique<Module>(options, clock);
    std::vector<Ref<DownloadingPanel>> panels;
    for (int i = 0; i < 3; ++i) {
        DownloadingPanel& panel = addDownloadingPanel(module->scene());
        panel.downLoad(server.url("/f.dat"), dir.path().string() + "/", "f" + std::to_string(i) + ".dat", nullptr);
        panels.push_back(refTo(panel));
    }
    module->frame(1.0 / 60.0);
    // The lambda lets the polling loop return from the middle. Progress above zero means the first
    // block has arrived, so the stop below hits running transfers rather than ones that have yet
    // to start.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 5000; ++i) {
            bool all = true;
            for (const auto& panel : panels) all = all && panel->download()->progress() > 0.0f;
            if (all) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }()) << "every download is under way";
    // No wait follows, so destroying the module must itself have ended the workers by the time it
    // returns.
    module.reset();
    EXPECT_EQ(HttpDownLoad::runningCount(), 0);
    // Ended by the stop (each logs its end), not by the stall's time-out (which fails them).
    EXPECT_EQ(log.count("download finished"), 3u);
    EXPECT_FALSE(log.contains("download failed: "));
}

}  // namespace
}  // namespace velmo

// The developer load buttons: the loaders' listening (once per enable, none while disabled),
// their stub click and their Open by name; then, in the module's own scene, a touch on each
// developer button against the host sending the same command: the same log and messages.
#include "panels/RuntimeLoader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge_test_support.h"
#include "module/module_view.h"
#include "panels/panel_scene.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "support/test_support.h"
#include "viewer/ModelController.h"

namespace velmo {

// Declared in velmo itself: inside the unnamed namespace below it would be a different type from
// the one the loader's header can name.
struct RuntimeLoaderTestAccess {
    static void open(RuntimeLoader& loader, const std::string& path) { loader.Open(path); }
};

namespace {

constexpr double kFrame = 1.0 / 60.0;

// Takes one command by name and notes its argument.
class Receiver : public CopyableComponent<Receiver> {
public:
    explicit Receiver(std::string method) : method_(std::move(method)) {}
    // False means that this component does not take the method. When no component on the object
    // takes it, the send is logged as having no receiver, which the Open test counts. A missing
    // argument is noted as "(none)" to keep it apart from an empty one.
    bool receive(std::string_view method, const std::optional<std::string>& argument) override {
        if (method != method_) return false;
        received.push_back(argument.value_or("(none)"));
        return true;
    }
    std::vector<std::string> received;

private:
    std::string method_;
};

class Loaders : public ::testing::Test {
protected:
    // Both loaders listen to the same button, so one click reaches both. They sit on separate
    // objects so that a test can deactivate the model loader's holder and leave the AR loader
    // listening.
    Loaders() : scene(SceneRole::live, clock) {
        SceneObject& canvas = scene.createObject("Canvas");
        canvas.addComponent<UiCanvas>();
        SceneObject& buttonObject = scene.createObject("Button", &canvas);
        button = &buttonObject.addComponent<UiButton>();
        holder = &scene.createObject("Holder");
        model = &holder->addComponent<RuntimeModelLoader>(refTo(*button));
        SceneObject& arHolder = scene.createObject("ARHolder");
        ar = &arHolder.addComponent<RuntimeARLoader>(refTo(*button));
    }
    // A tap in the middle of the screen, where the button fills the canvas.
    void click() {
        // Press and release go into separate frames, because setTouches gives the touches of a
        // single step. The clear afterwards leaves no finger over for the next click.
        scene.input().setTouches({Touch{1, {640, 360}, {}, TouchPhase::began}});
        scene.step(kFrame);
        scene.input().setTouches({Touch{1, {640, 360}, {}, TouchPhase::ended}});
        scene.step(kFrame);
        scene.input().clear();
    }

    ManualClock clock;
    // The scene is built with a reference to the clock, so the clock has to be declared before it.
    Scene scene;
    UiButton* button = nullptr;
    SceneObject* holder = nullptr;
    RuntimeModelLoader* model = nullptr;
    RuntimeARLoader* ar = nullptr;
};

TEST_F(Loaders, EachSendsItsOwnCommand) {
    EXPECT_EQ(model->command(), "loadAsset");
    EXPECT_EQ(ar->command(), "loadAR");
}

TEST_F(Loaders, AClickReachesAnEnabledLoaderOnlyAndOnlyLogs) {
    LogCapture log;
    click();
    EXPECT_EQ(log.count("OnClick not implemented:RuntimeModelLoader"), 1u);
    EXPECT_EQ(log.count("OnClick not implemented:RuntimeARLoader"), 1u);
    click();
    EXPECT_EQ(log.count("OnClick not implemented:RuntimeModelLoader"), 2u) << "once per click";
    model->setEnabled(false);
    click();
    EXPECT_EQ(log.count("OnClick not implemented:RuntimeModelLoader"), 2u) << "a disabled loader does not hear it";
    EXPECT_EQ(log.count("OnClick not implemented:RuntimeARLoader"), 3u);
    // The object is deactivated before the loader is enabled again, so the loader is enabled by
    // its own flag but still inactive through its object. The AR loader, on another object, hears
    // all four clicks.
    holder->setActive(false);
    model->setEnabled(true);
    click();
    EXPECT_EQ(log.count("OnClick not implemented:RuntimeModelLoader"), 2u) << "nor one whose object is inactive";
    EXPECT_EQ(log.count("OnClick not implemented:RuntimeARLoader"), 4u);
    // The sum of the counts above: two lines from the model loader and four from the AR loader.
    EXPECT_EQ(log.lines().size(), 6u) << "nothing but the stub's lines: nothing loaded, nothing sent";
}

TEST_F(Loaders, EnablingAgainAndAgainLeavesOneListenerEach) {
    EXPECT_EQ(button->onClick.listenerCount(), 2u);
    for (int i = 0; i < 3; ++i) {
        model->setEnabled(false);
        // Checked in every round: a listener left behind by disabling shows up here at once, and
        // one added twice shows up in the next round or in the total after the loop.
        EXPECT_EQ(button->onClick.listenerCount(), 1u);
        model->setEnabled(true);
    }
    EXPECT_EQ(button->onClick.listenerCount(), 2u);
    // The listener must be gone at once, with no scene step in between. The model pointer must not
    // be used after this.
    scene.destroy(*model);
    EXPECT_EQ(button->onClick.listenerCount(), 1u) << "a destroyed loader takes its listener away";
}

TEST_F(Loaders, OpenSendsTheCommandByNameToItsOwnObject) {
    LogCapture log;
    RuntimeLoaderTestAccess::open(*model, "/sdcard/Cat.dat");
    EXPECT_EQ(log.count("message has no receiver:loadAsset"), 1u) << "no component on the object takes loadAsset";
    EXPECT_EQ(log.lines().size(), 1u);

    auto& taker = holder->addComponent<Receiver>("loadAsset");
    // On the same object but under another name, so it shows that the name alone decides who takes
    // the command.
    auto& other = holder->addComponent<Receiver>("loadAR");
    RuntimeLoaderTestAccess::open(*model, "/sdcard/Cat.dat");
    EXPECT_EQ(taker.received, std::vector<std::string>{"/sdcard/Cat.dat"});
    EXPECT_TRUE(other.received.empty());
    // Still the one line from the first Open: with a receiver present, the second adds nothing to
    // the log.
    EXPECT_EQ(log.lines().size(), 1u);
}

// --- in the module's scene ------------------------------------------------------------------

struct ModuleRun {
    std::vector<std::string> log;  // without the loaders' stub lines
    std::vector<std::string> messages;
    // Counted apart because only a tap reaches the loaders. Left in the log, these lines would
    // make a tapped run differ from a host run every time.
    size_t stubLines = 0;
    bool inAR = false;
};

// One module from start-up: three frames, then `command` with `argument`, by the host
// (between frames 2 and 3) or by a tap on the developer button (down in frame 1, up in
// frame 2: the command runs at the start of frame 3), then `frames` more frames.
ModuleRun runModule(const std::string& dataDir, const std::string& command, const std::string& argument, bool byButton,
                    int frames) {
    // The recorders stand outside the inner block so that they outlive the view and also catch
    // what it logs or sends while it is torn down. The view is gone before the next run starts its
    // own module.
    test::LogRecorder log;
    test::MessageRecorder messages;
    ManualClock clock;
    ModuleRun run;
    {
        ModuleView view(ModuleOptions{dataDir, 1280, 720}, clock, nullptr);
        view.module().run({"JavaAPI", "setMessageActivity", "com.example.Receiver"});
        const PanelObjects& panels = view.module().objects().panels;
        // Switched on in both runs, not just the tapped one, so that the two modules are set up
        // alike.
        panels.developerButtons->setActive(true);
        // Anything other than "loadAsset" selects the AR button, so a new command would need its
        // own case here.
        DeveloperLoadButton& button = command == "loadAsset" ? *panels.modelLoadButton : *panels.arLoadButton;
        button.path = byButton ? argument : "";
        UiBox box;
        // The size must equal the one in ModuleOptions above, or the tap at the box's centre could
        // miss the button.
        EXPECT_TRUE(uiScreenLayout(button.object(), 1280, 720, box));
        const glm::vec2 at = (box.min + box.max) * 0.5f;
        auto frame = [&](std::vector<Touch> touches) {
            // Module time is stepped: a load's jobs on the workers end before the next frame.
            if (Ref<ModelController> viewer = ModelController::Instance()) viewer->finishLoadJobs();
            clock.advanceSeconds(kFrame);
            view.frame(kFrame, std::move(touches));
        };
        // The host run draws the same two frames without touches. Both runs then issue the command
        // at the same module time and can be compared line by line.
        frame(byButton ? std::vector<Touch>{Touch{0, at, {}, TouchPhase::began}} : std::vector<Touch>{});
        frame(byButton ? std::vector<Touch>{Touch{0, at, {}, TouchPhase::ended}} : std::vector<Touch>{});
        if (!byButton) view.module().run({"JavaAPI", command, argument});
        // With 90 frames of a sixtieth this gives a load one and a half seconds of module time to
        // finish.
        for (int i = 0; i < frames; ++i) frame({});
        // Has to be read here, while the view still exists.
        run.inAR = view.module().objects().javaApi->inARView();
    }
    for (const std::string& line : log.items()) {
        const bool stub = line.find("OnClick not implemented:") != std::string::npos;
        if (stub) ++run.stubLines;
        if (!stub) run.log.push_back(line);
    }
    run.messages = messages.items();
    return run;
}

// Counts the items that contain the fragment, not its occurrences: an item holding it twice adds
// one.
size_t countOf(const std::vector<std::string>& items, std::string_view fragment) {
    size_t n = 0;
    for (const std::string& item : items) n += item.find(fragment) != std::string::npos ? 1 : 0;
    return n;
}

TEST(DeveloperLoadButtons, ATapSendsWhatTheHostWouldAndTheBridgeDoesTheSame) {
    test::TempDir data;
    struct Load {
        std::string command;
        std::string argument;
        const char* outcome;  // the message a load ends with (null: none)
    };
    // The second load names a file that is never created in the temporary directory. It has no
    // outcome message to count, but both runs must still fail in the same way.
    std::vector<Load> loads{{"loadAsset", VELMO_SAMPLE_DAT, "MSG_Load_Model_Complete"},
                            {"loadAsset", data.file("missing.dat"), nullptr}};
    if (std::filesystem::exists(VELMO_AR_SAMPLE_DAT)) {
        // The AR command takes one argument, the picture's path and the package's path joined by a
        // comma.
        loads.push_back(
            {"loadAR", std::string(VELMO_AR_SAMPLE_PICTURE) + "," + VELMO_AR_SAMPLE_DAT, "MSG_Load_AR_Complete"});
    } else {
        // The sample AR package comes with the AR view; until then the route alone.
        loads.push_back({"loadAR", VELMO_AR_SAMPLE_PICTURE, nullptr});
    }
    for (const Load& load : loads) {
        SCOPED_TRACE(load.command + " " + load.argument);
        const ModuleRun host = runModule(data.path().string(), load.command, load.argument, false, 90);
        const ModuleRun tapped = runModule(data.path().string(), load.command, load.argument, true, 90);
        // Whole lists are compared, so the order of the lines matters as well as their text.
        EXPECT_EQ(tapped.log, host.log);
        EXPECT_EQ(tapped.messages, host.messages);
        if (load.outcome != nullptr) {
            EXPECT_EQ(countOf(tapped.messages, load.outcome), 1u);
        }
        // This holds for the picture-only argument too: the AR view is entered whether or not a
        // package comes with it.
        EXPECT_EQ(tapped.inAR, load.command == "loadAR") << "the command ran: the view it enters is entered";
        EXPECT_EQ(host.inAR, tapped.inAR);
        if (load.command == "loadAsset") {
            EXPECT_EQ(countOf(tapped.log, "load url is:" + load.argument), 1u);
        }
        // The button has two effects on a tap: it sends its command, and the loader listening to
        // it logs its stub line.
        EXPECT_EQ(tapped.stubLines, 1u) << "the loader heard the tap too, and only logged";
        EXPECT_EQ(host.stubLines, 0u);
    }
}

}  // namespace
}  // namespace velmo

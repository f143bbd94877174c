/*
 * These tests drive the bridge the way a host does: a command names an object, a method and an
 * optional text, Module::run hands it to JavaAPI, and the test reads what came out. Results show
 * up as log lines, as host messages recorded in place of the Java call, as calls on recording
 * controllers, and as the active state of scene objects. Time comes from a manual clock, so
 * start-up work happens only when a test runs a frame. Sound switches are static and shared by the
 * tests of the process, so a test that changes them puts them back.
 */
#include "bridge/JavaAPI.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <memory>

#include "audio/SoundPlayer.h"
#include "bridge_test_support.h"
#include "camera/RotateByCamera.h"
#include "module/module.h"
#include "support/test_support.h"

namespace velmo {
namespace {

using test::Calls;

// A module on a manual clock with the host's messages recorded. The module's own
// ModelController stays; `withRecorders()` puts recording controllers in front of it.
class BridgeTest : public ::testing::Test {
protected:
    // The data folder has to be in the options before the module is built from them. The message
    // and log recorders are members, so they are already installed here and miss nothing the
    // module says from its construction on.
    void SetUp() override {
        options.dataDir = temp.path().string();
        module = std::make_unique<Module>(options, clock);
    }

    // Valid only while the module lives; a test that resets the module must not call it
    // afterwards.
    JavaAPI& bridge() { return *module->objects().javaApi; }
    // Takes the same path as a host call instead of calling JavaAPI directly, so the lookup by
    // name is tested too. The command has run when this returns, which is why tests check its
    // effects without a frame in between. No argument and an empty argument are different inputs.
    void command(const std::string& method, std::optional<std::string> argument = std::nullopt) {
        module->run({"JavaAPI", method, std::move(argument)});
    }
    // The clock moves by the same step the frame is told about, so code that reads the clock and
    // code that uses the frame's delta agree.
    void frame() {
        clock.advanceSeconds(1.0 / 60);
        module->frame(1.0 / 60);
    }
    // Recording model viewer (replacing the module's as Instance), recording AR controller
    // under the AR root (published when the AR view is first entered) and an orbit camera.
    void withRecorders() {
        // Both recorders write into the one list, so a test can check the order of calls across
        // the two controllers and not just within each.
        Scene& scene = module->scene();
        scene.createObject("RecordingModel", module->objects().modelObject.get())
            .addComponent<test::RecordingModelController>(&calls);
        scene.createObject("RecordingAR", module->objects().arObject.get())
            .addComponent<test::RecordingARController>(&calls);
        // Kept so a test can see which camera the orbit is given when the view changes.
        orbit = refTo(scene.createObject("Orbit").addComponent<RotateByCamera>());
    }
    std::vector<std::string> messages() const { return sent.items(); }

    test::TempDir temp;
    ModuleOptions options;
    ManualClock clock;
    test::MessageRecorder sent;
    LogCapture log;
    std::unique_ptr<Module> module;
    Calls calls;
    Ref<RotateByCamera> orbit;
};

// --- start-up -------------------------------------------------------------------------------

TEST_F(BridgeTest, StartUpWithoutAHostClassOnlyLogsBothMessages) {
    // The start-up messages belong to the first frame. With no class named they are logged but not
    // sent, so the log holds two lines and the recorder none.
    frame();
    EXPECT_EQ(log.count("send native message: "), 2u);
    const auto lines = log.lines();
    // The two lines must be neighbours, not merely both present. The end is checked before each
    // step, because reading past the last line would be undefined.
    const auto first = std::find(lines.begin(), lines.end(), "send native message: MSG_INIT_Complete");
    ASSERT_NE(first, lines.end());
    ASSERT_NE(first + 1, lines.end());
    EXPECT_EQ(*(first + 1), "send native message: MSG_Version_3.0.6");
    EXPECT_TRUE(messages().empty());
    EXPECT_FALSE(module->objects().errorPanel->activeSelf());
    EXPECT_TRUE(std::filesystem::is_directory(temp.path() / "DownLoads"));
    EXPECT_EQ(bridge().downLoadFolder(), temp.path().string() + "/DownLoads/");
}

// The name is stored before the first frame, so the start-up messages find a receiver. The second
// frame shows that they go out once and are not repeated.
TEST_F(BridgeTest, HostClassNamedBeforeTheFirstFrameHearsStartUpInOrder) {
    command("setMessageActivity", "com.example.Receiver");
    frame();
    frame();
    EXPECT_EQ(messages(), (std::vector<std::string>{"com.example.Receiver|MSG_INIT_Complete",
                                                    "com.example.Receiver|MSG_Version_3.0.6"}));
}

// Messages sent while no class is named are not kept for later: naming one after the first frame
// does not bring them back.
TEST_F(BridgeTest, HostClassNamedLateMissesStartUp) {
    frame();
    command("setMessageActivity", "com.example.Receiver");
    frame();
    EXPECT_TRUE(messages().empty());
}

// An ordinary file stands where the data folder should be, so no folder can be created below it.
// The fixture is not used because it would build its module on a good folder. The failure costs
// one log line, and both start-up messages still go out.
TEST(BridgeStartUp, DownloadFolderThatCannotBeMadeIsLoggedAndStartUpStillReportsReady) {
    test::TempDir temp;
    const std::string blocker = temp.file("file");
    test::put(blocker, "not a folder");
    ManualClock clock;
    test::MessageRecorder sent;
    LogCapture log;
    Module module({blocker, 640, 480}, clock);
    module.run({"JavaAPI", "setMessageActivity", "h.R"});
    module.frame(0.016);
    EXPECT_EQ(log.count("create download folder error:" + blocker + "/DownLoads/"), 1u);
    EXPECT_EQ(sent.items(), (std::vector<std::string>{"h.R|MSG_INIT_Complete", "h.R|MSG_Version_3.0.6"}));
}

// --- numbers ----------------------------------------------------------------------------------

struct NumberCase {
    const char* text;
    float expected;
    bool logged;  // "error string:" + text
};
// Lets the test framework show the text in a failure; without it the struct would be printed as
// raw bytes.
void PrintTo(const NumberCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class ParseFloatValueTest : public ::testing::TestWithParam<NumberCase> {};

// A bare JavaAPI with no module around it is enough, since parsing touches no scene. Each text
// runs once per locale the machine offers, and the result must not depend on which one is set.
TEST_P(ParseFloatValueTest, ReadsDotDecimalsAndRejectsWhatIsNotAFiniteNumber) {
    const NumberCase& c = GetParam();
    JavaAPI api;
    // Under a comma-decimal locale too, when the machine has one.
    for (const char* locale : {"C", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        // The null argument only asks for the current locale. The answer is copied because the
        // next setlocale call may overwrite the storage it points to.
        const std::string previous = std::setlocale(LC_ALL, nullptr);
        // A missing locale leaves the current one in place, so skipping needs no restore. The C
        // locale exists everywhere, so each text is checked at least once.
        if (std::setlocale(LC_ALL, locale) == nullptr) continue;
        LogCapture log;
        const float value = api.parseFloatValue(c.text);
        // Put back before the checks, so a failing check cannot leave the process in a foreign
        // locale.
        std::setlocale(LC_ALL, previous.c_str());
        EXPECT_FALSE(std::isnan(value));
        EXPECT_FLOAT_EQ(value, c.expected) << "\"" << c.text << "\" under " << locale;
        // The count looks for a fragment, and for the empty text the fragment is just the prefix,
        // which would match any error line. The check below that the log holds exactly one line
        // closes that gap.
        EXPECT_EQ(log.count(std::string("error string:") + c.text), c.logged ? 1u : 0u) << c.text;
        if (c.logged) {
            EXPECT_EQ(log.lines().size(), 1u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseFloatValueTest,
                         ::testing::Values(NumberCase{"1.5", 1.5f, false}, NumberCase{"-2", -2.0f, false},
                                           NumberCase{"+3.25", 3.25f, false}, NumberCase{" 12 ", 12.0f, false},
                                           NumberCase{"\t7\n", 7.0f, false}, NumberCase{".5", 0.5f, false},
                                           NumberCase{"5.", 5.0f, false}, NumberCase{"1e3", 1000.0f, false},
                                           NumberCase{"2.5E-1", 0.25f, false}, NumberCase{"1,000.5", 1000.5f, false},
                                           NumberCase{"1,5", 15.0f, false}, NumberCase{"1e-999", 0.0f, false},
                                           NumberCase{"", 0.0f, true}, NumberCase{"abc", 0.0f, true},
                                           NumberCase{"nan", 0.0f, true}, NumberCase{"NaN", 0.0f, true},
                                           NumberCase{"inf", 0.0f, true}, NumberCase{"-Infinity", 0.0f, true},
                                           NumberCase{"1e999", 0.0f, true}, NumberCase{"1e39", 0.0f, true},
                                           NumberCase{"1.5.2", 0.0f, true}, NumberCase{",5", 0.0f, true},
                                           NumberCase{"1e", 0.0f, true}, NumberCase{"- 1", 0.0f, true},
                                           NumberCase{"0x10", 0.0f, true}, NumberCase{"1 2", 0.0f, true}));

// --- routing ----------------------------------------------------------------------------------

enum class View { model, ar };

// An empty expected list is a real expectation: the command must reach neither controller in that
// view.
struct RouteCase {
    View view;
    const char* command;
    std::optional<std::string> argument;
    Calls expected;
};
void PrintTo(const RouteCase& c, std::ostream* out) {
    *out << (c.view == View::model ? "model view: " : "AR view: ") << c.command;
}

class RoutingTest : public BridgeTest, public ::testing::WithParamInterface<RouteCase> {};

// The whole list is compared, so a missing call, an extra one or a wrong order fails.
TEST_P(RoutingTest, CommandReachesTheActiveViewsController) {
    const RouteCase& c = GetParam();
    withRecorders();
    frame();
    // Both views have been shown (the AR controller publishes itself when the AR root is
    // first activated); the case's view is the one entered last.
    if (c.view == View::model) {
        command("loadAR", "");
        command("loadAsset", "/m/Cat.dat");
    } else {
        command("loadAsset", "/m/Cat.dat");
        command("loadAR", "");
    }
    // Entering the views made calls of its own, which must not count towards the case.
    calls.clear();
    // Starts after the set-up, so it sees only what the command under test logs.
    LogCapture quiet;
    command(c.command, c.argument);
    EXPECT_EQ(calls, c.expected) << c.command;
    // No command but the view switches changes the mode or the roots.
    EXPECT_EQ(bridge().inARView(), c.view == View::ar);
    EXPECT_EQ(module->objects().arObject->activeSelf(), c.view == View::ar);
    EXPECT_EQ(module->objects().modelObject->activeSelf(), c.view == View::model);
    // A command that has no effect in a view must be ignored by rule, not because its controller
    // was absent, which would log a skipped line.
    EXPECT_EQ(quiet.count("skipped"), 0u);
}

// Most model commands are silent in the AR view, but clearEnviroment reaches the model viewer from
// both. The unload commands go by their own name and not by the active view: unloadAR clears AR
// even from the model view. Where one command makes two calls the order is fixed, voice before
// action for doubleTap and AR before model for unloadAll. An empty argument is passed on as it is,
// as setScale shows.
INSTANTIATE_TEST_SUITE_P(
    Commands, RoutingTest,
    ::testing::Values(
        RouteCase{View::model, "resetView", {}, {"model:resetView"}}, RouteCase{View::ar, "resetView", {}, {}},
        RouteCase{View::model, "rotate", "30", {"model:rotate(30)"}}, RouteCase{View::ar, "rotate", "30", {}},
        RouteCase{View::model, "rotateUpDown", "-4", {"model:rotateUpDown(-4)"}},
        RouteCase{View::ar, "rotateUpDown", "-4", {}}, RouteCase{View::model, "scale", "2", {"model:scale(2)"}},
        RouteCase{View::ar, "scale", "2", {}}, RouteCase{View::model, "setRotation", "90", {"model:setRotation(90)"}},
        RouteCase{View::ar, "setRotation", "90", {}}, RouteCase{View::model, "setScale", "", {"model:setScale()"}},
        RouteCase{View::ar, "setScale", "1", {}},
        RouteCase{View::model, "setBgImage", "/p/bg.png", {"model:setBgImage(/p/bg.png)"}},
        RouteCase{View::ar, "setBgImage", "/p/bg.png", {}},
        RouteCase{View::model, "setEnviromentType", "2", {"model:setEnviromentType(2)"}},
        RouteCase{View::ar, "setEnviromentType", "2", {}},
        RouteCase{View::model, "clearEnviroment", {}, {"model:clearEnviroment"}},
        RouteCase{View::ar, "clearEnviroment", {}, {"model:clearEnviroment"}},
        RouteCase{View::model, "takePhoto", "/p/a.jpg", {}},
        RouteCase{View::ar, "takePhoto", "/p/a.jpg", {"ar:takePhoto(/p/a.jpg)"}},
        RouteCase{View::model, "playAction", {}, {"model:playAction"}},
        RouteCase{View::ar, "playAction", {}, {"ar:playAction"}},
        RouteCase{View::model, "playSound", {}, {"model:playSound"}},
        RouteCase{View::ar, "playSound", {}, {"ar:playSound"}},
        RouteCase{View::model, "playVoice", {}, {"model:playVoice"}},
        RouteCase{View::ar, "playVoice", {}, {"ar:playVoice"}},
        RouteCase{View::model, "doubleTap", {}, {"model:playVoice", "model:playAction"}},
        RouteCase{View::ar, "doubleTap", {}, {"ar:playVoice", "ar:playAction"}},
        RouteCase{View::model, "unloadAll", {}, {"ar:clearAll", "model:clearAsset"}},
        RouteCase{View::ar, "unloadAll", {}, {"ar:clearAll", "model:clearAsset"}},
        RouteCase{View::model, "unloadAR", {}, {"ar:clearAll"}}, RouteCase{View::ar, "unloadAR", {}, {"ar:clearAll"}},
        RouteCase{View::model, "unloadAsset", {}, {"model:clearAsset"}},
        RouteCase{View::ar, "unloadAsset", {}, {"model:clearAsset"}},
        RouteCase{View::model, "stopSound", {}, {}}, RouteCase{View::ar, "getVersion", {}, {}}));

// An empty list still switches the view and clears both sides, but no scan image call follows. The
// orbit camera is pointed at the AR view's camera as part of the switch.
TEST_F(BridgeTest, LoadAREmptyAfterAModelClearsItAndEntersAnEmptyARView) {
    withRecorders();
    frame();
    command("loadAsset", "/m/Cat.dat");
    calls.clear();
    command("loadAR", "");
    EXPECT_EQ(calls, (Calls{"ar:clearAll", "model:clearAsset"}));
    EXPECT_TRUE(bridge().inARView());
    EXPECT_FALSE(module->objects().modelObject->activeSelf());
    EXPECT_TRUE(module->objects().arObject->activeSelf());
    EXPECT_TRUE(orbit->cameraObject == module->objects().arViewCamera);
    EXPECT_TRUE(messages().empty());
}

// This is the first entry into the AR view, and the recording controller already hears clearAll.
// The AR root is therefore activated, which publishes the controller, before the command looks it
// up.
TEST_F(BridgeTest, LoadARWithAListHandsItToTheARController) {
    withRecorders();
    command("loadAR", "/s/a.jpg,/s/b.dat");
    EXPECT_EQ(calls, (Calls{"ar:clearAll", "model:clearAsset", "ar:setARScanImage(/s/a.jpg,/s/b.dat)"}));
}

TEST_F(BridgeTest, LoadAssetInTheARViewEmptiesAndHidesItBeforeTheModelLoads) {
    withRecorders();
    command("loadAR", "/s/a.jpg");
    calls.clear();
    // Starts as true so the check below also fails if the hook never runs.
    bool arShownDuringLoad = true;
    Ref<test::RecordingModelController> viewer = ModelController::Instance().as<test::RecordingModelController>();
    ASSERT_TRUE(viewer);
    // The state during the load can only be seen from inside loadAsset; after the command the root
    // is hidden either way.
    viewer->onLoadAsset = [&] { arShownDuringLoad = module->objects().arObject->activeSelf(); };
    command("loadAsset", "/m/Cat.dat");
    EXPECT_EQ(calls, (Calls{"ar:clearAll", "model:loadAsset(/m/Cat.dat)"}));
    EXPECT_FALSE(arShownDuringLoad);
    EXPECT_FALSE(bridge().inARView());
    EXPECT_TRUE(module->objects().modelObject->activeSelf());
}

// Each missing part is logged on its own and skipped, and the view still changes. takePhoto then
// shows that a later command in the AR view copes with the missing controller too.
TEST_F(BridgeTest, LoadARWithoutOrbitCameraOrARControllerLogsAndSkipsThem) {
    // The module's scene has an orbit camera; this case is about one that is absent.
    ASSERT_TRUE(RotateByCamera::Instance());
    module->scene().destroy(*RotateByCamera::Instance());
    module->scene().destroy(module->objects().arController->object());
    command("loadAR", "/s/a.jpg");
    EXPECT_EQ(log.count("loadAR skipped, absent:RotateByCamera"), 1u);
    EXPECT_EQ(log.count("loadAR skipped, absent:ARController"), 1u);
    EXPECT_TRUE(bridge().inARView());
    EXPECT_TRUE(module->objects().arObject->activeSelf());
    EXPECT_FALSE(module->objects().modelObject->activeSelf());
    command("takePhoto", "/p/x.jpg");
    EXPECT_EQ(log.count("takePhoto skipped, absent:ARController"), 1u);
}

// Destroying the object empties the viewer reference for the commands that follow. Each of the
// four names its own command in one log line, so a host can tell which call was lost.
TEST_F(BridgeTest, ModelCommandsWithoutAModelViewerLogAndDoNothing) {
    module->scene().destroy(*module->scene().find("ModelController"));
    for (const char* name : {"resetView", "rotate", "playVoice", "loadAsset"}) command(name, "1");
    command("unloadAll");  // its presence tests are silent
    for (const char* name : {"resetView", "rotate", "playVoice", "loadAsset"}) {
        EXPECT_EQ(log.count(std::string(name) + " skipped, absent:ModelController"), 1u) << name;
    }
    EXPECT_EQ(log.count("unloadAll"), 0u);
}

// Unloading empties the views but does not switch between them.
TEST_F(BridgeTest, UnloadAllInTheModelViewKeepsTheModelView) {
    withRecorders();
    command("loadAsset", "/m/Cat.dat");
    command("unloadAll");
    EXPECT_FALSE(bridge().inARView());
    EXPECT_TRUE(module->objects().modelObject->activeSelf());
    EXPECT_FALSE(module->objects().arObject->activeSelf());
}

// For texts that change the switches, startOn is the opposite of expectOn, so a command that did
// nothing would fail. An absent flag means the command came without an argument.
struct SoundCase {
    std::optional<std::string> flag;
    bool startOn;
    bool expectOn;
};
void PrintTo(const SoundCase& c, std::ostream* out) { *out << (c.flag ? '"' + *c.flag + '"' : "absent"); }

class EnableSoundTest : public BridgeTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(EnableSoundTest, OnlyTheText1TurnsSoundOnAndEmptyChangesNothing) {
    const SoundCase& c = GetParam();
    // Sets the static switches directly, so the case does not depend on what an earlier test left.
    SoundPlayer::SetSoundOn(c.startOn);
    command("enableSound", c.flag);
    EXPECT_EQ(SoundPlayer::musicOn, c.expectOn);
    EXPECT_EQ(SoundPlayer::soundfxOn, c.expectOn);
    // The switches outlive the module, so they are turned on again for the next test. The checks
    // above do not return early, so this line is reached even when they fail.
    SoundPlayer::SetSoundOn(true);
}

// The comparison is exact: " 1" with a blank turns sound off, although the number parser accepts
// blanks around a number. Empty is tried from both states to show that it keeps either one.
INSTANTIATE_TEST_SUITE_P(Flags, EnableSoundTest,
                         ::testing::Values(SoundCase{"1", false, true}, SoundCase{"0", true, false},
                                           SoundCase{"true", true, false}, SoundCase{"on", true, false},
                                           SoundCase{" 1", true, false}, SoundCase{"", true, true},
                                           SoundCase{"", false, false}, SoundCase{std::nullopt, false, false}));

// --- error panel, messages, commands by name ----------------------------------------------------

TEST_F(BridgeTest, ErrorPanelShowsTheLastTextUntilHiddenOrTheNextLoad) {
    // A second error replaces the text of the first. The panel goes away on hideError or at the
    // start of the next load, here an empty loadAR.
    frame();
    bridge().showError("加载文件失败");
    bridge().showError("文件路径错误");
    EXPECT_TRUE(module->objects().errorPanel->activeSelf());
    EXPECT_EQ(module->objects().errorText->text, "文件路径错误");
    command("hideError");
    EXPECT_FALSE(module->objects().errorPanel->activeSelf());
    bridge().showError("x");
    command("loadAR", "");
    EXPECT_FALSE(module->objects().errorPanel->activeSelf());
}

TEST_F(BridgeTest, MissingModelFileShowsTheErrorAndSendsTheErrorMessage) {
    command("setMessageActivity", "h.R");
    frame();
    command("loadAsset", temp.file("nothing/Cat.dat"));
    // The start-up messages came first, so the error is the last entry and the list cannot be
    // empty here if start-up worked.
    EXPECT_EQ(messages().back(), "h.R|MSG_Load_Model_Error");
    EXPECT_TRUE(module->objects().errorPanel->activeSelf());
    EXPECT_EQ(module->objects().errorText->text, "文件不存在");
    EXPECT_EQ(log.count("load url is:" + temp.file("nothing/Cat.dat")), 1u);
}

// An empty class name is stored like any other and switches sending off.
TEST_F(BridgeTest, SetMessageActivityStoresAnyTextAndLogsIt) {
    command("setMessageActivity", "a.B");
    command("setMessageActivity", "");
    EXPECT_EQ(bridge().currentMessageActivity(), "");
    EXPECT_EQ(log.count("set message activity is:a.B"), 1u);
    // Counts by fragment, so this matches both lines: the one ending in a.B and the one with
    // nothing after the colon.
    EXPECT_EQ(log.count("set message activity is:"), 2u);
    bridge().velmoMessageToNative("MSG_AR_Lost");
    EXPECT_TRUE(messages().empty());
}

// The object is looked up before the method, so an unknown object is reported alone and a known
// one together with the method it lacks.
TEST_F(BridgeTest, UnknownObjectsAndCommandsAreLoggedAndIgnored) {
    module->run({"Nobody", "loadAsset", "x"});
    module->run({"JavaAPI", "launchRockets", std::nullopt});
    EXPECT_EQ(log.count("unknown host object:Nobody"), 1u);
    EXPECT_EQ(log.count("unknown host command:JavaAPI.launchRockets"), 1u);
}

TEST_F(BridgeTest, VersionAndInstanceFollowTheModulesLife) {
    EXPECT_EQ(bridge().getVersion(), "3.0.6");
    EXPECT_TRUE(JavaAPI::Instance() == module->objects().javaApi);
    EXPECT_TRUE(ModelController::Instance());
    // Instance() must turn empty with the module and not keep pointing at a destroyed component.
    module.reset();
    EXPECT_FALSE(JavaAPI::Instance());
    EXPECT_FALSE(ModelController::Instance());
}

// Without a Java VM in the process, every send ends in the channel's error line.
TEST(MessageChannelWithoutVm, SendFailsIntoTheErrorLineAndTheCallerGoesOn) {
    ManualClock clock;
    test::TempDir temp;
    // Built before the log capture, so construction lines stay out of the exact comparisons below.
    // No message recorder is installed here, so the send takes the real Java path.
    Module module({temp.path().string(), 640, 480}, clock);
    LogCapture log;
    JavaAPI& api = *module.objects().javaApi;
    api.velmoMessageToNative("MSG_AR_Lost");
    // With no class named the send stops after its log line and never looks for a VM, hence no
    // error.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"send native message: MSG_AR_Lost"}));
    log.clear();
    api.setMessageActivity("com.example.Receiver");
    api.velmoMessageToNative("MSG_AR_Lost");
    const auto lines = log.lines();
    // Naming the class logs a line of its own, then come the send line and the error line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "send native message: MSG_AR_Lost");
    EXPECT_EQ(lines[2].rfind("android send message to native error:no Java VM", 0), 0u) << lines[2];
}

}  // namespace
}  // namespace velmo

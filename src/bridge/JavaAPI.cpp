/*
 * Carries out host commands that arrive as a name with an optional text. receive() looks the name
 * up in kRoutes, picks the model-view or AR-view action by isInAR, and the action calls a member
 * function on the bridge or on a controller looked up at that moment. loadAsset and loadAR set
 * isInAR, so they decide where later commands such as playVoice land. Text for the host leaves
 * through velmoMessageToNative, which needs the class name kept in messageActivity, while error
 * texts go to the panel. hostCommands() describes the commands from the same table that routes
 * them.
 */
#include "bridge/JavaAPI.h"

#include "bridge/host_reference.h"

#include <array>

#include "ar/ARController.h"
#include "audio/SoundPlayer.h"
#include "camera/RotateByCamera.h"
#include "platform/files.h"
#include "platform/host_number.h"
#include "platform/host/host_link.h"
#include "platform/log.h"
#include "platform/named_calls.h"
#include "platform/paths.h"
#include "viewer/ModelController.h"

namespace velmo {
namespace {

// The view switches go through this test, so a scene reference that is null is skipped without a
// log line and the rest of the switch still runs.
void setActive(const Ref<SceneObject>& object, bool active) {
    if (object) object->setActive(active);
}

// The model view's controller when present; logs the skipped command otherwise.
Ref<ModelController> modelViewer(std::string_view command) {
    Ref<ModelController> viewer = ModelController::Instance();
    if (!viewer) logLine(command, " skipped, absent:", "ModelController");
    return viewer;
}

// Same contract as modelViewer: the command name only feeds the log line, and a null result tells
// the caller to skip. Code that must stay silent about an absent controller asks Instance()
// directly, as unloadAR does.
Ref<ARController> arController(std::string_view command) {
    Ref<ARController> controller = ARController::Instance();
    if (!controller) logLine(command, " skipped, absent:", "ARController");
    return controller;
}


}  // namespace

// --- numbers (the reader is the platform's, platform/host_number.h) --------------------------

float JavaAPI::parseFloatValue(const std::string& str) const { return parseHostNumber(str); }

// --- lifecycle ---------------------------------------------------------------------------

void JavaAPI::onCreate() {
    instance_.publish(*this);
    // Registers the bridge as the host::Provider, the private base through which the rest of the
    // module reaches showError, hideError and sendMessage.
    host::setProvider(this);
}

void JavaAPI::onDestroy() {
    // Undoes both registrations of onCreate. The provider is registered as a plain pointer, so it
    // has to be cleared before this object goes.
    instance_.withdraw(*this);
    host::clearProvider(this);
}

void JavaAPI::start() {
    // The messages come last, so a host that hears of the start finds the panel hidden and the
    // folder already attempted. Both are only logged if setMessageActivity has not run by then.
    hideError();
    checkAppFolder();
    velmoMessageToNative(msgInitComplete);
    velmoMessageToNative(msgVersion + versionString);
}

void JavaAPI::remapRefs(const RefRemapper& remapper) {
    // The list covers the Ref members of the class. A reference added to the class needs a line
    // here too, or the remapper never sees it.
    remapper.remap(ARViewCamera);
    remapper.remap(ARObject);
    remapper.remap(ModelObject);
    remapper.remap(errorPanel);
    remapper.remap(errorText);
    remapper.remap(mainObjectContainer);
}

void JavaAPI::checkAppFolder() {
    // The path is stored before the folder is attempted, so downLoadFolder() returns it even after
    // a failure. The stored form ends in a slash, the form passed to createDirectories does not.
    const std::string& persistent = appPaths().persistentDataPath;
    appDownLoadFolder = persistent + "/DownLoads/";
    // Nothing reads the folder, and a host waits for the start-up messages: a failure is
    // logged and start-up goes on.
    const Status made = createDirectories(persistent + "/DownLoads");
    if (!made) logLine("create download folder error:", appDownLoadFolder, " (", made.message(), ")");
}

// --- messages and the error panel -----------------------------------------------------------

void JavaAPI::velmoMessageToNative(const std::string& msg) {
    // Logging comes before the test for a receiver, so the log also shows messages that go
    // nowhere. A send that fails is logged and dropped: there is no retry and the caller is not
    // told.
    logLine("send native message: ", msg);
    if (messageActivity.empty()) return;
    const Status sent = sendToHost(messageActivity, msg);
    if (!sent) logLine("android send message to native error:", sent.message());
}

void JavaAPI::showError(const std::string& str) {
    // The panel appears even when no text element is wired; the text is then dropped. hideError
    // only deactivates the panel and does not clear the text.
    setActive(errorPanel, true);
    if (errorText) errorText->text = str;
}

void JavaAPI::hideError() { setActive(errorPanel, false); }

// --- view switches -------------------------------------------------------------------------

void JavaAPI::loadAsset(const std::string& url) {
    // The mode changes before anything can fail and is not rolled back, so later commands go to
    // the model view even if the load does not succeed.
    isInAR = false;
    hideError();
    // Tested silently: without an AR controller there is nothing to empty, and the load goes on.
    if (Ref<ARController> ar = ARController::Instance()) ar->clearAll();
    setActive(ARObject, false);
    setActive(ModelObject, true);
    // By the time a missing viewer is logged here, the views have already been switched.
    if (Ref<ModelController> viewer = modelViewer("loadAsset")) viewer->loadAsset(url);
}

void JavaAPI::loadAR(const std::string& fileStr) {
    isInAR = true;
    hideError();
    if (Ref<RotateByCamera> orbit = RotateByCamera::Instance()) {
        // From here on the orbit camera moves the AR camera. Only the object it writes to changes:
        // its current angles, velocities and start angles stay as they were.
        orbit->cameraObject = ARViewCamera;
    } else {
        logLine("loadAR skipped, absent:", "RotateByCamera");
    }
    setActive(ARObject, true);
    Ref<ARController> ar = arController("loadAR");
    if (ar) ar->clearAll();
    if (Ref<ModelController> viewer = ModelController::Instance()) viewer->clearAsset();
    setActive(ModelObject, false);
    // The controller may have gone while clearing; test again.
    ar = ARController::Instance();
    // The list is passed on whole, commas included. An empty one ends here, with the view switched
    // and emptied.
    if (!fileStr.empty() && ar) ar->setARScanImage(fileStr);
}

// --- commands of both views ----------------------------------------------------------------

void JavaAPI::enableSound(const std::string& flag) { SoundPlayer::enableSound(flag); }

void JavaAPI::stopSound() { SoundPlayer::StopFX(); }

void JavaAPI::doubleTap() {
    // Goes through receive rather than to a controller, so isInAR decides whose voice and action
    // play, and an absent controller is logged for each of the two commands.
    receive("playVoice", std::nullopt);
    receive("playAction", std::nullopt);
}

void JavaAPI::unloadAll() {
    // Each controller is tested on its own, so a missing one does not keep the other from being
    // cleared. isInAR is untouched, so commands keep going to the same view.
    if (Ref<ARController> ar = ARController::Instance()) ar->clearAll();
    if (Ref<ModelController> viewer = ModelController::Instance()) viewer->clearAsset();
}

void JavaAPI::unloadAR() {
    if (Ref<ARController> ar = ARController::Instance()) ar->clearAll();
}

void JavaAPI::unloadAsset() {
    if (Ref<ModelController> viewer = ModelController::Instance()) viewer->clearAsset();
}

void JavaAPI::setMessageActivity(const std::string& activityName) {
    // Takes effect from the next message on. An empty name turns sending off again, because
    // velmoMessageToNative tests for it.
    logLine("set message activity is:", activityName);
    messageActivity = activityName;
}

// --- routing ------------------------------------------------------------------------------

namespace {

// What a command does in one view; null: nothing (ignored without a log line).
using Action = void (*)(JavaAPI& bridge, std::string_view command, const std::string& argument);

// The operation is a template argument, so each one used gets its own plain function whose address
// fits an Action and can stand in a constexpr table. The controller is looked up at every call, so
// no row holds a reference that could go stale.
template <auto operation>
void onModelViewer(JavaAPI&, std::string_view command, const std::string& argument) {
    if (Ref<ModelController> viewer = modelViewer(command)) callOperation<operation>(*viewer, argument);
}

// Counterpart for the AR column. A row such as playVoice pairs it with onModelViewer, so one
// command name reaches two classes.
template <auto operation>
void onARController(JavaAPI&, std::string_view command, const std::string& argument) {
    if (Ref<ARController> ar = arController(command)) callOperation<operation>(*ar, argument);
}

// Needs no lookup and no log line: the target is the very bridge whose receive() is running.
template <auto operation>
void onBridge(JavaAPI& bridge, std::string_view, const std::string& argument) {
    callOperation<operation>(bridge, argument);
}

// A row holds only function pointers and views of literals, so it owns nothing and the table can
// be built at compile time. A null action differs from an unknown name: receive() still reports
// the command as known.
struct Route {
    std::string_view name;
    Action inModelView;
    Action inARView;
    // The command reference (host_reference.h): its argument ("" none), what it does, and
    // what it can send the host or show on the error panel ("" nothing).
    std::string_view argument;
    std::string_view does;
    std::string_view sends;
};

// The bridge's own operation, the same in both views.
constexpr Route own(std::string_view name, Action action, std::string_view argument, std::string_view does,
                    std::string_view sends = {}) {
    // Filling both columns makes isInAR irrelevant for the row. loadAsset and loadAR depend on
    // this, since they have to work from either view.
    return Route{name, action, action, argument, does, sends};
}

// Wording for the reference only; it plays no part in converting the argument.
constexpr std::string_view kNumber = "number, as decimal text";

// Every operation the host may call, by its exact name. An absent argument reads as the
// empty text, which every operation treats as "nothing given".
constexpr std::array kRoutes{
    own("loadAsset", onBridge<&JavaAPI::loadAsset>, "full path of a model package: NAME.dat (scrambled) or NAME.asset (plain)",
        "Enters the model view (the AR view is emptied and hidden), clears the model shown before and loads the package: "
        "its template NAME.objt (NAME: the file name up to its first \".\") under the model holder, BGImage.png behind it, "
        "the clip NAME.mp3 played at once and NAME_voice.mp3 kept for playVoice.",
        "MSG_Load_Model_Complete or MSG_Load_Model_Error (scrambled packages only; a plain one reports nothing); "
        "error panel: 文件不存在, 文件路径错误, 加载文件失败(文件空), 加载文件失败"),
    own("loadAR", onBridge<&JavaAPI::loadAR>, "the AR list: pictures and AR packages separated by \",\" (a.jpg,b.dat)",
        "Enters the AR view (the model view is cleared and hidden) and makes an image target of each picture and of each "
        "target an AR package lists in its Config.txt; a recognised target shows its AR object, a lost one leaves it in "
        "the close-up view. An empty list leaves the AR view entered and empty.",
        "MSG_Load_AR_Complete when the list is done; later MSG_AR_Reg_NAME at each recognition and MSG_AR_Lost at each "
        "loss; error panel: 加载AR文件失败"),
    Route{"resetView", onModelViewer<&ModelController::resetView>, nullptr, "",
          "Puts the camera back where it started; with a model shown, also the model's own scale and the orbit angles.", ""},
    Route{"rotate", onModelViewer<&ModelController::rotate>, nullptr, kNumber,
          "Spins the view about the model at that speed (degrees per second; positive turns the model to the left), "
          "gliding to rest like a finger flick.", ""},
    Route{"rotateUpDown", onModelViewer<&ModelController::rotateUpDown>, nullptr, kNumber,
          "Tilts the view at that speed, gliding to rest like a finger flick.", ""},
    Route{"scale", onModelViewer<&ModelController::scale>, nullptr, kNumber,
          "Scales the model by that factor over 0.2 s, within 0.5 to 2 times its size.", ""},
    Route{"setRotation", onModelViewer<&ModelController::setRotation>, nullptr, kNumber,
          "Turns the model holder to that many degrees about the vertical axis.", ""},
    Route{"setScale", onModelViewer<&ModelController::setScale>, nullptr, kNumber,
          "Sets the model holder's scale at once, within 0.5 to 2 (it multiplies with scale).", ""},
    Route{"setBgImage", onModelViewer<&ModelController::setBgImage>, nullptr, "full path of a PNG or JPEG picture",
          "Flat background: the picture fills the screen behind the model; the environment goes.", ""},
    Route{"setEnviromentType", onModelViewer<&ModelController::setEnviromentType>, nullptr,
          "environment type: a text holding a catalogue keyword (Farm, Sea, Kitchen, ...; Farm_Lite without ground)",
          "3D background: the model stands in that environment, with its sky, ground, sounds and life.", ""},
    Route{"clearEnviroment", onModelViewer<&ModelController::clearEnviroment>,
          onModelViewer<&ModelController::clearEnviroment>, "",
          "Removes the environment and hides the ground; the sky and a background loop stay.", ""},
    own("enableSound", onBridge<&JavaAPI::enableSound>, "\"1\" turns sound on, any other text off",
        "Switches music and effects together and stores the switch; an empty text does nothing."),
    own("stopSound", onBridge<&JavaAPI::stopSound>, "", "Stops the sound on the main effect channel (information clip or voice)."),
    Route{"takePhoto", nullptr, onARController<&ARController::takePhoto>, "full path of the JPEG file to write",
          "Writes the middle three quarters of the AR view as a JPEG of quality 80.", "MSG_Save_Photo_Complete"},
    Route{"playAction", onModelViewer<&ModelController::playAction>, onARController<&ARController::playAction>, "",
          "Plays the action animation of the model (or of the AR object in view): its first clip named Act, Act_* or *_Act.", ""},
    Route{"playSound", onModelViewer<&ModelController::playSound>, onARController<&ARController::playSound>, "",
          "Plays the information clip again.", ""},
    Route{"playVoice", onModelViewer<&ModelController::playVoice>, onARController<&ARController::playVoice>, "",
          "Plays the voice clip.", ""},
    own("doubleTap", onBridge<&JavaAPI::doubleTap>, "", "playVoice, then playAction, in the active view (as a double tap does)."),
    own("unloadAll", onBridge<&JavaAPI::unloadAll>, "", "Empties the AR view and clears the model; the view stays as it is."),
    own("unloadAR", onBridge<&JavaAPI::unloadAR>, "", "Empties the AR view; the view stays as it is."),
    own("unloadAsset", onBridge<&JavaAPI::unloadAsset>, "", "Clears the model, its clips, its background and its package."),
    own("setMessageActivity", onBridge<&JavaAPI::setMessageActivity>, "fully qualified Java class name",
        "Names the class whose static velmoMessageToNative(String) receives every message; before it, messages are only logged."),
    own("getVersion", onBridge<&JavaAPI::getVersion>, "", "Returns the version text (Velmo.getVersion() gives it to Java)."),
    own("showError", onBridge<&JavaAPI::showError>, "the text", "Shows the error panel with that text."),
    own("hideError", onBridge<&JavaAPI::hideError>, "", "Hides the error panel."),
    own("parseFloatValue", onBridge<&JavaAPI::parseFloatValue>, kNumber, "Reads a number (for the module itself; nothing visible)."),
    own("checkAppFolder", onBridge<&JavaAPI::checkAppFolder>, "", "Creates the download folder DATA/DownLoads/ (done at start)."),
    own("velmoMessageToNative", onBridge<&JavaAPI::velmoMessageToNative>, "the message",
        "Sends that text to the host as a message.", "the text given"),
};
// A lookup yields a single row, so a repeated name would make one of the rows unreachable. This
// turns such a slip into a compile error.
static_assert(namesAreUnique(kRoutes));

}  // namespace

bool JavaAPI::receive(std::string_view method, const std::optional<std::string>& argument) {
    // The result tells only whether the name is known, not whether anything happened. With isInAR
    // false, "takePhoto" finds its row, gets a null action and returns true; a name outside the
    // table returns false.
    const Route* route = findNamed(kRoutes, method);
    if (route == nullptr) return false;
    // The mode is read before the action runs, so a command that switches views is itself chosen
    // by the old mode.
    const Action action = isInAR ? route->inARView : route->inModelView;
    if (action != nullptr) action(*this, method, argument.value_or(std::string()));
    return true;
}

// The returned views point at the table's literals, so they outlive the vector. A null action
// becomes false: takePhoto yields inModelView false and inARView true.
std::vector<HostCommandInfo> hostCommands() {
    std::vector<HostCommandInfo> commands;
    for (const Route& route : kRoutes) {
        // Filled by position, so the order must follow the fields of HostCommandInfo. Several
        // neighbours share a type, and the compiler would not notice two of them swapped.
        commands.push_back({route.name, route.argument, route.inModelView != nullptr, route.inARView != nullptr, route.does, route.sends});
    }
    return commands;
}

}  // namespace velmo

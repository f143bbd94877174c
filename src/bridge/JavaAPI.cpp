#include "bridge/JavaAPI.h"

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

void setActive(const Ref<SceneObject>& object, bool active) {
    if (object) object->setActive(active);
}

// The model view's controller when present; logs the skipped command otherwise.
Ref<ModelController> modelViewer(std::string_view command) {
    Ref<ModelController> viewer = ModelController::Instance();
    if (!viewer) logLine(command, " skipped, absent:", "ModelController");
    return viewer;
}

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
    host::setProvider(this);
}

void JavaAPI::onDestroy() {
    instance_.withdraw(*this);
    host::clearProvider(this);
}

void JavaAPI::start() {
    hideError();
    checkAppFolder();
    velmoMessageToNative(msgInitComplete);
    velmoMessageToNative(msgVersion + versionString);
}

void JavaAPI::remapRefs(const RefRemapper& remapper) {
    remapper.remap(ARViewCamera);
    remapper.remap(ARObject);
    remapper.remap(ModelObject);
    remapper.remap(errorPanel);
    remapper.remap(errorText);
    remapper.remap(mainObjectContainer);
}

void JavaAPI::checkAppFolder() {
    const std::string& persistent = appPaths().persistentDataPath;
    appDownLoadFolder = persistent + "/DownLoads/";
    // Nothing reads the folder, and a host waits for the start-up messages: a failure is
    // logged and start-up goes on.
    const Status made = createDirectories(persistent + "/DownLoads");
    if (!made) logLine("create download folder error:", appDownLoadFolder, " (", made.message(), ")");
}

// --- messages and the error panel -----------------------------------------------------------

void JavaAPI::velmoMessageToNative(const std::string& msg) {
    logLine("send native message: ", msg);
    if (messageActivity.empty()) return;
    const Status sent = sendToHost(messageActivity, msg);
    if (!sent) logLine("android send message to native error:", sent.message());
}

void JavaAPI::showError(const std::string& str) {
    setActive(errorPanel, true);
    if (errorText) errorText->text = str;
}

void JavaAPI::hideError() { setActive(errorPanel, false); }

// --- view switches -------------------------------------------------------------------------

void JavaAPI::loadAsset(const std::string& url) {
    isInAR = false;
    hideError();
    if (Ref<ARController> ar = ARController::Instance()) ar->clearAll();
    setActive(ARObject, false);
    setActive(ModelObject, true);
    if (Ref<ModelController> viewer = modelViewer("loadAsset")) viewer->loadAsset(url);
}

void JavaAPI::loadAR(const std::string& fileStr) {
    isInAR = true;
    hideError();
    if (Ref<RotateByCamera> orbit = RotateByCamera::Instance()) {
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
    if (!fileStr.empty() && ar) ar->setARScanImage(fileStr);
}

// --- commands of both views ----------------------------------------------------------------

void JavaAPI::enableSound(const std::string& flag) { SoundPlayer::enableSound(flag); }

void JavaAPI::stopSound() { SoundPlayer::StopFX(); }

void JavaAPI::doubleTap() {
    receive("playVoice", std::nullopt);
    receive("playAction", std::nullopt);
}

void JavaAPI::unloadAll() {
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
    logLine("set message activity is:", activityName);
    messageActivity = activityName;
}

// --- routing ------------------------------------------------------------------------------

namespace {

// What a command does in one view; null: nothing (ignored without a log line).
using Action = void (*)(JavaAPI& bridge, std::string_view command, const std::string& argument);

template <auto operation>
void onModelViewer(JavaAPI&, std::string_view command, const std::string& argument) {
    if (Ref<ModelController> viewer = modelViewer(command)) callOperation<operation>(*viewer, argument);
}

template <auto operation>
void onARController(JavaAPI&, std::string_view command, const std::string& argument) {
    if (Ref<ARController> ar = arController(command)) callOperation<operation>(*ar, argument);
}

template <auto operation>
void onBridge(JavaAPI& bridge, std::string_view, const std::string& argument) {
    callOperation<operation>(bridge, argument);
}

struct Route {
    std::string_view name;
    Action inModelView;
    Action inARView;
};

// The bridge's own operation, the same in both views.
constexpr Route own(std::string_view name, Action action) { return Route{name, action, action}; }

// Every operation the host may call, by its exact name. An absent argument reads as the
// empty text, which every operation treats as "nothing given".
constexpr std::array kRoutes{
    own("loadAsset", onBridge<&JavaAPI::loadAsset>),
    own("loadAR", onBridge<&JavaAPI::loadAR>),
    Route{"resetView", onModelViewer<&ModelController::resetView>, nullptr},
    Route{"rotate", onModelViewer<&ModelController::rotate>, nullptr},
    Route{"rotateUpDown", onModelViewer<&ModelController::rotateUpDown>, nullptr},
    Route{"scale", onModelViewer<&ModelController::scale>, nullptr},
    Route{"setRotation", onModelViewer<&ModelController::setRotation>, nullptr},
    Route{"setScale", onModelViewer<&ModelController::setScale>, nullptr},
    Route{"setBgImage", onModelViewer<&ModelController::setBgImage>, nullptr},
    Route{"setEnviromentType", onModelViewer<&ModelController::setEnviromentType>, nullptr},
    Route{"clearEnviroment", onModelViewer<&ModelController::clearEnviroment>,
          onModelViewer<&ModelController::clearEnviroment>},
    own("enableSound", onBridge<&JavaAPI::enableSound>),
    own("stopSound", onBridge<&JavaAPI::stopSound>),
    Route{"takePhoto", nullptr, onARController<&ARController::takePhoto>},
    Route{"playAction", onModelViewer<&ModelController::playAction>, onARController<&ARController::playAction>},
    Route{"playSound", onModelViewer<&ModelController::playSound>, onARController<&ARController::playSound>},
    Route{"playVoice", onModelViewer<&ModelController::playVoice>, onARController<&ARController::playVoice>},
    own("doubleTap", onBridge<&JavaAPI::doubleTap>),
    own("unloadAll", onBridge<&JavaAPI::unloadAll>),
    own("unloadAR", onBridge<&JavaAPI::unloadAR>),
    own("unloadAsset", onBridge<&JavaAPI::unloadAsset>),
    own("setMessageActivity", onBridge<&JavaAPI::setMessageActivity>),
    own("getVersion", onBridge<&JavaAPI::getVersion>),
    own("showError", onBridge<&JavaAPI::showError>),
    own("hideError", onBridge<&JavaAPI::hideError>),
    own("parseFloatValue", onBridge<&JavaAPI::parseFloatValue>),
    own("checkAppFolder", onBridge<&JavaAPI::checkAppFolder>),
    own("velmoMessageToNative", onBridge<&JavaAPI::velmoMessageToNative>),
};
static_assert(namesAreUnique(kRoutes));

}  // namespace

bool JavaAPI::receive(std::string_view method, const std::optional<std::string>& argument) {
    const Route* route = findNamed(kRoutes, method);
    if (route == nullptr) return false;
    const Action action = isInAR ? route->inARView : route->inModelView;
    if (action != nullptr) action(*this, method, argument.value_or(std::string()));
    return true;
}

}  // namespace velmo

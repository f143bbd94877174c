#include "bridge/JavaAPI.h"

#include <array>

#include "ar/ARController.h"
#include "audio/SoundPlayer.h"
#include "camera/RotateByCamera.h"
#include "platform/files.h"
#include "platform/host_number.h"
#include "platform/host/host_link.h"
#include "platform/log.h"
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
    instance_ = refTo(*this);
    host::setProvider(this);
}

void JavaAPI::onDestroy() {
    if (instance_.address() == this) instance_.reset();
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

// --- model view commands -------------------------------------------------------------------

void JavaAPI::resetView() {
    if (isInAR) return;
    if (auto viewer = modelViewer("resetView")) viewer->resetView();
}

void JavaAPI::rotate(const std::string& angleStr) {
    if (isInAR) return;
    if (auto viewer = modelViewer("rotate")) viewer->rotate(angleStr);
}

void JavaAPI::rotateUpDown(const std::string& angleStr) {
    if (isInAR) return;
    if (auto viewer = modelViewer("rotateUpDown")) viewer->rotateUpDown(angleStr);
}

void JavaAPI::scale(const std::string& sStr) {
    if (isInAR) return;
    if (auto viewer = modelViewer("scale")) viewer->scale(sStr);
}

void JavaAPI::setRotation(const std::string& roStr) {
    if (isInAR) return;
    if (auto viewer = modelViewer("setRotation")) viewer->setRotation(roStr);
}

void JavaAPI::setScale(const std::string& sStr) {
    if (isInAR) return;
    if (auto viewer = modelViewer("setScale")) viewer->setScale(sStr);
}

void JavaAPI::setBgImage(const std::string& url) {
    if (isInAR) return;
    if (auto viewer = modelViewer("setBgImage")) viewer->setBgImage(url);
}

void JavaAPI::setEnviromentType(const std::string& type) {
    if (isInAR) return;
    if (auto viewer = modelViewer("setEnviromentType")) viewer->setEnviromentType(type);
}

// --- commands of both views ----------------------------------------------------------------

void JavaAPI::clearEnviroment() {
    if (auto viewer = modelViewer("clearEnviroment")) viewer->clearEnviroment();
}

void JavaAPI::enableSound(const std::string& flag) {
    if (flag.empty()) return;
    SoundPlayer::SetSoundOn(flag == "1");
}

void JavaAPI::stopSound() { SoundPlayer::StopFX(); }

void JavaAPI::takePhoto(const std::string& path) {
    if (!isInAR) return;
    if (auto ar = arController("takePhoto")) ar->takePhoto(path);
}

void JavaAPI::playAction() {
    if (isInAR) {
        if (auto ar = arController("playAction")) ar->playAction();
    } else if (auto viewer = modelViewer("playAction")) {
        viewer->playAction();
    }
}

void JavaAPI::playSound() {
    if (isInAR) {
        if (auto ar = arController("playSound")) ar->playSound();
    } else if (auto viewer = modelViewer("playSound")) {
        viewer->playSound();
    }
}

void JavaAPI::playVoice() {
    if (isInAR) {
        if (auto ar = arController("playVoice")) ar->playVoice();
    } else if (auto viewer = modelViewer("playVoice")) {
        viewer->playVoice();
    }
}

void JavaAPI::doubleTap() {
    playVoice();
    playAction();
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

// --- calls by name -------------------------------------------------------------------------

bool JavaAPI::receive(std::string_view method, const std::optional<std::string>& argument) {
    using Handler = void (*)(JavaAPI&, const std::string&);
    struct Entry {
        std::string_view name;
        Handler handler;
    };
    // Every operation the host may call, by its exact name. An absent argument reads as
    // the empty text, which every operation treats as "nothing given".
    static constexpr std::array<Entry, 28> kCommands{{
        {"loadAsset", [](JavaAPI& api, const std::string& a) { api.loadAsset(a); }},
        {"loadAR", [](JavaAPI& api, const std::string& a) { api.loadAR(a); }},
        {"resetView", [](JavaAPI& api, const std::string&) { api.resetView(); }},
        {"rotate", [](JavaAPI& api, const std::string& a) { api.rotate(a); }},
        {"rotateUpDown", [](JavaAPI& api, const std::string& a) { api.rotateUpDown(a); }},
        {"scale", [](JavaAPI& api, const std::string& a) { api.scale(a); }},
        {"setRotation", [](JavaAPI& api, const std::string& a) { api.setRotation(a); }},
        {"setScale", [](JavaAPI& api, const std::string& a) { api.setScale(a); }},
        {"setBgImage", [](JavaAPI& api, const std::string& a) { api.setBgImage(a); }},
        {"setEnviromentType", [](JavaAPI& api, const std::string& a) { api.setEnviromentType(a); }},
        {"clearEnviroment", [](JavaAPI& api, const std::string&) { api.clearEnviroment(); }},
        {"enableSound", [](JavaAPI& api, const std::string& a) { api.enableSound(a); }},
        {"stopSound", [](JavaAPI& api, const std::string&) { api.stopSound(); }},
        {"takePhoto", [](JavaAPI& api, const std::string& a) { api.takePhoto(a); }},
        {"playAction", [](JavaAPI& api, const std::string&) { api.playAction(); }},
        {"playSound", [](JavaAPI& api, const std::string&) { api.playSound(); }},
        {"playVoice", [](JavaAPI& api, const std::string&) { api.playVoice(); }},
        {"doubleTap", [](JavaAPI& api, const std::string&) { api.doubleTap(); }},
        {"unloadAll", [](JavaAPI& api, const std::string&) { api.unloadAll(); }},
        {"unloadAR", [](JavaAPI& api, const std::string&) { api.unloadAR(); }},
        {"unloadAsset", [](JavaAPI& api, const std::string&) { api.unloadAsset(); }},
        {"setMessageActivity", [](JavaAPI& api, const std::string& a) { api.setMessageActivity(a); }},
        {"getVersion", [](JavaAPI& api, const std::string&) { (void)api.getVersion(); }},
        {"showError", [](JavaAPI& api, const std::string& a) { api.showError(a); }},
        {"hideError", [](JavaAPI& api, const std::string&) { api.hideError(); }},
        {"parseFloatValue", [](JavaAPI& api, const std::string& a) { (void)api.parseFloatValue(a); }},
        {"checkAppFolder", [](JavaAPI& api, const std::string&) { api.checkAppFolder(); }},
        {"velmoMessageToNative", [](JavaAPI& api, const std::string& a) { api.velmoMessageToNative(a); }},
    }};
    for (const Entry& entry : kCommands) {
        if (entry.name == method) {
            entry.handler(*this, argument.value_or(std::string()));
            return true;
        }
    }
    return false;
}

}  // namespace velmo

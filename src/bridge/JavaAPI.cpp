#include "bridge/JavaAPI.h"

#include <array>
#include <charconv>
#include <cmath>
#include <type_traits>

#include "ar/ARController.h"
#include "audio/SoundPlayer.h"
#include "camera/RotateByCamera.h"
#include "platform/files.h"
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

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// --- numbers -----------------------------------------------------------------------------

std::optional<float> readHostNumber(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    std::string_view s = text.substr(begin, end - begin);

    std::string clean;  // the number without group separators, as from_chars reads it
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') clean.push_back('-');
        ++i;
    }
    std::string whole, fraction;
    if (i < s.size() && isDigit(s[i])) {
        while (i < s.size() && (isDigit(s[i]) || s[i] == ',')) {
            if (s[i] != ',') whole.push_back(s[i]);
            ++i;
        }
    }
    const bool hasPoint = i < s.size() && s[i] == '.';
    if (hasPoint) {
        ++i;
        while (i < s.size() && isDigit(s[i])) fraction.push_back(s[i++]);
    }
    if (whole.empty() && fraction.empty()) return std::nullopt;
    long exponent = 0;
    std::string exponentText;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) exponentText.push_back(s[i++]);
        const size_t digitsStart = i;
        while (i < s.size() && isDigit(s[i])) {
            if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
            exponentText.push_back(s[i++]);
        }
        if (i == digitsStart) return std::nullopt;
        if (!exponentText.empty() && exponentText[0] == '-') exponent = -exponent;
    }
    if (i != s.size()) return std::nullopt;

    clean += whole.empty() ? "0" : whole;
    if (!fraction.empty()) clean += "." + fraction;
    if (!exponentText.empty()) clean += "e" + exponentText;

    float value = 0.0f;
    const auto [ptr, error] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large is not a number; too small is zero. The decimal position of the first
        // significant digit tells the two apart.
        const size_t lead = whole.find_first_not_of('0');
        long position = 0;
        if (lead != std::string::npos) {
            position = static_cast<long>(whole.size() - lead) - 1;
        } else {
            const size_t firstFraction = fraction.find_first_not_of('0');
            if (firstFraction == std::string::npos) return 0.0f;
            position = -static_cast<long>(firstFraction) - 1;
        }
        if (position + exponent < 0) return 0.0f;
        return std::nullopt;
    }
    if (error != std::errc() || ptr != clean.data() + clean.size()) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

float JavaAPI::parseFloatValue(const std::string& str) const {
    if (std::optional<float> value = readHostNumber(str)) return *value;
    logLine("error string:", str);
    return 0.0f;
}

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

void JavaAPI::enableSound(const std::string& flag) {
    if (flag.empty()) return;
    SoundPlayer::SetSoundOn(flag == "1");
}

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

// Calls an operation with the command's argument when it takes one.
template <class Target, class Operation>
void apply(Target& target, Operation operation, const std::string& argument) {
    if constexpr (std::is_invocable_v<Operation, Target&, const std::string&>) {
        (void)(target.*operation)(argument);
    } else {
        (void)(target.*operation)();
    }
}

template <auto operation>
void onModelViewer(JavaAPI&, std::string_view command, const std::string& argument) {
    if (Ref<ModelController> viewer = modelViewer(command)) apply(*viewer, operation, argument);
}

template <auto operation>
void onARController(JavaAPI&, std::string_view command, const std::string& argument) {
    if (Ref<ARController> ar = arController(command)) apply(*ar, operation, argument);
}

template <auto operation>
void onBridge(JavaAPI& bridge, std::string_view, const std::string& argument) {
    apply(bridge, operation, argument);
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

}  // namespace

bool JavaAPI::receive(std::string_view method, const std::optional<std::string>& argument) {
    for (const Route& route : kRoutes) {
        if (route.name != method) continue;
        const Action action = isInAR ? route.inARView : route.inModelView;
        if (action != nullptr) action(*this, method, argument.value_or(std::string()));
        return true;
    }
    return false;
}

}  // namespace velmo

// JavaAPI: the host bridge, the one component the Android host talks to. The host calls its
// commands by name on the scene object "JavaAPI" (through Velmo.sendMessage, queued to the
// main thread); the bridge keeps the view mode (model view or AR view), switches the two
// view roots, routes each command to the controller of the active view, shows and hides the
// error panel, and sends every message to the host (velmoMessageToNative).
//
// Routing: one row per host command in JavaAPI.cpp (kRoutes): its name (the operation's own
// name), what it does in the model view and what in the AR view (nothing, a controller's
// operation of the same name, or one of the bridge's own below). Controllers are reached
// through their class-level Instance (ModelController, ARController, RotateByCamera) and
// SoundPlayer's class-level operations, never through stored references. A controller that is absent makes its command do nothing: the unload
// commands test silently, as the host expects; every other command logs
// "<command> skipped, absent:" + the controller's name. Commands in the wrong mode are
// ignored without a log line.
//
// Numbers: parseFloatValue reads "." decimals whatever the device locale, with optional
// blanks around, a sign, "," group separators in the whole part and an exponent. A text
// that is not a number, or whose value is not finite (nan, inf, an overflow such as 1e999),
// logs "error string:" + text and reads as 0.
//
// Start (before the first frame): hides the error panel, creates the download folder
// (appPaths().persistentDataPath + "/DownLoads/"; a failure is logged and start-up goes on), then
// sends "MSG_INIT_Complete" and "MSG_Version_3.0.6".
//
// Instance: set when the bridge's object is created, cleared when it is destroyed.
// Ownership: the bridge owns nothing; the scene owns every object it refers to.
// Thread safety: main thread only. Nothing here throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge_identity.h"
#include "platform/class_instance.h"
#include "platform/component.h"
#include "platform/host_channel.h"
#include "platform/ref.h"
#include "platform/scene_object.h"
#include "platform/ui_text.h"

namespace velmo {

class JavaAPI : public CopyableComponent<JavaAPI>, private host::Provider {
public:
    static constexpr std::string_view kVersion = velmo::kVersion;

    static Ref<JavaAPI> Instance() { return instance_.get(); }

    // Scene wiring.
    Ref<SceneObject> ARViewCamera;   // the camera the orbit camera moves in the AR view
    Ref<SceneObject> ARObject;       // root of the AR view, active exactly in the AR view
    Ref<SceneObject> ModelObject;    // root of the model view
    Ref<SceneObject> errorPanel;     // hidden at start
    Ref<UiText> errorText;           // the text element inside the error panel
    Ref<SceneObject> mainObjectContainer;  // wired; nothing uses it

    // --- host commands the bridge carries out itself ------------------------------------
    // (The commands that only pass on to a view's controller are rows of the routing
    // table: resetView, rotate, rotateUpDown, scale, setRotation, setScale, setBgImage,
    // setEnviromentType, clearEnviroment, takePhoto, playAction, playSound, playVoice.)
    void loadAsset(const std::string& url);
    void loadAR(const std::string& fileStr);
    void enableSound(const std::string& flag);
    void stopSound();
    void doubleTap();
    void unloadAll();
    void unloadAR();
    void unloadAsset();
    void setMessageActivity(const std::string& activityName);
    std::string getVersion() const { return versionString; }

    // --- for the rest of the module (also callable by the host) --------------------------
    void showError(const std::string& str) override;
    void hideError() override;
    float parseFloatValue(const std::string& str) const;
    void checkAppFolder();
    void velmoMessageToNative(const std::string& msg);

    // State, for tools and tests.
    bool inARView() const { return isInAR; }
    const std::string& currentMessageActivity() const { return messageActivity; }
    const std::string& downLoadFolder() const { return appDownLoadFolder; }

    // --- component hooks -------------------------------------------------------------------
    void onCreate() override;
    void start() override;
    void onDestroy() override;
    bool receive(std::string_view method, const std::optional<std::string>& argument) override;
    void remapRefs(const RefRemapper& remapper) override;

private:
    // host::Provider: what the rest of the module reaches through platform/host_channel.h.
    void sendMessage(const std::string& message) override { velmoMessageToNative(message); }

    static inline ClassInstance<JavaAPI> instance_;

    std::string appDownLoadFolder;
    std::string messageActivity;
    bool isInAR = false;
    std::string msgInitComplete = "MSG_INIT_Complete";
    std::string msgVersion = "MSG_Version_";
    std::string versionString = std::string(kVersion);
};

}  // namespace velmo

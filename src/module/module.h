// Module: one running instance of the module: its scene, built by buildModuleScene, and the
// host commands it runs between frames.
//
// A host command names a scene object, an operation and an optional text argument. It
// reaches every component of that (active) object that handles the operation by name;
// an unknown object logs "unknown host object:" + name, an operation nobody handles logs
// "unknown host command:" + object + "." + operation; either way nothing else happens.
//
// Start-up: startUp() starts every component present (the bridge sends "MSG_INIT_Complete"
// and the version then); the first frame() does it when nobody did before. Commands run
// before start-up are the host's set-up (naming its receiving class, so that it hears the
// start-up messages); every later command finds the scene started.
//
// Who drives it: ModuleRuntime runs one on its own thread for the Java host, its host
// commands arriving through the scene's command queue; velmo-preview and tests drive one
// directly, calling run() between frames and frame() for each frame.
//
// Ownership: the module owns its scene; destroying the module destroys every object (each
// controller clears its class-level Instance on the way) and stops every download worker,
// waiting for them at most the downloads' read time-out.
// Thread safety: one thread only, the one that created it (the module's main thread).
#pragma once

#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/scene.h"
#include "module/module_scene.h"

namespace velmo {

struct HostCommand {
    std::string object;
    std::string method;
    std::optional<std::string> argument;
};

struct ModuleOptions {
    // The persistent data folder; the module publishes it as appPaths().persistentDataPath
    // (empty keeps the current setting).
    std::string dataDir;
    int width = 1280;
    int height = 720;
};

class Module {
public:
    // `commands`: the queue the scene drains each frame (see Scene), by default its own.
    explicit Module(const ModuleOptions& options, Clock& clock = systemClock(), CommandQueue* commands = nullptr);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    Scene& scene() { return scene_; }
    const ModuleScene& objects() const { return objects_; }

    // Runs one host command now; call it between frames. False when no component took it
    // (an unknown object or command, logged as above).
    bool run(const HostCommand& command);
    // Starts what the scene holds; once (later calls do nothing).
    void startUp();
    // One frame of `dt` seconds (after start-up).
    void frame(double dt);

private:
    Scene scene_;
    bool startedUp_ = false;
    ModuleScene objects_;
};

}  // namespace velmo

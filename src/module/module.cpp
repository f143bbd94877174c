/*
 * Builds the scene on construction, starts its components once, and steps it once per frame. A
 * host command is looked up by object name and delivered as a message between steps, reporting
 * whether anything took it.
 */
#include "module/module.h"

#include "downloads/HttpDownLoad.h"
#include "platform/log.h"
#include "platform/paths.h"

namespace velmo {

Module::Module(const ModuleOptions& options, Clock& clock, CommandQueue* commands)
    : scene_(SceneRole::live, clock, commands) {
    scene_.screen() = ScreenSize{options.width, options.height};
    // Published before the scene is built below, so that anything reading appPaths() during the
    // build finds this folder.
    if (!options.dataDir.empty()) {
        AppPaths paths = appPaths();
        paths.persistentDataPath = options.dataDir;
        setAppPaths(std::move(paths));
    }
    objects_ = buildModuleScene(scene_);
}

Module::~Module() {
    const int left = HttpDownLoad::stopAll();
    if (left > 0) logLine("download workers still running at stop: ", std::to_string(left));
}

void Module::startUp() {
    if (startedUp_) return;
    // Set before the components start, so a call of startUp() from inside one of them returns at
    // once.
    startedUp_ = true;
    scene_.startPending();
}

void Module::frame(double dt) {
    startUp();
    scene_.step(dt);
}

bool Module::run(const HostCommand& command) {
    SceneObject* target = scene_.find(command.object);
    if (target == nullptr) {
        logLine("unknown host object:", command.object);
        return false;
    }
    if (scene_.sendMessage(*target, command.method, command.argument) == 0) {
        logLine("unknown host command:", command.object, ".", command.method);
        return false;
    }
    return true;
}

}  // namespace velmo

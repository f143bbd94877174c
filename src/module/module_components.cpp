/*
 * Adds the component types of five feature areas to the process-wide registry, once per process.
 */
#include "module/module_components.h"

#include <mutex>

#include "ar/SelfImageTargetController.h"
#include "audio/EnviromentSound.h"
#include "camera/UpdownObject.h"
#include "life/GroupManager.h"
#include "platform/assets/component_registry.h"
#include "platform/log.h"
#include "viewer/EnviromentLighting.h"

namespace velmo {

void registerModuleComponents() {
    static std::once_flag once;
    std::call_once(once, [] {
        ComponentRegistry& registry = componentRegistry();
        // The braced list makes all five calls, left to right, before the loop reads a result, so
        // one failure is logged without keeping the others out.
        for (Status added : {registerARComponents(registry), registerUpdownObject(registry), registerEnviromentSound(registry),
                             registerLifeComponents(registry), registerEnviromentLighting(registry)}) {
            if (!added) logLine("component type not registered:", added.message());
        }
    });
}

}  // namespace velmo

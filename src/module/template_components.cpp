/*
 * Registers the AR component types through a function-local static, so a failed attempt is logged
 * and not retried.
 */
#include "module/template_components.h"

#include "platform/log.h"
#include "ar/SelfImageTargetController.h"

namespace velmo {

void registerTemplateComponents() {
    static const bool once = [] {
        if (Status s = registerARComponents(); !s) logLine("component types not registered:", s.message());
        return true;
    }();
    (void)once;
}

}  // namespace velmo

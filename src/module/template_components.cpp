#include "module/template_components.h"

#include "platform/log.h"
#include "platform/tracking/tracking_components.h"

namespace velmo {

void registerTemplateComponents() {
    static const bool once = [] {
        if (Status s = tracking::registerTrackingComponents(); !s) logLine("component types not registered:", s.message());
        return true;
    }();
    (void)once;
}

}  // namespace velmo

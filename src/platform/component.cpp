/*
 * Passes routines, delayed calls and enable changes on to the scene, which does the work. The
 * scene is found through object_, so these calls need a component already attached to an object.
 */
#include "platform/component.h"

#include "platform/scene.h"

namespace velmo {

Scene& Component::scene() const { return object_->scene(); }

void Component::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // Before creation or on an inactive object only the flag changes; no hook is due yet. Testing
    // created_ first also keeps an unattached component from dereferencing a null object_.
    if (destroyed() || !created_ || !object_->activeInHierarchy()) return;
    if (enabled) {
        scene().enableComponent(*this);
    } else {
        scene().disableComponent(*this);
    }
}

bool Component::isActiveAndEnabled() const {
    return !destroyed() && enabled_ && object_ != nullptr && object_->activeInHierarchy();
}

RoutineId Component::startRoutine(Routine routine) { return scene().startRoutine(*this, std::move(routine)); }
void Component::stopRoutine(RoutineId id) { scene().stopRoutine(id); }
void Component::stopAllRoutines() { scene().stopRoutines(*this); }

DelayedCallId Component::invoke(std::string method, double delay, double repeatEvery) {
    return scene().invoke(*this, std::move(method), delay, repeatEvery);
}
void Component::cancelInvoke(std::string_view method) { scene().cancelInvoke(*this, method); }
bool Component::isInvoking(std::string_view method) const { return scene().isInvoking(*this, method); }

}  // namespace velmo

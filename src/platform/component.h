// Component: behaviour attached to a scene object. Derive from CopyableComponent<T> (which
// supplies copying) and override the hooks you need.
//
// Lifecycle, in the order the hooks run for one component:
//   onCreate()    once, when its object is first active in the hierarchy (at once when the
//                 component is added to an active object, else when the object activates)
//   onEnable()    each time it becomes enabled while its object is active in the hierarchy
//   start()       once, before its first update: at the start of the next frame step, or
//                 of the current one when it was created before that step's update phase
//   update()      every frame while enabled and its object is active in the hierarchy
//   lateUpdate()  every frame after every update and routine
//   onDisable()   each time it stops being enabled-and-active (also just before onDestroy)
//   onDestroy()   once, when it or its object is destroyed (only if onCreate ran)
// A destroyed component is absent at once: its Refs test false, it gets no more hooks,
// messages, delayed calls or routine steps. Its memory goes at the end of the frame.
//
// Messages: a call by method name (Scene::sendMessage, delayed calls, host commands) reaches
// receive(); return true when the component handles that method.
//
// Copying: Scene::instantiate copies a component with its copy constructor (the base part
// of a copy starts fresh: not created, not started, no routines). A component holding Refs
// to objects or components of the copied tree overrides remapRefs() and passes each Ref to
// the remapper, which points it at the copy.
//
// Thread safety: main thread only. Hooks never let an exception escape (the scene guards
// each call and logs what was thrown).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/ref.h"
#include "platform/routine.h"

namespace velmo {

class Component;
class Scene;
class SceneObject;

using RoutineId = uint64_t;
using DelayedCallId = uint64_t;

// Maps Refs into a copied tree onto the copies; Refs to anything outside stay as they are.
class RefRemapper {
public:
    virtual ~RefRemapper() = default;
    virtual void remap(Ref<SceneObject>& ref) const = 0;
    virtual void remap(Ref<Component>& ref) const = 0;

    template <class T>
        requires(!std::is_same_v<T, Component> && std::is_base_of_v<Component, T>)
    void remap(Ref<T>& ref) const {
        Ref<Component> base = ref;
        remap(base);
        ref = base.template as<T>();
    }
};

class Component {
public:
    virtual ~Component() = default;
    Component& operator=(const Component&) = delete;

    SceneObject& object() const { return *object_; }
    Scene& scene() const;

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Enabled, alive and its object active in the hierarchy: the state in which it updates.
    bool isActiveAndEnabled() const;
    bool destroyed() const { return !liveness_->alive; }

    // Frame routines owned by this component (see routine.h). Starting one on an inactive
    // or destroyed component logs and returns 0 without running it.
    RoutineId startRoutine(Routine routine);
    void stopRoutine(RoutineId id);
    void stopAllRoutines();

    // A delayed call of one of this component's methods by name, after `delay` seconds of
    // game time, repeating every `repeatEvery` seconds when that is positive. Cancelled
    // with the component or its object (destroyed or deactivated).
    DelayedCallId invoke(std::string method, double delay, double repeatEvery = 0.0);
    void cancelInvoke(std::string_view method);
    bool isInvoking(std::string_view method) const;

    virtual std::unique_ptr<Component> clone() const = 0;
    // Which per-frame hooks the concrete type overrides (CopyableComponent answers), so
    // the frame loop calls only those.
    enum FrameHooks : uint8_t { updates = 1, lateUpdates = 2 };
    virtual uint8_t frameHooks() const { return updates | lateUpdates; }
    virtual void remapRefs(const RefRemapper&) {}
    virtual bool receive(std::string_view /*method*/, const std::optional<std::string>& /*argument*/) { return false; }

    // The hooks, public so the scene can call them; never call them yourself.
    virtual void onCreate() {}
    virtual void onEnable() {}
    virtual void start() {}
    virtual void update() {}
    virtual void lateUpdate() {}
    virtual void onDisable() {}
    virtual void onDestroy() {}

    const std::shared_ptr<Liveness>& liveness() const { return liveness_; }

protected:
    Component() = default;
    // A copy keeps only the enabled flag; the rest starts fresh.
    Component(const Component& other) : enabled_(other.enabled_) {}

private:
    friend class Scene;
    friend class SceneObject;

    SceneObject* object_ = nullptr;
    std::shared_ptr<Liveness> liveness_ = std::make_shared<Liveness>();
    bool enabled_ = true;
    bool created_ = false;
    bool started_ = false;
    bool startQueued_ = false;
    bool enableHookRan_ = false;  // onEnable ran without a matching onDisable
};

template <class Derived, class Base = Component>
class CopyableComponent : public Base {
public:
    std::unique_ptr<Component> clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
    // A hook that Derived (or a base between it and Component) overrides has a member
    // pointer type of that class, not of Component.
    uint8_t frameHooks() const override {
        constexpr bool update = !std::is_same_v<decltype(&Derived::update), void (Component::*)()>;
        constexpr bool lateUpdate = !std::is_same_v<decltype(&Derived::lateUpdate), void (Component::*)()>;
        return static_cast<uint8_t>((update ? Component::updates : 0) | (lateUpdate ? Component::lateUpdates : 0));
    }

protected:
    using Base::Base;
};

template <class T>
Ref<T> refTo(T& component) {
    return Ref<T>(&component, component.liveness());
}
template <class T>
Ref<T> refTo(T* component) {
    return component ? refTo(*component) : Ref<T>();
}

}  // namespace velmo

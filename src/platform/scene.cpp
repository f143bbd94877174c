/*
 * Drives components through their lifecycle and runs the frame phases over flat lists of raw
 * pointers. Creation, activation and enabling all lead to enableComponent(), which queues a start;
 * runStarts() sets started_, and the update loops call only components that are both started and
 * enabled. Destruction marks things dead at once but leaves the memory in place, so lists can be
 * walked by index while hooks add or destroy entries. Only releaseDestroyed(), at the end of
 * step(), compacts the lists and frees objects. The per-component flags are set before the hook
 * they stand for, which keeps reentrant calls from running a hook twice.
 */
#include "platform/scene.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "platform/guard.h"
#include "platform/log.h"
#include "platform/scene_internal.h"

namespace velmo {

using scene_detail::callHook;

Scene::Scene(SceneRole role, Clock& clock, CommandQueue* commands)
    : role_(role),
      clock_(&clock),
      commands_(commands != nullptr ? commands : &ownCommands_),
      random_(static_cast<uint64_t>(clock.utcNow().time_since_epoch().count())) {
    layers_ = {{"Default", 0}, {"TransparentFX", 1}, {"Ignore Raycast", 2}, {"Water", 4}, {"UI", 5}};
}

Scene::~Scene() {
    // Any phase but idle makes the asserts in step() and startPending() catch a hook that tries to
    // run a frame during teardown.
    phase_ = Phase::cleanup;
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass ends the routines, then the hooks of the dying objects run (and
        // might start more); the second pass ends those.
        for (auto& record : routines_) {
            if (record->handle) record->handle.destroy();
        }
        routines_.clear();
        if (pass == 0) {
            // Walks a copy because a hook that calls destroy() on a root erases it from roots_.
            const std::vector<SceneObject*> roots = roots_;
            for (SceneObject* root : roots) markDestroyed(*root);
        }
    }
    delayedCalls_.clear();
    startQueue_.clear();
    updaters_.clear();
    lateUpdaters_.clear();
    roots_.clear();
    // Goes last: the lists cleared above hold raw pointers to objects and components owned from
    // here.
    objects_.clear();
}

// --- objects ---------------------------------------------------------------------------

SceneObject& Scene::createObject(std::string name, SceneObject* parent) {
    assert(parent == nullptr || &parent->scene() == this);
    // Objects are held by pointer, so references to them stay valid when objects_ grows.
    objects_.push_back(std::make_unique<SceneObject>(*this, std::move(name), SceneObject::Key()));
    SceneObject& object = *objects_.back();
    attachTo(object, parent);
    object.activeInHierarchy_ = parent == nullptr || parent->activeInHierarchy();
    return object;
}

void Scene::attachTo(SceneObject& object, SceneObject* parent) {
    object.parent_ = parent;
    (parent ? parent->children_ : roots_).push_back(&object);
}

// The sibling list is chosen through parent_, so parent_ may be reset only after the erase.
void Scene::detach(SceneObject& object) {
    auto& siblings = object.parent_ ? object.parent_->children_ : roots_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), &object), siblings.end());
    object.parent_ = nullptr;
}

void Scene::destroy(SceneObject& object) {
    if (object.destroyed()) return;
    // Only the top of the tree is unlinked, since its descendants die with it. releaseDestroyed()
    // does not clean child lists, so without this the surviving parent, or roots_, would keep a
    // pointer to freed memory.
    detach(object);
    markDestroyed(object);
}

void Scene::destroy(Component& component) { markDestroyed(component); }

void Scene::markDestroyed(SceneObject& object) {
    if (object.destroyed()) return;
    // In a template store no hook has run, so this only marks the components dead.
    for (size_t i = 0; i < object.components_.size(); ++i) markDestroyed(*object.components_[i]);
    object.liveness_->alive = false;
    object.activeInHierarchy_ = false;
    anyDestroyed_ = true;
    // A copy, because hooks run below may detach children and shift the original list.
    const std::vector<SceneObject*> children = object.children_;
    for (SceneObject* child : children) markDestroyed(*child);
}

void Scene::markDestroyed(Component& component) {
    if (component.destroyed()) return;
    // onDisable comes before onDestroy, and both run while the component still counts as alive. A
    // component that was never created gets no onDestroy.
    if (component.enableHookRan_) disableComponent(component);
    if (component.created_) callHook(component, "onDestroy", [&] { component.onDestroy(); });
    component.liveness_->alive = false;
    // Cleared again in case onDestroy enabled the component once more: runStarts() and the update
    // loops test this flag and not destroyed().
    component.enableHookRan_ = false;
    // Placed after both hooks so that it also covers what they scheduled.
    cancelScheduled(component);
    anyDestroyed_ = true;
}

SceneObject* Scene::find(std::string_view path) const {
    const size_t slash = path.find('/');
    // For "a/b/c" the root must be named "a" and "b/c" is looked up below it. Several roots may
    // share a name, so a failed lookup moves on to the next one.
    if (slash != std::string_view::npos) {
        const std::string_view rootName = path.substr(0, slash);
        for (SceneObject* root : roots_) {
            if (root->name() != rootName || !root->activeInHierarchy()) continue;
            SceneObject* found = root->find(path.substr(slash + 1));
            if (found && found->activeInHierarchy()) return found;
        }
        return nullptr;
    }
    // The lambda receives itself as a parameter in order to recurse. An object is tested before
    // its children, and an inactive one hides its whole subtree.
    auto search = [&](auto& self, const std::vector<SceneObject*>& level) -> SceneObject* {
        for (SceneObject* object : level) {
            if (!object->activeInHierarchy()) continue;
            if (object->name() == path) return object;
            if (SceneObject* found = self(self, object->children_)) return found;
        }
        return nullptr;
    };
    return search(search, roots_);
}

// --- lifecycle -------------------------------------------------------------------------

void Scene::addToFrameLists(Component& component) {
    const uint8_t hooks = component.frameHooks();
    if (hooks & Component::updates) updaters_.push_back(&component);
    if (hooks & Component::lateUpdates) lateUpdaters_.push_back(&component);
}

void Scene::registerComponent(Component& component) {
    if (!runsHooks()) return;
    // Done even when the object is inactive: becameActive() does not add to these lists, and
    // joining now fixes the component's place in creation order.
    addToFrameLists(component);
    SceneObject& object = component.object();
    if (!object.activeInHierarchy()) return;
    component.created_ = true;
    callHook(component, "onCreate", [&] { component.onCreate(); });
    // onCreate may have disabled or destroyed the component or deactivated its object, so all
    // three are checked afresh.
    if (component.enabled_ && !component.destroyed() && object.activeInHierarchy()) enableComponent(component);
}

void Scene::becameActive(SceneObject& object) {
    if (!runsHooks()) return;
    // The size is read again on each turn because a hook may add components. One that has already
    // been registered passes through harmlessly, as created_ and enableHookRan_ stop its hooks
    // from repeating.
    for (size_t i = 0; i < object.components_.size(); ++i) {
        if (!object.activeInHierarchy_) return;  // a hook deactivated it again
        Component& component = *object.components_[i];
        if (component.destroyed()) continue;
        if (!component.created_) {
            component.created_ = true;
            callHook(component, "onCreate", [&] { component.onCreate(); });
        }
        if (component.enabled_ && !component.destroyed() && object.activeInHierarchy_) enableComponent(component);
    }
}

void Scene::becameInactive(SceneObject& object) {
    if (!runsHooks()) return;
    for (size_t i = 0; i < object.components_.size(); ++i) {
        Component& component = *object.components_[i];
        if (component.destroyed()) continue;
        disableComponent(component);
        // Needed for disabled components too, for which disableComponent() returns without doing
        // anything.
        cancelScheduled(component);
    }
}

void Scene::enableComponent(Component& component) {
    if (component.enableHookRan_) return;
    component.enableHookRan_ = true;
    callHook(component, "onEnable", [&] { component.onEnable(); });
    // The flag is tested again because onEnable may have disabled the component, and observers
    // must not then hear of an enable after its disable.
    if (component.enableHookRan_ && !observers_.empty()) notifyObservers(component, true);
    // Enabling, disabling and enabling again before the starts phase leaves one queue entry, and a
    // component that has started is not queued again.
    if (!component.started_ && !component.startQueued_) {
        component.startQueued_ = true;
        startQueue_.push_back(&component);
    }
}

void Scene::disableComponent(Component& component) {
    if (!component.enableHookRan_) return;
    component.enableHookRan_ = false;
    if (!observers_.empty()) notifyObservers(component, false);
    callHook(component, "onDisable", [&] { component.onDisable(); });
}

ComponentObserverId Scene::addComponentObserver(ComponentObserver observer) {
    if (!observer) return 0;
    observers_.push_back(Observer{nextObserverId_++, std::make_shared<const ComponentObserver>(std::move(observer))});
    return observers_.back().id;
}

bool Scene::removeComponentObserver(ComponentObserverId id) {
    auto it = std::find_if(observers_.begin(), observers_.end(), [id](const Observer& o) { return o.id == id; });
    if (it == observers_.end()) return false;
    observers_.erase(it);
    return true;
}

void Scene::notifyObservers(Component& component, bool enabled) {
    // A copy: an observer may add or remove observers while it is told.
    const std::vector<Observer> observers = observers_;
    for (const Observer& observer : observers) {
        // Looks the id up in the live list, so an observer removed earlier in this round is not
        // called. One added during the round is first told of the next change.
        const bool stillThere = std::any_of(observers_.begin(), observers_.end(),
                                            [&](const Observer& o) { return o.id == observer.id; });
        if (stillThere) guarded("component observer", [&] { (*observer.call)(component, enabled); });
    }
}

void Scene::startPending() {
    assert(runsHooks() && "a template store never starts anything");
    assert(phase_ == Phase::idle && "Scene::startPending called from inside a frame");
    phase_ = Phase::starts;
    runStarts();
    phase_ = Phase::idle;
}

void Scene::runStarts() {
    // start() may add components whose start() then runs in this same pass.
    for (size_t i = 0; i < startQueue_.size(); ++i) {
        Component* component = startQueue_[i];
        // Cleared before the checks, so a component skipped here because it is disabled can be
        // queued again when it is next enabled.
        component->startQueued_ = false;
        if (component->started_ || !component->enableHookRan_) continue;
        component->started_ = true;
        callHook(*component, "start", [&] { component->start(); });
    }
    startQueue_.clear();
}

// --- frames ----------------------------------------------------------------------------

void Scene::step(double dt) {
    assert(runsHooks() && "a template store is never stepped");
    assert(phase_ == Phase::idle && "Scene::step called from inside a frame");
    // A NaN, infinite or negative dt counts as zero: at time 2.0, a dt of -0.5 leaves the time at
    // 2.0 and still advances frameCount by one.
    if (!std::isfinite(dt) || dt < 0.0) dt = 0.0;
    time_.deltaTime = dt;
    time_.time += dt;
    ++time_.frameCount;

    phase_ = Phase::commands;
    commands_->drain();

    phase_ = Phase::starts;
    runStarts();

    phase_ = Phase::update;
    // The count is fixed up front: with three entries, a fourth added by an update() waits for the
    // next frame. Indexes stay valid because entries are appended here and erased only in cleanup.
    for (size_t i = 0, n = updaters_.size(); i < n; ++i) {
        Component* component = updaters_[i];
        if (component->enableHookRan_ && component->started_) callHook(*component, "update", [&] { component->update(); });
    }

    phase_ = Phase::routines;
    runDelayedCalls();
    resumeRoutines(Phase::routines);

    phase_ = Phase::lateUpdate;
    // Components added during update are within this count, but started_ is still false for them,
    // so they are passed over until the next frame.
    for (size_t i = 0, n = lateUpdaters_.size(); i < n; ++i) {
        Component* component = lateUpdaters_[i];
        if (component->enableHookRan_ && component->started_) {
            callHook(*component, "lateUpdate", [&] { component->lateUpdate(); });
        }
    }

    phase_ = Phase::render;
    runRenderPasses();

    phase_ = Phase::endOfFrame;
    resumeRoutines(Phase::endOfFrame);

    phase_ = Phase::cleanup;
    reapRoutines();
    // Memory is released only now, as the phases above hold raw pointers to components that a hook
    // may have destroyed.
    releaseDestroyed();
    phase_ = Phase::idle;
}

RenderPassId Scene::addRenderPass(std::function<void()> pass) {
    if (!pass) return 0;
    renderPasses_.push_back(
        RenderPass{nextRenderPassId_++, std::make_shared<const std::function<void()>>(std::move(pass))});
    return renderPasses_.back().id;
}

bool Scene::removeRenderPass(RenderPassId id) {
    auto it = std::find_if(renderPasses_.begin(), renderPasses_.end(),
                           [id](const RenderPass& pass) { return pass.id == id && pass.run; });
    if (it == renderPasses_.end()) return false;
    // Inside the render phase the list is being walked: empty the entry, drop it afterwards.
    if (phase_ == Phase::render) {
        // Erasing entry 1 of three while it runs would move the last one to index 1, and the walk
        // would go on to index 2 and miss it.
        it->run = nullptr;
    } else {
        renderPasses_.erase(it);
    }
    return true;
}

void Scene::runRenderPasses() {
    for (size_t i = 0; i < renderPasses_.size(); ++i) {
        if (!renderPasses_[i].run) continue;
        // Holds the function alive while it runs, even if it removes itself or an added pass makes
        // the vector reallocate.
        const std::shared_ptr<const std::function<void()>> pass = renderPasses_[i].run;
        guarded("render pass", *pass);
    }
    renderPasses_.erase(std::remove_if(renderPasses_.begin(), renderPasses_.end(),
                                       [](const RenderPass& pass) { return !pass.run; }),
                        renderPasses_.end());
}

void Scene::releaseDestroyed() {
    if (!anyDestroyed_) return;
    anyDestroyed_ = false;
    // Pointers are all still valid here: drop the scene's own lists first, then the
    // components of surviving objects, then the objects.
    auto dead = [](const Component* c) { return c->destroyed(); };
    // remove_if keeps the survivors in order, which preserves the update order.
    updaters_.erase(std::remove_if(updaters_.begin(), updaters_.end(), dead), updaters_.end());
    lateUpdaters_.erase(std::remove_if(lateUpdaters_.begin(), lateUpdaters_.end(), dead), lateUpdaters_.end());
    startQueue_.erase(std::remove_if(startQueue_.begin(), startQueue_.end(), dead), startQueue_.end());
    for (auto& object : objects_) {
        if (object->destroyed()) continue;
        auto& list = object->components_;
        list.erase(std::remove_if(list.begin(), list.end(), [](const auto& c) { return c->destroyed(); }), list.end());
    }
    // Frees each dead object together with its components, which the loop above left alone.
    objects_.erase(std::remove_if(objects_.begin(), objects_.end(), [](const auto& o) { return o->destroyed(); }),
                   objects_.end());
}

// --- messages --------------------------------------------------------------------------

int Scene::sendMessage(SceneObject& object, std::string_view method, const std::optional<std::string>& argument) {
    if (object.destroyed() || !object.activeInHierarchy()) return 0;
    int handled = 0;
    for (size_t i = 0; i < object.components_.size(); ++i) {
        Component& component = *object.components_[i];
        // A component whose onCreate has not run yet receives no messages.
        if (component.destroyed() || !component.created_) continue;
        bool took = false;
        callHook(component, "message", [&] { took = component.receive(method, argument); });
        if (took) ++handled;
    }
    return handled;
}

// --- layers ----------------------------------------------------------------------------

int Scene::layerFromName(std::string_view name) const {
    // The map's transparent comparator allows a lookup by string_view without building a string.
    const auto it = layers_.find(name);
    return it == layers_.end() ? -1 : it->second;
}

bool Scene::defineLayer(std::string name, int number) {
    if (number < 0 || number > 31 || name.empty()) return false;
    // An existing name is overwritten, built-in ones included: after defineLayer("UI", 9),
    // layerFromName("UI") gives 9. Two names may share a number.
    layers_[std::move(name)] = number;
    return true;
}

}  // namespace velmo

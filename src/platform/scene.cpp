#include "platform/scene.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "platform/guard.h"
#include "platform/log.h"

namespace velmo {

struct Scene::RoutineRecord {
    RoutineId id = 0;
    Routine::Handle handle;
    Component* owner = nullptr;
    std::shared_ptr<const Liveness> ownerLife;
    bool running = false;
    bool ended = false;
};

struct Scene::DelayedCall {
    DelayedCallId id = 0;
    Component* target = nullptr;
    std::shared_ptr<const Liveness> targetLife;
    std::string method;
    double due = 0.0;
    double repeatEvery = 0.0;
    int64_t earliestFrame = 0;
    bool cancelled = false;
};

namespace {

// Runs one hook of a component; anything it throws is logged with the object's name.
template <class Body>
void callHook(const Component& component, const char* hook, Body&& body) {
    guardedAt([&] { return std::string(hook) + " of " + component.object().name(); }, body);
}

}  // namespace

Scene::Scene(SceneRole role, Clock& clock, CommandQueue* commands)
    : role_(role),
      clock_(&clock),
      commands_(commands != nullptr ? commands : &ownCommands_),
      random_(static_cast<uint64_t>(clock.utcNow().time_since_epoch().count())) {
    layers_ = {{"Default", 0}, {"TransparentFX", 1}, {"Ignore Raycast", 2}, {"Water", 4}, {"UI", 5}};
}

Scene::~Scene() {
    phase_ = Phase::cleanup;
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass ends the routines, then the hooks of the dying objects run (and
        // might start more); the second pass ends those.
        for (auto& record : routines_) {
            if (record->handle) record->handle.destroy();
        }
        routines_.clear();
        if (pass == 0) {
            const std::vector<SceneObject*> roots = roots_;
            for (SceneObject* root : roots) markDestroyed(*root);
        }
    }
    delayedCalls_.clear();
    startQueue_.clear();
    updaters_.clear();
    lateUpdaters_.clear();
    roots_.clear();
    objects_.clear();
}

// --- objects ---------------------------------------------------------------------------

SceneObject& Scene::createObject(std::string name, SceneObject* parent) {
    assert(parent == nullptr || &parent->scene() == this);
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

void Scene::detach(SceneObject& object) {
    auto& siblings = object.parent_ ? object.parent_->children_ : roots_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), &object), siblings.end());
    object.parent_ = nullptr;
}

namespace {

// Source-to-copy pairs, sorted by source once the tree is built; a sorted vector costs
// far fewer allocations than a hash map for trees of a few thousand nodes.
template <class T>
class CopyMap {
public:
    void add(const T* source, T* copy) { pairs_.emplace_back(source, copy); }
    void seal() { std::sort(pairs_.begin(), pairs_.end()); }
    T* find(const T* source) const {
        auto it = std::lower_bound(pairs_.begin(), pairs_.end(), source,
                                   [](const auto& pair, const T* key) { return pair.first < key; });
        return it != pairs_.end() && it->first == source ? it->second : nullptr;
    }

private:
    std::vector<std::pair<const T*, T*>> pairs_;
};

class TreeRemapper final : public RefRemapper {
public:
    CopyMap<SceneObject> objects;
    CopyMap<Component> components;

    void remap(Ref<SceneObject>& ref) const override {
        if (SceneObject* copy = ref ? objects.find(ref.get()) : nullptr) ref = copy->ref();
    }
    void remap(Ref<Component>& ref) const override {
        if (Component* copy = ref ? components.find(ref.get()) : nullptr) ref = refTo(*copy);
    }
};

}  // namespace

SceneObject& Scene::instantiate(const SceneObject& source, SceneObject* parent) {
    assert(parent == nullptr || &parent->scene() == this);
    TreeRemapper remapper;
    std::vector<Component*> copies;

    // Build the whole tree first, with no hooks, so every Ref can be pointed at its copy.
    auto copyTree = [&](auto& self, const SceneObject& from, SceneObject* into) -> SceneObject& {
        objects_.push_back(std::make_unique<SceneObject>(*this, from.name_, SceneObject::Key()));
        SceneObject& copy = *objects_.back();
        remapper.objects.add(&from, &copy);
        attachTo(copy, into);
        copy.activeSelf_ = from.activeSelf_;
        copy.activeInHierarchy_ = copy.activeSelf_ && (into == nullptr || into->activeInHierarchy_);
        copy.layer_ = from.layer_;
        copy.localPosition_ = from.localPosition_;
        copy.localRotation_ = from.localRotation_;
        copy.localScale_ = from.localScale_;
        for (const auto& component : from.components_) {
            if (component->destroyed()) continue;
            std::unique_ptr<Component> clone = component->clone();
            if (!clone) continue;
            clone->object_ = &copy;
            remapper.components.add(component.get(), clone.get());
            copies.push_back(clone.get());
            copy.components_.push_back(std::move(clone));
        }
        for (const SceneObject* child : from.children_) self(self, *child, &copy);
        return copy;
    };
    SceneObject& root = copyTree(copyTree, source, parent);
    remapper.objects.seal();
    remapper.components.seal();

    for (Component* copy : copies) {
        callHook(*copy, "remapRefs", [&] { copy->remapRefs(remapper); });
    }
    if (!runsHooks()) return root;
    for (Component* copy : copies) addToFrameLists(*copy);

    auto activate = [&](auto& self, SceneObject& object) -> void {
        if (object.destroyed() || !object.activeInHierarchy_) return;
        becameActive(object);
        // Index walk: a hook may add or remove children on the way.
        for (size_t i = 0; i < object.children_.size(); ++i) self(self, *object.children_[i]);
    };
    activate(activate, root);
    return root;
}

void Scene::destroy(SceneObject& object) {
    if (object.destroyed()) return;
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
    const std::vector<SceneObject*> children = object.children_;
    for (SceneObject* child : children) markDestroyed(*child);
}

void Scene::markDestroyed(Component& component) {
    if (component.destroyed()) return;
    if (component.enableHookRan_) disableComponent(component);
    if (component.created_) callHook(component, "onDestroy", [&] { component.onDestroy(); });
    component.liveness_->alive = false;
    component.enableHookRan_ = false;
    cancelScheduled(component);
    anyDestroyed_ = true;
}

SceneObject* Scene::find(std::string_view path) const {
    const size_t slash = path.find('/');
    if (slash != std::string_view::npos) {
        const std::string_view rootName = path.substr(0, slash);
        for (SceneObject* root : roots_) {
            if (root->name() != rootName || !root->activeInHierarchy()) continue;
            SceneObject* found = root->find(path.substr(slash + 1));
            if (found && found->activeInHierarchy()) return found;
        }
        return nullptr;
    }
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
    addToFrameLists(component);
    SceneObject& object = component.object();
    if (!object.activeInHierarchy()) return;
    component.created_ = true;
    callHook(component, "onCreate", [&] { component.onCreate(); });
    if (component.enabled_ && !component.destroyed() && object.activeInHierarchy()) enableComponent(component);
}

void Scene::becameActive(SceneObject& object) {
    if (!runsHooks()) return;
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
        cancelScheduled(component);
    }
}

void Scene::enableComponent(Component& component) {
    if (component.enableHookRan_) return;
    component.enableHookRan_ = true;
    callHook(component, "onEnable", [&] { component.onEnable(); });
    if (!component.started_ && !component.startQueued_) {
        component.startQueued_ = true;
        startQueue_.push_back(&component);
    }
}

void Scene::disableComponent(Component& component) {
    if (!component.enableHookRan_) return;
    component.enableHookRan_ = false;
    callHook(component, "onDisable", [&] { component.onDisable(); });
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
    if (!std::isfinite(dt) || dt < 0.0) dt = 0.0;
    time_.deltaTime = dt;
    time_.time += dt;
    ++time_.frameCount;

    phase_ = Phase::commands;
    commands_->drain();

    phase_ = Phase::starts;
    runStarts();

    phase_ = Phase::update;
    for (size_t i = 0, n = updaters_.size(); i < n; ++i) {
        Component* component = updaters_[i];
        if (component->enableHookRan_ && component->started_) callHook(*component, "update", [&] { component->update(); });
    }

    phase_ = Phase::routines;
    runDelayedCalls();
    resumeRoutines(Phase::routines);

    phase_ = Phase::lateUpdate;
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
        it->run = nullptr;
    } else {
        renderPasses_.erase(it);
    }
    return true;
}

void Scene::runRenderPasses() {
    for (size_t i = 0; i < renderPasses_.size(); ++i) {
        if (!renderPasses_[i].run) continue;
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
    updaters_.erase(std::remove_if(updaters_.begin(), updaters_.end(), dead), updaters_.end());
    lateUpdaters_.erase(std::remove_if(lateUpdaters_.begin(), lateUpdaters_.end(), dead), lateUpdaters_.end());
    startQueue_.erase(std::remove_if(startQueue_.begin(), startQueue_.end(), dead), startQueue_.end());
    for (auto& object : objects_) {
        if (object->destroyed()) continue;
        auto& list = object->components_;
        list.erase(std::remove_if(list.begin(), list.end(), [](const auto& c) { return c->destroyed(); }), list.end());
    }
    objects_.erase(std::remove_if(objects_.begin(), objects_.end(), [](const auto& o) { return o->destroyed(); }),
                   objects_.end());
}

// --- messages --------------------------------------------------------------------------

int Scene::sendMessage(SceneObject& object, std::string_view method, const std::optional<std::string>& argument) {
    if (object.destroyed() || !object.activeInHierarchy()) return 0;
    int handled = 0;
    for (size_t i = 0; i < object.components_.size(); ++i) {
        Component& component = *object.components_[i];
        if (component.destroyed() || !component.created_) continue;
        bool took = false;
        callHook(component, "message", [&] { took = component.receive(method, argument); });
        if (took) ++handled;
    }
    return handled;
}

// --- delayed calls ---------------------------------------------------------------------

DelayedCallId Scene::invoke(Component& target, std::string method, double delay, double repeatEvery) {
    if (target.destroyed() || !target.object().activeInHierarchy()) {
        logLine("cannot invoke ", method, " on inactive object ", target.object().name());
        return 0;
    }
    DelayedCall call;
    call.id = nextDelayedCallId_++;
    call.target = &target;
    call.targetLife = target.liveness();
    call.method = std::move(method);
    call.due = time_.time + std::max(0.0, delay);
    call.repeatEvery = repeatEvery;
    call.earliestFrame = targetFrame(WaitKind::nextFrame);
    delayedCalls_.push_back(std::move(call));
    return delayedCalls_.back().id;
}

void Scene::cancelInvoke(const Component& target, std::string_view method) {
    for (auto& call : delayedCalls_) {
        if (call.target == &target && (method.empty() || call.method == method)) call.cancelled = true;
    }
}

bool Scene::isInvoking(const Component& target, std::string_view method) const {
    return std::any_of(delayedCalls_.begin(), delayedCalls_.end(), [&](const DelayedCall& call) {
        return !call.cancelled && call.target == &target && (method.empty() || call.method == method);
    });
}

void Scene::runDelayedCalls() {
    for (size_t i = 0, n = delayedCalls_.size(); i < n; ++i) {
        // A call may add calls (and so move the vector): read through the index each time.
        if (delayedCalls_[i].cancelled || !delayedCalls_[i].targetLife->alive) {
            delayedCalls_[i].cancelled = true;
            continue;
        }
        if (delayedCalls_[i].due > time_.time || time_.frameCount < delayedCalls_[i].earliestFrame) continue;
        Component* target = delayedCalls_[i].target;
        const std::string method = delayedCalls_[i].method;
        if (delayedCalls_[i].repeatEvery > 0.0) {
            delayedCalls_[i].due += delayedCalls_[i].repeatEvery;
            delayedCalls_[i].earliestFrame = time_.frameCount + 1;
        } else {
            delayedCalls_[i].cancelled = true;
        }
        callHook(*target, "delayed call", [&] { target->receive(method, std::nullopt); });
    }
    delayedCalls_.erase(std::remove_if(delayedCalls_.begin(), delayedCalls_.end(),
                                       [](const DelayedCall& call) { return call.cancelled; }),
                        delayedCalls_.end());
}

void Scene::cancelScheduled(const Component& component) {
    stopRoutines(component);
    cancelInvoke(component, "");
}

// --- routines --------------------------------------------------------------------------

RoutineId Scene::startRoutine(Component& owner, Routine routine) {
    Routine::Handle handle = routine.release();
    if (!handle) return 0;
    if (!runsHooks() || owner.destroyed() || !owner.object().activeInHierarchy()) {
        logLine("cannot start a routine on inactive object ", owner.object().name());
        handle.destroy();
        return 0;
    }
    handle.promise().scene = this;
    auto record = std::make_unique<RoutineRecord>();
    record->id = nextRoutineId_++;
    record->handle = handle;
    record->owner = &owner;
    record->ownerLife = owner.liveness();
    RoutineRecord& started = *record;
    routines_.push_back(std::move(record));
    const RoutineId id = started.id;
    resume(started);  // the first step runs inside this call
    return id;
}

void Scene::resume(RoutineRecord& record) {
    record.running = true;
    record.handle.resume();
    record.running = false;
    if (record.handle.done() || record.ended) {
        record.handle.destroy();
        record.handle = {};
        record.ended = true;
    }
}

void Scene::stopRoutine(RoutineId id) {
    for (auto& record : routines_) {
        if (record->id != id || record->ended) continue;
        record->ended = true;
        if (!record->running && record->handle) {
            record->handle.destroy();
            record->handle = {};
        }
    }
}

void Scene::stopRoutines(const Component& owner) {
    for (auto& record : routines_) {
        if (record->owner == &owner && !record->ended) stopRoutine(record->id);
    }
}

bool Scene::isRoutineRunning(RoutineId id) const {
    return std::any_of(routines_.begin(), routines_.end(),
                       [&](const auto& record) { return record->id == id && !record->ended; });
}

size_t Scene::routineCount() const {
    return static_cast<size_t>(
        std::count_if(routines_.begin(), routines_.end(), [](const auto& record) { return !record->ended; }));
}

int64_t Scene::targetFrame(WaitKind kind) const {
    const bool frameStillOpen = phase_ != Phase::idle && phase_ != Phase::endOfFrame && phase_ != Phase::cleanup;
    if (kind == WaitKind::endOfFrame && frameStillOpen) return time_.frameCount;
    return time_.frameCount + 1;
}

void Scene::setWait(Routine::promise_type& promise, WaitAwaiter& awaiter) {
    promise.wait.kind = awaiter.kind;
    promise.wait.frame = targetFrame(awaiter.kind);
    promise.wait.untilTime = time_.time + awaiter.seconds;
    promise.wait.condition = std::move(awaiter.condition);
}

void Scene::resumeRoutines(Phase phase) {
    for (size_t i = 0, n = routines_.size(); i < n; ++i) {
        RoutineRecord& record = *routines_[i];
        if (record.ended || record.running || !record.handle) continue;
        if (!record.ownerLife->alive || !record.owner->object().activeInHierarchy()) {
            stopRoutine(record.id);
            continue;
        }
        RoutineWait& wait = record.handle.promise().wait;
        if (time_.frameCount < wait.frame) continue;
        bool ready = false;
        if (phase == Phase::endOfFrame) {
            ready = wait.kind == WaitKind::endOfFrame;
        } else if (wait.kind == WaitKind::nextFrame) {
            ready = true;
        } else if (wait.kind == WaitKind::seconds) {
            ready = time_.time >= wait.untilTime;
        } else if (wait.kind == WaitKind::condition) {
            if (!guarded("routine wait condition", [&] { ready = wait.condition(); })) {
                stopRoutine(record.id);
                continue;
            }
        }
        if (!ready) continue;
        wait = RoutineWait{};
        resume(record);
    }
    reapRoutines();
}

void Scene::reapRoutines() {
    routines_.erase(std::remove_if(routines_.begin(), routines_.end(),
                                   [](const auto& record) { return record->ended && !record->running; }),
                    routines_.end());
}

// --- layers ----------------------------------------------------------------------------

int Scene::layerFromName(std::string_view name) const {
    const auto it = layers_.find(name);
    return it == layers_.end() ? -1 : it->second;
}

bool Scene::defineLayer(std::string name, int number) {
    if (number < 0 || number > 31 || name.empty()) return false;
    layers_[std::move(name)] = number;
    return true;
}

}  // namespace velmo

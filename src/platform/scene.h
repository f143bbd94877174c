// Scene: owns every scene object, runs the frame loop, and schedules frame routines,
// delayed calls and the commands that other threads post.
//
// One frame, Scene::step(dt), runs these phases in this order:
//   1. time        game time += dt, frame time = dt, frame count += 1
//   2. commands    everything posted to commands() before the step, in arrival order (the
//                  host's commands, when a ModuleRuntime runs the scene)
//   3. starts      start() of every component that is enabled and active and not yet
//                  started (including ones added by another start())
//   4. update      update() of every enabled component of an active object that existed
//                  before this phase began, in the order they were created
//   5. routines    delayed calls that are due, then the routines whose wait has ended
//   6. late update lateUpdate() of the same components (the orbit camera runs here, after
//                  everything that moves the model)
//   7. render      the frame observers added with addRenderPass (the renderer)
//   8. end of frame the routines waiting for endOfFrame()
//   9. cleanup     destroyed objects and components are released from memory
// Anything destroyed in a phase is skipped by every later phase at once.
//
// Ownership: the scene owns objects, components and routine frames; destroying the scene
// ends every routine, destroys every object (onDisable/onDestroy hooks run) and frees all.
// A template store (SceneRole::templates) holds prepared objects to copy from: its objects
// never run hooks and it is never stepped.
//
// Start-up: startPending() runs the starts phase outside a frame, so that what is present when
// a module comes up starts before the first command of its first frame reaches it.
//
// Thread safety: main thread only, except commands().post(), which any thread may call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/command_queue.h"
#include "platform/component.h"
#include "platform/input.h"
#include "platform/random.h"
#include "platform/routine.h"
#include "platform/scene_object.h"

namespace velmo {

enum class SceneRole { live, templates };

using RenderPassId = uint64_t;
using ComponentObserverId = uint64_t;

struct FrameTime {
    double time = 0.0;       // game time: sum of the frames' dt, seconds
    double deltaTime = 0.0;  // this frame's dt
    int64_t frameCount = 0;  // frames stepped so far, this one included
};

class Scene {
public:
    // `commands`: a queue owned by the caller that outlives the scene (commands posted before
    // the scene exists then wait for its first frame); by default the scene has its own.
    explicit Scene(SceneRole role = SceneRole::live, Clock& clock = systemClock(), CommandQueue* commands = nullptr);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    SceneRole role() const { return role_; }
    bool runsHooks() const { return role_ == SceneRole::live; }

    // --- objects -----------------------------------------------------------------------
    // A new active object at the origin, under `parent` (or at the root).
    SceneObject& createObject(std::string name, SceneObject* parent = nullptr);
    // Deep copy of `source` (from this scene or a template store) with its components,
    // under `parent`. Refs inside the copied tree point at the copies. The copy's hooks run
    // once the whole tree is built.
    SceneObject& instantiate(const SceneObject& source, SceneObject* parent = nullptr);
    // Absent at once (see the header of component.h), released at the end of the frame.
    void destroy(SceneObject& object);
    void destroy(Component& component);

    const std::vector<SceneObject*>& roots() const { return roots_; }
    // The first active object with that name, searching depth first from the roots; a
    // path "a/b" names a root and then children.
    SceneObject* find(std::string_view path) const;
    size_t objectCount() const { return objects_.size(); }

    // --- frames ------------------------------------------------------------------------
    void step(double dt);
    // The starts phase now, between frames: start() of every component waiting for it.
    void startPending();
    const FrameTime& time() const { return time_; }
    Clock& clock() const { return *clock_; }
    // Called in the render phase of every frame, in the order added (one added during the
    // render phase runs in that same phase). The id removes it again: removeRenderPass takes
    // effect at once, also from inside a pass (a removed pass is not called again), and
    // returns false for an id that names no pass. Ids are never reused; 0 names none.
    RenderPassId addRenderPass(std::function<void()> pass);
    bool removeRenderPass(RenderPassId id);

    // --- component observers -------------------------------------------------------------
    // Told each time a component becomes enabled and active in the hierarchy (right after
    // its onEnable) and each time it stops being so (right before its onDisable, which also
    // runs before it is destroyed), so that a system can keep its own list of the components
    // it serves instead of searching the tree every frame (the renderer does). Not told about
    // what was enabled before it was added. A stop may come for a component whose start was
    // never told (one that disabled itself in its own onEnable). The id removes it again
    // (at once, also from inside a call); 0 names none.
    using ComponentObserver = std::function<void(Component&, bool enabled)>;
    ComponentObserverId addComponentObserver(ComponentObserver observer);
    bool removeComponentObserver(ComponentObserverId id);

    // --- messages ----------------------------------------------------------------------
    // Calls `method` on every component of an active object that handles it; returns how
    // many handled it.
    int sendMessage(SceneObject& object, std::string_view method, const std::optional<std::string>& argument = {});
    CommandQueue& commands() { return *commands_; }

    // --- routines and delayed calls (prefer the Component members) -----------------------
    RoutineId startRoutine(Component& owner, Routine routine);
    void stopRoutine(RoutineId id);
    void stopRoutines(const Component& owner);
    bool isRoutineRunning(RoutineId id) const;
    size_t routineCount() const;

    DelayedCallId invoke(Component& target, std::string method, double delay, double repeatEvery = 0.0);
    void cancelInvoke(const Component& target, std::string_view method);  // "" cancels all
    bool isInvoking(const Component& target, std::string_view method) const;

    // --- layers ------------------------------------------------------------------------
    // Layer numbers 0..31 by name: "Default" 0, "TransparentFX" 1, "Ignore Raycast" 2,
    // "Water" 4, "UI" 5 are built in; defineLayer adds more. Unknown names give -1.
    int layerFromName(std::string_view name) const;
    bool defineLayer(std::string name, int number);

    // --- input and random numbers -------------------------------------------------------
    TouchInput& input() { return input_; }
    ScreenSize& screen() { return screen_; }
    // Seeded from the clock at construction; tests reseed with random() = Random(seed).
    Random& random() { return random_; }

private:
    friend class SceneObject;
    friend class Component;
    struct RoutineRecord;
    struct DelayedCall;
    enum class Phase { idle, commands, starts, update, routines, lateUpdate, render, endOfFrame, cleanup };

    void registerComponent(Component& component);
    void addToFrameLists(Component& component);
    void becameActive(SceneObject& object);
    void becameInactive(SceneObject& object);
    void enableComponent(Component& component);
    void disableComponent(Component& component);
    void cancelScheduled(const Component& component);
    void markDestroyed(SceneObject& object);
    void markDestroyed(Component& component);
    void detach(SceneObject& object);
    void attachTo(SceneObject& object, SceneObject* parent);
    void runStarts();
    void runDelayedCalls();
    void resumeRoutines(Phase phase);
    void resume(RoutineRecord& record);
    void reapRoutines();
    void releaseDestroyed();
    int64_t targetFrame(WaitKind kind) const;

    friend struct WaitAwaiter;
    void setWait(Routine::promise_type& promise, WaitAwaiter& awaiter);

    SceneRole role_;
    Clock* clock_;
    FrameTime time_;
    Phase phase_ = Phase::idle;

    std::vector<std::unique_ptr<SceneObject>> objects_;
    std::vector<SceneObject*> roots_;
    // Components whose type overrides update / lateUpdate, in creation order; compacted in
    // cleanup.
    std::vector<Component*> updaters_;
    std::vector<Component*> lateUpdaters_;
    std::vector<Component*> startQueue_;
    bool anyDestroyed_ = false;

    std::vector<std::unique_ptr<RoutineRecord>> routines_;
    uint64_t nextRoutineId_ = 1;
    std::vector<DelayedCall> delayedCalls_;
    uint64_t nextDelayedCallId_ = 1;

    struct RenderPass {
        RenderPassId id = 0;
        // Shared, so that a running pass outlives its entry when it adds or removes passes.
        std::shared_ptr<const std::function<void()>> run;  // empty once removed
    };
    void runRenderPasses();
    std::vector<RenderPass> renderPasses_;
    RenderPassId nextRenderPassId_ = 1;
    struct Observer {
        ComponentObserverId id = 0;
        std::shared_ptr<const ComponentObserver> call;
    };
    void notifyObservers(Component& component, bool enabled);
    std::vector<Observer> observers_;
    ComponentObserverId nextObserverId_ = 1;
    CommandQueue ownCommands_;
    CommandQueue* commands_;
    TouchInput input_;
    ScreenSize screen_;
    Random random_;
    std::map<std::string, int, std::less<>> layers_;
};

}  // namespace velmo

// The scene's scheduling: delayed named calls and frame routines, resumed in the routines
// and end-of-frame phases of Scene::step (scene.h gives the order).
#include <algorithm>
#include <string>
#include <utility>

#include "platform/guard.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/scene_internal.h"

namespace velmo {

using scene_detail::callHook;

// --- delayed calls ---------------------------------------------------------------------

DelayedCallId Scene::invoke(Component& target, std::string method, double delay, double repeatEvery) {
    // Returns 0 when nothing was scheduled.
    if (target.destroyed() || !target.object().activeInHierarchy()) {
        logLine("cannot invoke ", method, " on inactive object ", target.object().name());
        return 0;
    }
    DelayedCall call;
    call.id = nextDelayedCallId_++;
    call.target = &target;
    call.targetLife = target.liveness();
    call.method = std::move(method);
    // A negative delay counts as zero.
    call.due = time_.time + std::max(0.0, delay);
    call.repeatEvery = repeatEvery;
    // Even a zero delay waits for the next frame: a call made in frame 10 runs in frame 11 at the
    // earliest.
    call.earliestFrame = targetFrame(WaitKind::nextFrame);
    delayedCalls_.push_back(std::move(call));
    return delayedCalls_.back().id;
}

void Scene::cancelInvoke(const Component& target, std::string_view method) {
    for (auto& call : delayedCalls_) {
        // Only marks the entry, since a running call may get here while runDelayedCalls walks the
        // list by index; that method erases it later. An empty name matches all calls of the
        // target.
        if (call.target == &target && (method.empty() || call.method == method)) call.cancelled = true;
    }
}

// Cancelled entries can linger in the list, so they are left out. A one-off call is already marked
// when its method runs and no longer counts there.
bool Scene::isInvoking(const Component& target, std::string_view method) const {
    return std::any_of(delayedCalls_.begin(), delayedCalls_.end(), [&](const DelayedCall& call) {
        return !call.cancelled && call.target == &target && (method.empty() || call.method == method);
    });
}

void Scene::runDelayedCalls() {
    // The count is taken up front, so calls added during the pass wait for a later one.
    for (size_t i = 0, n = delayedCalls_.size(); i < n; ++i) {
        // A call may add calls (and so move the vector): read through the index each time.
        if (delayedCalls_[i].cancelled || !delayedCalls_[i].targetLife->alive) {
            delayedCalls_[i].cancelled = true;
            continue;
        }
        if (delayedCalls_[i].due > time_.time || time_.frameCount < delayedCalls_[i].earliestFrame) continue;
        Component* target = delayedCalls_[i].target;
        // A copy, because the entry may move in memory while the method runs.
        const std::string method = delayedCalls_[i].method;
        if (delayedCalls_[i].repeatEvery > 0.0) {
            // Counts from the due time, not from now, so the rhythm doesn't drift. Late calls
            // catch up one per frame: due at 1.0 every 0.5 and reached at 1.7, it runs once, is
            // due at 1.5 and runs again next frame.
            delayedCalls_[i].due += delayedCalls_[i].repeatEvery;
            delayedCalls_[i].earliestFrame = time_.frameCount + 1;
        } else {
            // Marked before the call, so a method that schedules itself again adds a fresh entry
            // that this doesn't touch.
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
    // From here the scene owns the coroutine: each way out must either destroy it or put it in a
    // record.
    Routine::Handle handle = routine.release();
    if (!handle) return 0;
    if (!runsHooks() || owner.destroyed() || !owner.object().activeInHierarchy()) {
        logLine("cannot start a routine on inactive object ", owner.object().name());
        handle.destroy();
        return 0;
    }
    // Set before the first resume, so the body can rely on it from its first step.
    handle.promise().scene = this;
    auto record = std::make_unique<RoutineRecord>();
    record->id = nextRoutineId_++;
    record->handle = handle;
    record->owner = &owner;
    record->ownerLife = owner.liveness();
    // Records live on the heap, so this reference holds even if the first step starts more
    // routines and the vector grows.
    RoutineRecord& started = *record;
    routines_.push_back(std::move(record));
    const RoutineId id = started.id;
    resume(started);  // the first step runs inside this call
    // The routine may have finished in its first step; the id is still returned, but
    // isRoutineRunning is then false for it.
    return id;
}

void Scene::resume(RoutineRecord& record) {
    // While this is set, stopRoutine only marks the record: a coroutine must not be destroyed
    // while it executes. The check after the resume then destroys it, whether it finished or was
    // stopped from inside.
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
            // Cleared so that the frame can't be destroyed twice; the record itself stays in the
            // list until reapRoutines.
            record->handle = {};
        }
    }
}

void Scene::stopRoutines(const Component& owner) {
    for (auto& record : routines_) {
        if (record->owner == &owner && !record->ended) stopRoutine(record->id);
    }
}

// True for a suspended routine too: it means not ended, not executing right now. Unknown ids give
// false.
bool Scene::isRoutineRunning(RoutineId id) const {
    return std::any_of(routines_.begin(), routines_.end(),
                       [&](const auto& record) { return record->id == id && !record->ended; });
}

size_t Scene::routineCount() const {
    return static_cast<size_t>(
        std::count_if(routines_.begin(), routines_.end(), [](const auto& record) { return !record->ended; }));
}

// An end-of-frame wait that begins while frame 10 is still open ends in frame 10. Begun between
// frames, or once the end-of-frame phase has started, it ends in frame 11, as does any other kind.
int64_t Scene::targetFrame(WaitKind kind) const {
    const bool frameStillOpen = phase_ != Phase::idle && phase_ != Phase::endOfFrame && phase_ != Phase::cleanup;
    if (kind == WaitKind::endOfFrame && frameStillOpen) return time_.frameCount;
    return time_.frameCount + 1;
}

void Scene::setWait(Routine::promise_type& promise, WaitAwaiter& awaiter) {
    promise.wait.kind = awaiter.kind;
    // Applies to each kind of wait, so a wait of zero seconds or a condition that already holds
    // still takes until the next frame.
    promise.wait.frame = targetFrame(awaiter.kind);
    promise.wait.untilTime = time_.time + awaiter.seconds;
    promise.wait.condition = std::move(awaiter.condition);
}

void Scene::resumeRoutines(Phase phase) {
    // Routines started during this pass have already had their first step and are not visited.
    for (size_t i = 0, n = routines_.size(); i < n; ++i) {
        RoutineRecord& record = *routines_[i];
        if (record.ended || record.running || !record.handle) continue;
        // The life flag is tested first, so the owner pointer is not followed once the owner is
        // gone.
        if (!record.ownerLife->alive || !record.owner->object().activeInHierarchy()) {
            stopRoutine(record.id);
            continue;
        }
        RoutineWait& wait = record.handle.promise().wait;
        if (time_.frameCount < wait.frame) continue;
        bool ready = false;
        // The end-of-frame pass resumes only end-of-frame waits, and the other pass leaves them
        // alone.
        if (phase == Phase::endOfFrame) {
            ready = wait.kind == WaitKind::endOfFrame;
        } else if (wait.kind == WaitKind::nextFrame) {
            ready = true;
        } else if (wait.kind == WaitKind::seconds) {
            ready = time_.time >= wait.untilTime;
        } else if (wait.kind == WaitKind::condition) {
            // If the condition throws, the routine is stopped instead of being asked again each
            // frame.
            if (!guarded("routine wait condition", [&] { ready = wait.condition(); })) {
                stopRoutine(record.id);
                continue;
            }
        }
        if (!ready) continue;
        // Cleared before the resume, because the body sets its next wait while it runs; clearing
        // afterwards would wipe that out.
        wait = RoutineWait{};
        resume(record);
    }
    reapRoutines();
}

void Scene::reapRoutines() {
    // Records still running are kept, since resume uses them again once the body suspends.
    routines_.erase(std::remove_if(routines_.begin(), routines_.end(),
                                   [](const auto& record) { return record->ended && !record->running; }),
                    routines_.end());
}


}  // namespace velmo

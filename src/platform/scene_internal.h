// Inside the scene: the records of its routines and delayed calls and the guarded call of a
// component hook, shared by the files that implement Scene (scene.cpp for objects, the
// lifecycle and the frame; scene_scheduler.cpp for routines and delayed calls;
// scene_instantiate.cpp for copies). Not for use outside them.
#pragma once

#include <memory>
#include <string>

#include "platform/guard.h"
#include "platform/scene.h"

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

namespace scene_detail {

// Runs one hook of a component; anything it throws is logged with the object's name.
template <class Body>
void callHook(const Component& component, const char* hook, Body&& body) {
    guardedAt([&] { return std::string(hook) + " of " + component.object().name(); }, body);
}

}  // namespace scene_detail

}  // namespace velmo

// guarded(): runs a piece of code at a boundary that no exception may cross (a component
// hook, a frame routine, a queued command, a thread's body, a JNI entry point). Anything
// thrown is logged as "<where> failed: <what>" and swallowed; the return value says
// whether the code ran to its end. guardedAt() takes the place as a function that makes its
// text, for hot paths (every component hook of every frame) that should build nothing
// unless something was thrown.
#pragma once

#include <exception>
#include <string_view>

#include "platform/log.h"

namespace velmo {

template <class Where, class Body>
bool guardedAt(Where&& where, Body&& body) noexcept {
    try {
        body();
        return true;
    } catch (const std::exception& error) {
        try {
            logLine(where(), " failed: ", error.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            logLine(where(), " failed: unknown exception");
        } catch (...) {
        }
    }
    return false;
}

template <class Body>
bool guarded(std::string_view where, Body&& body) noexcept {
    return guardedAt([where] { return where; }, body);
}

}  // namespace velmo

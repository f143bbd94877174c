// guarded(): runs a piece of code at a boundary that no exception may cross (a component
// hook, a frame routine, a queued command, a thread's body, a JNI entry point). Anything
// thrown is logged as "<where> failed: <what>" and swallowed; the return value says
// whether the code ran to its end.
#pragma once

#include <exception>
#include <string_view>

#include "platform/log.h"

namespace velmo {

template <class Body>
bool guarded(std::string_view where, Body&& body) noexcept {
    try {
        body();
        return true;
    } catch (const std::exception& error) {
        try {
            logLine(where, " failed: ", error.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            logLine(where, " failed: unknown exception");
        } catch (...) {
        }
    }
    return false;
}

}  // namespace velmo

/*
 * Hands each routine wait to the scene that runs the routine, and turns an exception escaping a
 * routine body into a log line.
 */
#include "platform/routine.h"

#include <exception>

#include "platform/log.h"
#include "platform/scene.h"

namespace velmo {

void Routine::promise_type::unhandled_exception() {
    try {
        // Rethrows the exception being handled so the clauses below can tell its type.
        throw;
    } catch (const std::exception& error) {
        logLine("frame routine failed: ", error.what());
    } catch (...) {
        logLine("frame routine failed: unknown exception");
    }
}

void WaitAwaiter::await_suspend(Routine::Handle routine) {
    Routine::promise_type& promise = routine.promise();
    promise.scene->setWait(promise, *this);
}

}  // namespace velmo

/*
 * Maps the five priority steps to nice values and applies the chosen one to the calling thread on
 * Linux; elsewhere it does nothing and reports success.
 */
#include "platform/thread_priority.h"

#include <cerrno>
#include <cstring>
#include <string>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace velmo {

Status setCurrentThreadPriority(ThreadPriority priority) {
#if defined(__linux__)
    int nice = 0;
    switch (priority) {
        case ThreadPriority::lowest: nice = 10; break;
        case ThreadPriority::belowNormal: nice = 5; break;
        case ThreadPriority::normal: nice = 0; break;
        case ThreadPriority::aboveNormal: nice = -5; break;
        case ThreadPriority::highest: nice = -10; break;
    }
    // On Linux, PRIO_PROCESS with a thread id sets that one thread's nice value.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    // Asking first spares a thread already at the value a call that may be refused. A failed read
    // returns -1, which is none of the values above, so it goes on to setpriority.
    if (getpriority(PRIO_PROCESS, tid) == nice) return {};
    if (setpriority(PRIO_PROCESS, tid, nice) != 0) {
        return fail("cannot set the thread priority: ", std::strerror(errno));
    }
    return {};
#else
    (void)priority;
    return {};
#endif
}

}  // namespace velmo

// Thread priorities for worker threads (the downloader's workers): five steps around the
// normal priority, as the platform's thread facility offers them. On Linux and Android a
// thread's priority is its nice value (Android's THREAD_PRIORITY_* use the same scale).
//
// setCurrentThreadPriority changes the calling thread only. Raising a priority above normal
// may be refused by the system (it needs a privilege); the thread then keeps its priority
// and the Status says why. Nothing throws.
//
// Thread safety: any thread, for itself.
#pragma once

#include "platform/result.h"

namespace velmo {

enum class ThreadPriority { lowest, belowNormal, normal, aboveNormal, highest };

Status setCurrentThreadPriority(ThreadPriority priority);

}  // namespace velmo

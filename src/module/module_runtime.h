// ModuleRuntime: runs the module on a main thread of its own for a Java host.
//
//   start(options)  builds a Module on a new main thread (attached to the Java VM when
//                   there is one) and runs frames at about 60 per second; fails when the
//                   module is already running.
//   post(command)   from any thread: queues a host command into the command queue that the
//                   module's scene drains at the start of each frame (its commands phase),
//                   in arrival order, never inside another command or inside a message
//                   that is being sent. Commands posted before start wait for it and run
//                   before start-up, so a host that names its receiving class first also
//                   hears the start-up messages; every command posted after start runs
//                   after start-up, so the start-up messages are the first a host hears.
//   stop()          ends the main thread and releases the module; commands still queued
//                   are dropped with the log line "host commands dropped at stop:" + count.
//                   Called on the main thread itself (from a host's message receiver) it
//                   only asks: the thread ends after the current frame. start may follow.
//
// Ownership: the runtime owns its thread and, on that thread, the Module.
// Thread safety: every member may be called from any thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/command_queue.h"
#include "platform/result.h"
#include "module/module.h"

namespace velmo {

class ModuleRuntime {
public:
    // At most this many commands wait; more are dropped with a log line.
    static constexpr size_t kMaxQueuedCommands = 65536;

    ModuleRuntime() = default;
    ~ModuleRuntime();
    ModuleRuntime(const ModuleRuntime&) = delete;
    ModuleRuntime& operator=(const ModuleRuntime&) = delete;

    Status start(ModuleOptions options);
    void post(HostCommand command);
    void stop();
    bool running() const;
    size_t queuedCommands() const;

private:
    void mainLoop(ModuleOptions options);
    // Joins a main thread that has ended by itself (stop from the main thread).
    void reapFinishedThread(std::unique_lock<std::mutex>& lifecycle);

    std::mutex lifecycleMutex_;  // start and stop, one at a time
    std::thread thread_;

    // Host commands, each a call of the running module's run(); outlives every module.
    CommandQueue queue_{kMaxQueuedCommands};
    Module* module_ = nullptr;  // main thread only: the module the queued commands reach

    mutable std::mutex mutex_;   // the flags below
    std::condition_variable wake_;
    size_t setUpCommands_ = 0;   // queued before start: they run before start-up
    bool stopRequested_ = false;
    bool running_ = false;
    std::thread::id mainThreadId_;
};

// The runtime behind the Java facade org.velmo.Velmo (one per loaded library).
ModuleRuntime& hostRuntime();

}  // namespace velmo

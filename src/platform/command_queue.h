// CommandQueue: how other threads (the host's JNI calls, a download worker) get work done on
// the main thread. post() may be called from any thread; drain() runs on the main thread
// between frames and runs every command posted before it began, in arrival order. Commands
// posted while draining (including by a running command) wait for the next drain, so no
// command ever runs inside another one.
//
// A command that throws is logged and the next one still runs. clear() drops what is queued
// and reports how many were dropped.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace velmo {

class CommandQueue {
public:
    using Command = std::function<void()>;

    void post(Command command);
    // Runs the queued commands; returns how many ran.
    size_t drain();
    size_t clear();
    size_t pending() const;

private:
    mutable std::mutex mutex_;
    std::vector<Command> queued_;
    std::vector<Command> running_;
};

}  // namespace velmo

// CommandQueue: the one way other threads (the host's JNI calls, a download worker) get work
// done on the main thread; a scene drains its queue in the commands phase of each frame
// (scene.h), and ModuleRuntime posts the host's commands into the running module's.
// post() may be called from any thread; drain() runs on the main thread and runs every
// command posted before it began, in arrival order (or only the first `limit` of them).
// Commands posted while draining (including by a running command) wait for the next drain,
// so no command ever runs inside another one.
//
// A queue may hold at most `capacity` commands: post() refuses more and returns false.
// A command that throws is logged and the next one still runs. clear() drops what is queued
// and reports how many were dropped.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace velmo {

class CommandQueue {
public:
    using Command = std::function<void()>;
    static constexpr size_t kUnlimited = static_cast<size_t>(-1);

    explicit CommandQueue(size_t capacity = kUnlimited) : capacity_(capacity) {}
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    bool post(Command command);
    // Runs the queued commands (at most `limit`, the oldest); returns how many ran.
    size_t drain(size_t limit = kUnlimited);
    size_t clear();
    size_t pending() const;

private:
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::vector<Command> queued_;
    std::vector<Command> running_;
};

}  // namespace velmo

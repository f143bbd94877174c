#include "platform/command_queue.h"

#include "platform/guard.h"

namespace velmo {

void CommandQueue::post(Command command) {
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(command));
}

size_t CommandQueue::drain() {
    {
        std::lock_guard lock(mutex_);
        running_.swap(queued_);
    }
    const size_t count = running_.size();
    for (auto& command : running_) {
        guarded("queued command", [&] { command(); });
    }
    running_.clear();
    return count;
}

size_t CommandQueue::clear() {
    std::lock_guard lock(mutex_);
    const size_t count = queued_.size();
    queued_.clear();
    return count;
}

size_t CommandQueue::pending() const {
    std::lock_guard lock(mutex_);
    return queued_.size();
}

}  // namespace velmo

/*
 * Commands move from queued_ to running_ under the mutex, then run with it released, so a running
 * command may call post() on the same queue without deadlocking.
 */
#include "platform/command_queue.h"

#include <iterator>

#include "platform/guard.h"

namespace velmo {

bool CommandQueue::post(Command command) {
    std::lock_guard lock(mutex_);
    if (queued_.size() >= capacity_) return false;
    queued_.push_back(std::move(command));
    return true;
}

size_t CommandQueue::drain(size_t limit) {
    {
        std::lock_guard lock(mutex_);
        if (limit >= queued_.size()) {
            // The last drain cleared running_, so the swap leaves queued_ empty.
            running_.swap(queued_);
        } else {
            const auto end = queued_.begin() + static_cast<std::ptrdiff_t>(limit);
            // With limit 2 and five queued, the oldest two move out and the other three keep their
            // order.
            running_.assign(std::make_move_iterator(queued_.begin()), std::make_move_iterator(end));
            queued_.erase(queued_.begin(), end);
        }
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

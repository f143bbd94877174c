/*
 * Collects touch events in a locked queue and turns them into one list of touches per frame.
 * nextFrame takes the whole queue, folds events into at most one entry per finger, and puts back
 * those that would need a second state change in the same frame. Fingers still held are remembered
 * in down_ from frame to frame. That map and nextOrder_ are used outside the lock, so calls to
 * nextFrame must not overlap.
 */
#include "module/host_touches.h"

#include <algorithm>

namespace velmo {
namespace {

bool isEnd(TouchPhase phase) { return phase == TouchPhase::ended || phase == TouchPhase::canceled; }

}  // namespace

bool HostTouches::add(const HostTouch& touch) {
    std::lock_guard lock(mutex_);
    if (queued_.size() >= kMaxQueued) return false;
    queued_.push_back(touch);
    return true;
}

void HostTouches::clear() {
    std::lock_guard lock(mutex_);
    queued_.clear();
    // down_ is left to nextFrame, which uses it without the lock. Held fingers are then forgotten
    // with no canceled touch reported.
    clearRequested_ = true;
}

size_t HostTouches::queued() const {
    std::lock_guard lock(mutex_);
    return queued_.size();
}

std::vector<Touch> HostTouches::nextFrame(int viewHeight) {
    std::deque<HostTouch> events;
    {
        std::lock_guard lock(mutex_);
        events.swap(queued_);
        if (clearRequested_) {
            down_.clear();
            clearRequested_ = false;
        }
    }
    struct Entry {
        int order = 0;
        Touch touch;
    };
    std::map<int, Entry> frame;  // this frame's news, by finger
    size_t used = 0;
    for (; used < events.size(); ++used) {
        const HostTouch& event = events[used];
        // Flips y from top-down to bottom-up: in a view 600 high, 100 becomes 500.
        const glm::vec2 position(event.x, static_cast<float>(viewHeight) - event.y);
        auto news = frame.find(event.id);
        auto down = down_.find(event.id);
        if (event.phase == TouchPhase::began) {
            // Breaking instead of skipping holds back the later events of other fingers too, which
            // keeps the order of arrival.
            if (news != frame.end()) break;  // this finger already changed state in this frame
            if (down != down_.end()) {
                // A start of a finger that is down: the old touch is canceled first.
                frame[event.id] = Entry{down->second.order, Touch{event.id, down->second.position, glm::vec2(0.0f),
                                                                  TouchPhase::canceled}};
                down_.erase(down);
                // The start itself is not consumed: used still points at it, so the next frame
                // finds the finger up and begins it normally.
                break;
            }
            const int order = nextOrder_++;
            down_[event.id] = Down{order, position};
            frame[event.id] = Entry{order, Touch{event.id, position, glm::vec2(0.0f), TouchPhase::began}};
            continue;
        }
        if (down == down_.end()) continue;  // not down: nothing to move or end
        // A tap that goes down and up between two frames is spread over both: began now, ended in
        // the next.
        if (isEnd(event.phase) && news != frame.end() && news->second.touch.phase == TouchPhase::began) break;
        const glm::vec2 moved = position - down->second.position;
        if (news == frame.end()) {
            news = frame.emplace(event.id, Entry{down->second.order, Touch{event.id, position, glm::vec2(0.0f),
                                                                          TouchPhase::stationary}})
                       .first;
        }
        Touch& touch = news->second.touch;
        // Several moves add up: 10 to 13 to 18 reports position 18 and a delta of 8.
        touch.position = position;
        // A finger that starts in this frame only appears, where it is now.
        if (touch.phase != TouchPhase::began) touch.deltaPosition += moved;
        if (isEnd(event.phase)) {
            touch.phase = event.phase;
            // The touch reference stays valid because it points into frame, not down_. Further
            // moves of this finger in the same frame find it up and are ignored.
            down_.erase(down);
        } else {
            if (touch.phase != TouchPhase::began && touch.deltaPosition != glm::vec2(0.0f)) touch.phase = TouchPhase::moved;
            down->second.position = position;
        }
    }
    if (used < events.size()) {
        // What waits goes back before anything queued meanwhile.
        std::lock_guard lock(mutex_);
        // This can take the queue past kMaxQueued; add then refuses new events until it has
        // drained.
        queued_.insert(queued_.begin(), events.begin() + static_cast<std::ptrdiff_t>(used), events.end());
    }
    for (const auto& [id, held] : down_) {
        if (frame.find(id) == frame.end()) {
            frame[id] = Entry{held.order, Touch{id, held.position, glm::vec2(0.0f), TouchPhase::stationary}};
        }
    }
    std::vector<Entry> ordered;
    ordered.reserve(frame.size());
    for (auto& [id, entry] : frame) ordered.push_back(entry);
    // The map runs by finger id, but touches are listed in the order the fingers went down. Each
    // start takes a new number, so there are no ties.
    std::sort(ordered.begin(), ordered.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
    std::vector<Touch> touches;
    touches.reserve(ordered.size());
    for (const Entry& entry : ordered) touches.push_back(entry.touch);
    return touches;
}

}  // namespace velmo

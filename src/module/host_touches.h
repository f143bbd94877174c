// HostTouches: the host's touches (Velmo.touch) on their way into the frames.
//
// The host reports each change of a finger as it happens, on its UI thread, in pixels of the
// surface from its top-left corner (as Android's MotionEvent and AWT's mouse events give
// them). add() queues them from any thread; at the start of each frame the main thread takes
// them (nextFrame) and makes that frame's touches of them, in the module's convention (from
// the bottom-left corner: y = view height - y), as the orbit camera reads them:
//   - a finger that went down is `began` in the frame that sees it first (where it is by
//     then, without a delta); a finger that moved is `moved`, its delta the whole movement
//     within the frame (the moves of one frame merge); a finger still down without news is
//     `stationary`; an end (`ended`, `canceled`) is listed in the frame that sees it, and
//     the finger is gone after it;
//   - a finger's start and its end (or a second start) never share a frame: that event and
//     everything queued after it wait for the next frame, so the events keep their order
//     and a quick tap is still seen going down;
//   - fingers are listed in the order they went down.
// A move or end of a finger that is not down is dropped; a start of a finger already down
// cancels the old touch first (canceled in this frame, began in the next).
//
// At most kMaxQueued events wait; add() refuses more (a host flooding a module that does
// not run frames).
//
// Thread safety: add() and clear() from any thread; nextFrame() from the main thread.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/input.h"

namespace velmo {

// One change of a finger, as the host reports it (pixels from the top-left corner).
struct HostTouch {
    int id = 0;
    TouchPhase phase = TouchPhase::began;
    float x = 0.0f, y = 0.0f;
};

class HostTouches {
public:
    static constexpr size_t kMaxQueued = 4096;

    bool add(const HostTouch& touch);
    // The touches of the frame about to run, for a view `viewHeight` pixels tall.
    std::vector<Touch> nextFrame(int viewHeight);
    // Drops what is queued and lets every finger go (the surface went away).
    void clear();
    size_t queued() const;

private:
    struct Down {
        int order = 0;
        glm::vec2 position{0.0f};
    };

    mutable std::mutex mutex_;
    std::deque<HostTouch> queued_;
    bool clearRequested_ = false;
    // Main thread only:
    std::map<int, Down> down_;
    int nextOrder_ = 0;
};

}  // namespace velmo

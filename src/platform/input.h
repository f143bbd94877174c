// Touch input and screen size, as the frame sees them. Whoever drives the frames
// (velmo-preview's window or touch script, a test) sets the touches of each frame on the
// scene before the frame steps; components read them during the frame. Positions are in pixels from the bottom-left corner of the view.
//
// Thread safety: main thread only.
#pragma once

#include <glm/vec2.hpp>

#include <cassert>
#include <vector>

namespace velmo {

enum class TouchPhase { began, moved, stationary, ended, canceled };

struct Touch {
    int fingerId = 0;
    glm::vec2 position{0.0f};
    glm::vec2 deltaPosition{0.0f};  // movement since the previous frame
    TouchPhase phase = TouchPhase::began;
};

class TouchInput {
public:
    int touchCount() const { return static_cast<int>(touches_.size()); }
    const Touch& touch(int index) const {
        assert(index >= 0 && index < touchCount());
        return touches_[static_cast<size_t>(index)];
    }
    const std::vector<Touch>& touches() const { return touches_; }

    // The touches of the coming frame, replacing the previous frame's.
    void setTouches(std::vector<Touch> touches) { touches_ = std::move(touches); }
    void clear() { touches_.clear(); }

private:
    std::vector<Touch> touches_;
};

struct ScreenSize {
    int width = 1280;
    int height = 720;
};

}  // namespace velmo

// Scripted touches: the "@touch ID PHASE X Y" lines of host scripts and the feeder that
// turns them into the touch input of each frame.
//
//   @touch 0 began 640 360       finger 0 goes down at (640, 360) in the next frame
//   @touch 0 moved 700 360       ... moves there (its delta is from where it was)
//   @touch 0 ended 700 360       ... is lifted
// Phases: began, moved, stationary, ended, canceled. X and Y are view pixels from the
// bottom-left corner, as the touch input counts them. Several lines before one frame make a
// multi-touch frame; a finger that began and has not ended (or been canceled) stays down,
// stationary at its last place, in every later frame. Touches are listed in the order their
// fingers went down, so touch 0 is the oldest finger.
//
// PointerTouches turns a window's mouse into touches the same way: a left-button drag is one
// finger; the wheel is a short pinch round the window's centre (each step 10% wider or
// narrower); a drag with Ctrl or Shift held is a pinch of the pointer and its mirror image
// through the window's centre; a double click is two touch starts in quick succession, which
// the orbit camera reads as a double tap. Every press, release and wheel turn gets a frame of
// its own; the moves within one frame are merged.
//
// Thread safety: main thread only (the feeders write the scene's touch input).
#pragma once

#include <deque>
#include <map>
#include <string_view>
#include <vector>

#include "platform/input.h"
#include "platform/render/device.h"
#include "platform/result.h"

namespace velmo {

// The value of an "@touch" line ("0 began 640 360"): finger id, phase and position.
// Ids are whole numbers from 0 to 1000; coordinates finite numbers within +-100000.
Result<Touch> parseTouchLine(std::string_view value);

class TouchScript {
public:
    // A touch for the next frame (replaces an earlier line for the same finger).
    void add(const Touch& touch);
    // The touches of the frame about to run, held fingers included; then the frame's lines
    // are used up and ended or canceled fingers let go.
    std::vector<Touch> nextFrame();
    bool idle() const { return pending_.empty() && down_.empty(); }

private:
    struct Held {
        int order = 0;
        glm::vec2 position{0.0f};
    };
    std::vector<Touch> pending_;
    std::map<int, Held> down_;
    int nextOrder_ = 0;
};

class PointerTouches {
public:
    void setViewSize(int width, int height) { centre_ = {width * 0.5f, height * 0.5f}; }
    void add(const render::PointerEvent& event);
    // The touches of the frame about to run (held fingers stationary); empty when idle.
    std::vector<Touch> nextFrame();
    bool idle() const { return frames_.empty() && mode_ == Mode::none; }

private:
    enum class Mode { none, drag, pinch };
    void push(std::vector<Touch> frame, bool mergeable);

    std::deque<std::vector<Touch>> frames_;
    bool lastMergeable_ = false;
    Mode mode_ = Mode::none;
    glm::vec2 centre_{640.0f, 360.0f};
    std::vector<Touch> held_;  // the fingers down, as last reported
};

}  // namespace velmo

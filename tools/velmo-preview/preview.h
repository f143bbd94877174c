// The preview's driver: a ModuleView on a manual clock, stepped a fixed 1/60 s of module time
// per frame as fast as frames can be drawn, so that a script's timing is the same on every
// machine; the frame's touches come from the script's @touch lines while any scripted finger
// is down, else from the window's mouse. After every command and frame it looks at the
// module's error panel (error_watch.h).
//
// Extensions (their own files, one row each in main.cpp's tables):
//   PreviewDirective    a script directive beyond the host script's own (host_script.h):
//                       "@download URL FILE", ...
//   PreviewOptionGroup  command-line options, applied once the preview's module view exists
//                       and before the script's first line runs (the group keeps the values
//                       its options parse into in its own file)
//
// Thread safety: the main thread (the module's).
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "error_watch.h"
#include "module/module_view.h"
#include "module/touch_script.h"
#include "platform/clock.h"
#include "platform/result.h"
#include "preview_render.h"

namespace velmo::preview {

class Preview {
public:
    static constexpr double kFrameSeconds = 1.0 / 60.0;

    // Opens the sound output (`audioOut`: a WAV file, "" = the audio device) and the render
    // device, then builds the module view. Fails naming what could not be opened.
    static Result<std::unique_ptr<Preview>> open(const ModuleOptions& options, const std::string& audioOut,
                                                 const RenderOptions& render);

    // Runs `count` frames (fewer once a stop was asked for); after each, the error panel is
    // looked at and the between-frames hook runs.
    void frames(int64_t count);
    // A host command, then a look at the error panel; false when nobody took the command
    // (an unknown object or command).
    bool run(const HostCommand& command);
    // Called after each frame with its number from 0 (one listener; an option's hook).
    void setFrameListener(std::function<void(int64_t frame)> listener) { frameListener_ = std::move(listener); }
    Status screenshot(const std::string& path) { return view_->writeScreenshot(path); }
    // Window events; false once the window was closed (always true without a window).
    bool windowOpen();
    bool hasWindow();

    ModuleView& view() { return *view_; }
    Module& module() { return view_->module(); }
    Scene& scene() { return view_->scene(); }
    const ManualClock& clock() const { return clock_; }
    TouchScript& touches() { return touches_; }
    ErrorWatch& errors() { return errors_; }
    // Runs after every frame (the window's keys).
    void setBetweenFrames(std::function<void()> hook) { betweenFrames_ = std::move(hook); }
    void requestStop() { stop_ = true; }
    bool stopRequested() const { return stop_; }

private:
    Preview() = default;
    ManualClock clock_;  // outlives the view, whose module and sound run on it
    std::unique_ptr<ModuleView> view_;
    TouchScript touches_;
    PointerTouches mouse_;
    ErrorWatch errors_;
    std::function<void()> betweenFrames_;
    bool stop_ = false;
    std::function<void(int64_t)> frameListener_;
    int64_t framesDone_ = 0;
};

struct DirectiveOutcome {
    std::string rejected;     // not empty: the line is rejected for this reason (exit status 1)
    bool incomplete = false;  // it ran but did not get done what it asked for (exit status 1)
};

struct PreviewDirective {
    std::string_view name;  // with its "@", as the line starts
    std::string_view help;  // its part of --help
    // Runs the rest of the line (trimmed).
    DirectiveOutcome (*run)(Preview& preview, std::string_view value);
};

struct PreviewOptionGroup {
    void (*add)(CLI::App& app);
    // Null when nothing is to be done once the view exists.
    Status (*apply)(Preview& preview);
};

}  // namespace velmo::preview

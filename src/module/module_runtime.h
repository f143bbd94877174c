// ModuleRuntime: runs the module on a main thread of its own for a Java host, in a
// ModuleView: the host's commands, its surface, its touches, pause and resume.
//
//   start(options)  builds a ModuleView on a new main thread (attached to the Java VM when
//                   there is one) and runs its frames (see Frames); fails when the module is
//                   already running.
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
// Surface (SurfaceHolder.Callback's three calls):
//   setSurface(window, w, h)  the window to draw into, from now on; the main thread makes
//                   an EGL window-surface device and a renderer on it before its next frame
//                   (a failure is logged as "surface unusable:" + reason; the module goes
//                   on without drawing). The window is kept across stop and start, so a
//                   module started again draws into it at once.
//   surfaceChanged(w, h)  its new size (the drawing follows the window by itself; this
//                   updates the screen size the module lays out by).
//   surfaceDestroyed()  the module lets go of the window: it returns once the main thread
//                   has destroyed the renderer, the GL context and the EGL surface (the host
//                   may then destroy the window), at most kSurfaceWait later (logged if it
//                   took longer: a receiver that blocks on the host's UI thread); the
//                   module keeps running without drawing. On the main thread itself it
//                   only asks.
//
// Touches: touch(t) queues a finger's change for the next frame (host_touches.h). Touches
// without a running module are dropped; touches before any surface are harmless (the orbit
// camera turns a camera nobody sees).
//
// Pause: pause() lets no further frame start until resume(): it returns once the main thread
// holds (after the frame under way, at most kSurfaceWait; on the main thread itself it only
// asks). Meanwhile the sound is held and the module's clock stands still
// (pausable_clock.h), so module time goes on after resume as if no time had passed: the
// first frame after resume is at most one ordinary frame later. The surface calls still work
// while paused.
//
// Frames: one whenever the pacer says (frame_pacer.h): with a surface, as its presents wait
// for the display, else (or when they do not wait) on a steady 60 Hz clock; between frames
// the thread sleeps, it never spins.
//
// captureNextFrame(timeout): from any thread but the main one: the next frame drawn (one
// that starts after the call), rows top-down, with its frame number; fails at once without
// a surface, while paused or on the main thread, and after `timeout` without a frame.
// screenshot(path) writes it as PNG.
//
// Ownership: the runtime owns its thread and, on that thread, the ModuleView.
// Thread safety: every member may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "module/host_touches.h"
#include "module/module.h"
#include "platform/assets/picture.h"
#include "platform/clock.h"
#include "platform/command_queue.h"
#include "platform/native_window.h"
#include "platform/result.h"

namespace velmo {

class ModuleView;

struct CapturedFrame {
    PixelImage image;
    int64_t frame = 0;          // the scene's frame count of that frame
    int64_t finishedNanos = 0;  // the runtime clock's monotonic time when it was read
};

// What the main thread last reported, for hosts' diagnostics and tests.
struct RuntimeStats {
    int64_t frames = 0;            // frames run since start
    int64_t framesStarted = 0;     // frames begun since start (one more while a frame runs)
    double moduleTime = 0.0;       // the scene's game time
    double mainThreadCpuSeconds = 0.0;
    bool drawing = false;          // a surface device is attached
    bool paused = false;           // the main thread holds for a pause
};

class ModuleRuntime {
public:
    // At most this many commands wait; more are dropped with a log line.
    static constexpr size_t kMaxQueuedCommands = 65536;
    static constexpr std::chrono::milliseconds kSurfaceWait{2000};

    ModuleRuntime() = default;
    ~ModuleRuntime();
    ModuleRuntime(const ModuleRuntime&) = delete;
    ModuleRuntime& operator=(const ModuleRuntime&) = delete;

    Status start(ModuleOptions options);
    void post(HostCommand command);
    void stop();
    bool running() const;
    size_t queuedCommands() const;

    void setSurface(NativeWindow window, int width, int height);
    void surfaceChanged(int width, int height);
    // False when the main thread did not let go within kSurfaceWait.
    bool surfaceDestroyed();
    bool hasSurface() const;

    void touch(const HostTouch& touch);

    void pause();
    void resume();

    Result<CapturedFrame> captureNextFrame(std::chrono::milliseconds timeout);
    Status screenshot(const std::string& path, std::chrono::milliseconds timeout = std::chrono::seconds(2));

    RuntimeStats stats() const;
    // Waits until `frames` frames have run since start; false after `timeout`, or when the
    // module stops or pauses before.
    bool waitForFrames(int64_t frames, std::chrono::milliseconds timeout);
    // The clock module time and frame pacing read (systemClock() until set); takes effect
    // at the next start. Tests step or jump it. It must outlive the runtime's use of it.
    void setClock(Clock& clock);

private:
    struct Capture;
    void mainLoop(ModuleOptions options, Clock* source);
    // Joins a main thread that has ended by itself (stop from the main thread).
    void reapFinishedThread(std::unique_lock<std::mutex>& lifecycle);
    bool onMainThread() const;
    // Main thread, between frames: makes the view's device follow the host's surface.
    void applySurface(ModuleView& view, uint64_t& applied);
    void fulfilCaptures(ModuleView& view, int64_t frame, Clock& source);
    void failCaptures(const std::string& why);

    std::mutex lifecycleMutex_;  // start and stop, one at a time
    std::thread thread_;

    // Host commands, each a call of the running module's run(); outlives every module.
    CommandQueue queue_{kMaxQueuedCommands};
    Module* module_ = nullptr;  // main thread only: the module the queued commands reach

    mutable std::mutex mutex_;  // everything below
    std::condition_variable wake_;       // the main thread's: stop, pause, surface changes
    std::condition_variable changed_;    // the callers': surface applied, frame captured
    size_t setUpCommands_ = 0;  // queued before start: they run before start-up
    bool stopRequested_ = false;
    bool running_ = false;
    std::thread::id mainThreadId_;
    Clock* clock_ = &systemClock();
    ModuleView* view_ = nullptr;  // the running view, for touches
    NativeWindow surface_;
    int surfaceWidth_ = 0, surfaceHeight_ = 0;
    bool sizeChanged_ = false;
    uint64_t surfaceGeneration_ = 0;  // counts setSurface and surfaceDestroyed calls
    uint64_t appliedGeneration_ = 0;  // the last one the main thread followed
    bool paused_ = false;
    int64_t framesStarted_ = 0;
    std::vector<std::shared_ptr<Capture>> captures_;
    RuntimeStats stats_;
};

// The runtime behind the Java facade org.velmo.Velmo (one per loaded library).
ModuleRuntime& hostRuntime();

}  // namespace velmo

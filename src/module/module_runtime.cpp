/*
 * Runs a ModuleView on a thread of its own and lets host threads steer it through fields guarded
 * by mutex_. A host call records what it wants and signals wake_; the main loop picks that up
 * between frames, reports back in the stats, the applied surface generation or a capture, and
 * signals changed_, on which waiting callers sleep. Commands take a separate path, the queue that
 * the scene drains. Start and stop are serialised by lifecycleMutex_, which is never awaited while
 * mutex_ is held.
 */
#include "module/module_runtime.h"

#include <algorithm>
#include <memory>
#include <string>

#include "module/frame_pacer.h"
#include "module/module_view.h"
#include "module/pausable_clock.h"
#include "platform/guard.h"
#include "platform/host/java_vm.h"
#include "platform/log.h"
#include "platform/render/device.h"

namespace velmo {

// Shared by the waiting caller and the main thread, so a caller that times out can leave while the
// main thread still holds the capture. Both fill and read it under mutex_.
struct ModuleRuntime::Capture {
    int64_t after = 0;  // frames started when it was asked for: a later frame answers it
    bool done = false;
    Result<CapturedFrame> result = fail("no frame yet");
};

ModuleRuntime::~ModuleRuntime() { stop(); }

bool ModuleRuntime::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

// Takes no lock, because its callers already hold mutex_. With no main thread the stored id is the
// default one, which equals no running thread's id.
bool ModuleRuntime::onMainThread() const { return std::this_thread::get_id() == mainThreadId_; }

size_t ModuleRuntime::queuedCommands() const { return queue_.pending(); }

void ModuleRuntime::setClock(Clock& clock) {
    std::lock_guard lock(mutex_);
    clock_ = &clock;
}

RuntimeStats ModuleRuntime::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

void ModuleRuntime::post(HostCommand command) {
    // Copied because the command itself moves into the queued call, while the log line below still
    // needs both names.
    const std::string object = command.object, method = command.method;
    // No wake-up: commands wait for the next frame, so frames keep their pace.
    const bool queued = queue_.post([this, command = std::move(command)] {
        if (module_ != nullptr) guarded("host command", [&] { module_->run(command); });
    });
    if (!queued) logLine("host command dropped, queue full:", object, ".", method);
}

void ModuleRuntime::reapFinishedThread(std::unique_lock<std::mutex>& /*lifecycle*/) {
    // Joining must happen without mutex_, which the ending thread takes for its last reports. It
    // must also come before thread_ is assigned again: assigning to a joinable std::thread
    // terminates the process.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

Status ModuleRuntime::start(ModuleOptions options) {
    std::unique_lock lifecycle(lifecycleMutex_);
    {
        std::lock_guard lock(mutex_);
        // A module that is running but already asked to stop is let through: the join below waits
        // for its end. Only the ending thread itself is turned away, as it cannot join itself.
        if (running_ && !stopRequested_) return fail("the module is already running");
        if (onMainThread()) return fail("the module is still stopping");
    }
    reapFinishedThread(lifecycle);
    Clock* source = nullptr;
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = false;
        // Set here and not on the new thread, so a capture or wait made right after start()
        // already finds the module running.
        running_ = true;
        paused_ = false;
        // Draws the line between set-up and later commands. With 3 queued now and a fourth posted
        // while the view is being built, the main loop drains 3 before start-up and the fourth
        // waits for the first frame.
        setUpCommands_ = queue_.pending();
        stats_ = RuntimeStats{};
        framesStarted_ = 0;
        source = clock_;
    }
    thread_ = std::thread(
        [this, options = std::move(options), source]() mutable { mainLoop(std::move(options), source); });
    return {};
}

void ModuleRuntime::stop() {
    // Deferred, because the main thread must be able to return below without this lock: another
    // thread may hold it while joining the main thread, and each would then wait for the other.
    std::unique_lock lifecycle(lifecycleMutex_, std::defer_lock);
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
        wake_.notify_all();
        // The main thread cannot wait for itself: it ends after the current frame.
        if (onMainThread()) return;
    }
    lifecycle.lock();
    reapFinishedThread(lifecycle);
    const size_t dropped = queue_.clear();
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        stopRequested_ = false;
    }
    if (dropped > 0) logLine("host commands dropped at stop:", std::to_string(dropped));
}

// --- the host's surface, touches and pause --------------------------------------------------

void ModuleRuntime::setSurface(NativeWindow window, int width, int height) {
    std::lock_guard lock(mutex_);
    surface_ = std::move(window);
    surfaceWidth_ = width;
    surfaceHeight_ = height;
    sizeChanged_ = true;
    // Counting calls, not comparing windows, makes the same window set twice count as new, so its
    // device is rebuilt.
    ++surfaceGeneration_;
    wake_.notify_all();
}

void ModuleRuntime::surfaceChanged(int width, int height) {
    std::lock_guard lock(mutex_);
    surfaceWidth_ = width;
    surfaceHeight_ = height;
    // Neither a new generation nor a wake-up: the device stays, and the size is taken up when the
    // main thread next passes applySurface.
    sizeChanged_ = true;
}

bool ModuleRuntime::surfaceDestroyed() {
    std::unique_lock lock(mutex_);
    surface_ = NativeWindow{};
    const uint64_t target = ++surfaceGeneration_;
    wake_.notify_all();
    if (!running_ || onMainThread()) return true;
    // At least the target, not equal to it: if this call made generation 4 and a setSurface makes
    // 5 before the main thread looks, it applies 5 directly, and the old window is released all
    // the same.
    const bool released = changed_.wait_for(lock, kSurfaceWait, [&] { return appliedGeneration_ >= target || !running_; });
    if (!released) logLine("surface still in use after ", std::to_string(kSurfaceWait.count()), " ms");
    return released;
}

bool ModuleRuntime::hasSurface() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(surface_);
}

void ModuleRuntime::touch(const HostTouch& touch) {
    std::lock_guard lock(mutex_);
    // Holding mutex_ across add() keeps the view alive, since the main thread must take the same
    // lock to withdraw view_ before destroying it.
    if (view_ != nullptr && !view_->touches().add(touch)) logLine("host touch dropped, queue full:", std::to_string(touch.id));
}

void ModuleRuntime::pause() {
    std::unique_lock lock(mutex_);
    paused_ = true;
    wake_.notify_all();
    if (!running_ || onMainThread()) return;
    // A resume() from another thread also ends the wait, since the hold may then never come.
    if (!changed_.wait_for(lock, kSurfaceWait, [&] { return stats_.paused || !running_ || !paused_; })) {
        logLine("pause still waiting for the frame after ", std::to_string(kSurfaceWait.count()), " ms");
    }
}

bool ModuleRuntime::waitForFrames(int64_t frames, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout,
                      [&] { return stats_.frames >= frames || !running_ || (paused_ && stats_.paused); });
    // Judged by the count and not by why the wait ended, so a module that stopped after reaching
    // the number still gives true. The wait needs both pause flags because after resume() the
    // reported one lags until the main thread follows.
    return stats_.frames >= frames;
}

void ModuleRuntime::resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    wake_.notify_all();
}

// --- frames for the host ----------------------------------------------------------------------

Result<CapturedFrame> ModuleRuntime::captureNextFrame(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (onMainThread()) return fail("a frame cannot be awaited on the module's own thread");
    if (!running_) return fail("the module is not running");
    if (!surface_) return fail("the module has no surface to draw into");
    if (paused_) return fail("the module is paused");
    auto capture = std::make_shared<Capture>();
    // If frame 5 is under way, this stores 5. That frame's end finds 5 < 5 false and leaves the
    // capture waiting; frame 6 raises the counter and answers it.
    capture->after = framesStarted_;
    captures_.push_back(capture);
    // Only `done` ends the wait early; a pause or stop sets it through failCaptures, with the
    // reason as the result.
    if (!changed_.wait_for(lock, timeout, [&] { return capture->done; })) {
        std::erase(captures_, capture);
        return fail("no frame was drawn within ", std::to_string(timeout.count()), " ms");
    }
    return std::move(capture->result);
}

Status ModuleRuntime::screenshot(const std::string& path, std::chrono::milliseconds timeout) {
    Result<CapturedFrame> frame = captureNextFrame(timeout);
    if (!frame) return fail("screenshot ", path, ": ", frame.message());
    return writePngFile(frame->image, path);
}

void ModuleRuntime::failCaptures(const std::string& why) {
    std::lock_guard lock(mutex_);
    for (const auto& capture : captures_) {
        capture->result = fail(why);
        capture->done = true;
    }
    captures_.clear();
    changed_.notify_all();
}

void ModuleRuntime::fulfilCaptures(ModuleView& view, int64_t frame, Clock& source) {
    std::vector<std::shared_ptr<Capture>> due;
    {
        std::lock_guard lock(mutex_);
        // A frame drawn before the surface the host just gave arrived answers nobody: the
        // captures wait for the first frame on it.
        const bool surfaceComing = view.device() == nullptr && appliedGeneration_ != surfaceGeneration_;
        for (auto it = captures_.begin(); it != captures_.end() && !surfaceComing;) {
            if ((*it)->after < framesStarted_) {
                due.push_back(*it);
                it = captures_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Reading the picture back is left out when nobody asked for it. When it does happen, mutex_
    // is free, so host calls are not held up by it.
    if (due.empty()) return;
    Result<PixelImage> image = view.device() != nullptr ? view.readFrame(4)
                                                         : Result<PixelImage>(fail("the surface cannot be drawn into"));
    const int64_t finished = source.monotonicNanos();
    std::lock_guard lock(mutex_);
    for (const auto& capture : due) {
        if (image) capture->result = CapturedFrame{*image, frame, finished};
        else capture->result = image.error();
        capture->done = true;
    }
    changed_.notify_all();
}

void ModuleRuntime::applySurface(ModuleView& view, uint64_t& applied) {
    NativeWindow window;
    int width = 0, height = 0;
    uint64_t generation = 0;
    bool resized = false;
    {
        std::lock_guard lock(mutex_);
        generation = surfaceGeneration_;
        resized = sizeChanged_;
        sizeChanged_ = false;
        width = surfaceWidth_;
        height = surfaceHeight_;
        // The window is copied only for a new generation; a mere resize leaves it empty and skips
        // the rebuild below.
        if (generation != applied) window = surface_;
    }
    if (generation != applied) {
        // A new window is a new context: the old renderer and device go first, and the new
        // renderer uploads everything again.
        view.detachDevice();
        view.touches().clear();
        if (window) {
            render::DeviceOptions options;
            // A host that gave no positive size gets the scene's current screen size for its
            // device.
            options.width = width > 0 ? width : view.scene().screen().width;
            options.height = height > 0 ? height : view.scene().screen().height;
            Result<std::unique_ptr<render::RenderDevice>> device = render::createEglSurfaceDevice(window, options);
            Status attached = device ? view.attachDevice(std::move(device).value()) : Status(device.error());
            if (!attached) logLine("surface unusable:", attached.message());
        }
        applied = generation;
        std::lock_guard lock(mutex_);
        // Reports the generation read at the top, not the current one. If the host moved from 3 to
        // 4 while the device was being made, 3 is reported, a caller waiting for 4 keeps waiting,
        // and the next pass applies 4.
        appliedGeneration_ = generation;
        stats_.drawing = view.device() != nullptr;
        changed_.notify_all();
    }
    if (resized) view.resize(width, height);
}

// --- the main thread ----------------------------------------------------------------------------

void ModuleRuntime::mainLoop(ModuleOptions options, Clock* source) {
    {
        std::lock_guard lock(mutex_);
        mainThreadId_ = std::this_thread::get_id();
    }
    guarded("module main thread", [&] {
        jni::ThreadEnv attachment("velmo-main");  // messages to a Java host go out from here
        // Two clocks run from here: this one stops during a pause and gives module time, while
        // `source` runs on and serves the pacing, the sleeping and the capture times.
        PausableClock clock(*source);
        Result<std::unique_ptr<SoundOutput>> sound = SoundOutput::open({}, clock);
        if (!sound) logLine("sound output:", sound.message());
        ModuleView view(options, clock, sound ? std::move(sound).value() : nullptr, &queue_);
        module_ = &view.module();
        {
            std::lock_guard lock(mutex_);
            view_ = &view;
        }
        // Declared after the view, so it is destroyed first: both pointers are cleared, under the
        // lock, before the view goes, however this block is left.
        struct Withdraw {
            ModuleRuntime& runtime;
            ~Withdraw() {
                std::lock_guard lock(runtime.mutex_);
                runtime.view_ = nullptr;
                runtime.module_ = nullptr;
            }
        } withdraw{*this};
        size_t setUp = 0;
        {
            std::lock_guard lock(mutex_);
            setUp = setUpCommands_;
        }
        queue_.drain(setUp);
        view.module().startUp();

        FramePacer pacer(*source);
        uint64_t applied = 0;
        bool pausedHere = false;
        int64_t previous = clock.monotonicNanos();
        for (;;) {
            // Comes before the pause check, so that a held module also follows surface changes.
            applySurface(view, applied);
            bool pause = false;
            {
                std::lock_guard lock(mutex_);
                if (stopRequested_) break;
                pause = paused_;
            }
            // Acts only on a change, so repeated passes while held do not pause the clock and the
            // view again.
            if (pause != pausedHere) {
                pausedHere = pause;
                if (pause) {
                    clock.pause();
                    view.setPaused(true);
                    failCaptures("the module was paused");
                } else {
                    clock.resume();
                    view.setPaused(false);
                    // The pacer's clock ran on during the pause, so its schedule begins afresh.
                    pacer.restart();
                }
                // Reported last, so pause() returns only after the clock and the view have been
                // paused.
                std::lock_guard lock(mutex_);
                stats_.paused = pause;
                changed_.notify_all();
            }
            if (pause) {
                std::unique_lock lock(mutex_);
                // A surface change ends this sleep too, and `continue` leads back to applySurface.
                // Without it, surfaceDestroyed() during a pause would wait out its whole time
                // limit.
                wake_.wait(lock, [&] { return stopRequested_ || !paused_ || surfaceGeneration_ != applied; });
                continue;
            }

            {
                std::lock_guard lock(mutex_);
                // Counted before the frame runs, which is how a capture asked for during a frame
                // is told from one asked for before it.
                stats_.framesStarted = ++framesStarted_;
            }
            pacer.frameStarted();
            const int64_t now = clock.monotonicNanos();
            // Nanoseconds to seconds: a difference of 16,000,000 becomes a step of 0.016.
            view.frame(static_cast<double>(now - previous) * 1e-9);
            previous = now;
            const FrameTime& time = view.scene().time();
            {
                std::lock_guard lock(mutex_);
                stats_.frames += 1;
                stats_.moduleTime = time.time;
                stats_.mainThreadCpuSeconds = currentThreadCpuSeconds();
                changed_.notify_all();
            }
            fulfilCaptures(view, time.frameCount, *source);

            const bool swapPaced = view.device() != nullptr && view.device()->kind() == render::DeviceKind::eglSurface;
            const int64_t next = pacer.nextFrameAt(swapPaced);
            // Waits on the real clock, at most two intervals (a test's clock may stand still).
            const int64_t wait = std::clamp<int64_t>(next - source->monotonicNanos(), 0, 2 * pacer.intervalNanos());
            // With an interval of 16 ms, a frame due in 5 ms sleeps 5, one that is 3 ms late
            // sleeps 0, and a target 1 s away sleeps 32. A stop, pause or new surface cuts the
            // sleep short.
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, std::chrono::nanoseconds(wait),
                           [&] { return stopRequested_ || paused_ || surfaceGeneration_ != applied; });
            if (stopRequested_) break;
        }
        failCaptures("the module stopped");
        view.detachDevice();
    });
    const size_t dropped = queue_.clear();
    {
        std::lock_guard lock(mutex_);
        // The system may give an ended thread's id to a new one, which must not be taken for the
        // main thread.
        mainThreadId_ = std::thread::id();
        running_ = false;
        appliedGeneration_ = surfaceGeneration_;  // nothing draws into any window now
        stats_.drawing = false;
        stats_.paused = false;
        changed_.notify_all();
    }
    // Answers captures that arrived after the call inside the loop's block. With running_ now
    // false, captureNextFrame accepts no more, so none is left waiting.
    failCaptures("the module stopped");
    if (dropped > 0) logLine("host commands dropped at stop:", std::to_string(dropped));
}

ModuleRuntime& hostRuntime() {
    // Never destroyed: a host may exit without Velmo.stop, and joining the main thread
    // while the VM shuts down (its daemon threads frozen) would hang the process's exit.
    alignas(ModuleRuntime) static unsigned char storage[sizeof(ModuleRuntime)];
    // A static pointer registers no destructor for process exit, as a static object would. The
    // language runs this initialiser once, even when several threads make the first call together.
    static ModuleRuntime* runtime = std::construct_at(reinterpret_cast<ModuleRuntime*>(storage));
    return *runtime;
}

}  // namespace velmo

#include "module/module_runtime.h"

#include <chrono>
#include <memory>
#include <string>

#include "audio/SoundPlayer.h"
#include "platform/audio/openal_backend.h"
#include "platform/clock.h"
#include "platform/guard.h"
#include "platform/host/java_vm.h"
#include "platform/log.h"

namespace velmo {
namespace {

constexpr auto kFrameInterval = std::chrono::nanoseconds(1'000'000'000 / 60);

}  // namespace

ModuleRuntime::~ModuleRuntime() { stop(); }

bool ModuleRuntime::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

size_t ModuleRuntime::queuedCommands() const { return queue_.pending(); }

void ModuleRuntime::post(HostCommand command) {
    const std::string object = command.object, method = command.method;
    // No wake-up: commands wait for the next frame, so frames keep their pace.
    const bool queued = queue_.post([this, command = std::move(command)] {
        if (module_ != nullptr) guarded("host command", [&] { module_->run(command); });
    });
    if (!queued) logLine("host command dropped, queue full:", object, ".", method);
}

void ModuleRuntime::reapFinishedThread(std::unique_lock<std::mutex>& /*lifecycle*/) {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

Status ModuleRuntime::start(ModuleOptions options) {
    std::unique_lock lifecycle(lifecycleMutex_);
    {
        std::lock_guard lock(mutex_);
        if (running_ && !stopRequested_) return fail("the module is already running");
        if (std::this_thread::get_id() == mainThreadId_) return fail("the module is still stopping");
    }
    reapFinishedThread(lifecycle);
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = false;
        running_ = true;
        setUpCommands_ = queue_.pending();
    }
    thread_ = std::thread([this, options = std::move(options)]() mutable { mainLoop(std::move(options)); });
    return {};
}

void ModuleRuntime::stop() {
    std::unique_lock lifecycle(lifecycleMutex_, std::defer_lock);
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
        wake_.notify_all();
        // The main thread cannot wait for itself: it ends after the current frame.
        if (std::this_thread::get_id() == mainThreadId_) return;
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

void ModuleRuntime::mainLoop(ModuleOptions options) {
    {
        std::lock_guard lock(mutex_);
        mainThreadId_ = std::this_thread::get_id();
    }
    guarded("module main thread", [&] {
        jni::ThreadEnv attachment("velmo-main");  // messages to a Java host go out from here
        // The host's module plays on the device, unless whoever runs it installed a backend.
        const bool ownsAudio = audioBackend() == silentBackend();
        if (ownsAudio) openDefaultAudio();
        // After the module: the sound player's class-level state (callbacks into the old
        // scene among it) goes with the module it served; a restart sets up anew.
        struct AudioRelease {
            bool owns;
            ~AudioRelease() {
                SoundPlayer::reset();
                if (owns) setAudioBackend(nullptr);
            }
        } audioRelease{ownsAudio};
        Clock& clock = systemClock();
        Module module(options, clock, &queue_);
        module_ = &module;
        struct Withdraw {
            Module*& module;
            ~Withdraw() { module = nullptr; }
        } withdraw{module_};
        size_t setUp = 0;
        {
            std::lock_guard lock(mutex_);
            setUp = setUpCommands_;
        }
        queue_.drain(setUp);
        module.startUp();
        int64_t previous = clock.monotonicNanos();
        auto nextFrame = std::chrono::steady_clock::now();
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopRequested_) break;
            }
            const int64_t now = clock.monotonicNanos();
            module.frame(static_cast<double>(now - previous) * 1e-9);
            previous = now;

            nextFrame += kFrameInterval;
            const auto late = std::chrono::steady_clock::now();
            if (nextFrame < late) nextFrame = late;
            std::unique_lock lock(mutex_);
            wake_.wait_until(lock, nextFrame, [this] { return stopRequested_; });
            if (stopRequested_) break;
        }
    });
    const size_t dropped = queue_.clear();
    {
        std::lock_guard lock(mutex_);
        mainThreadId_ = std::thread::id();
        running_ = false;
    }
    if (dropped > 0) logLine("host commands dropped at stop:", std::to_string(dropped));
}

ModuleRuntime& hostRuntime() {
    // Never destroyed: a host may exit without Velmo.stop, and joining the main thread
    // while the VM shuts down (its daemon threads frozen) would hang the process's exit.
    alignas(ModuleRuntime) static unsigned char storage[sizeof(ModuleRuntime)];
    static ModuleRuntime* runtime = std::construct_at(reinterpret_cast<ModuleRuntime*>(storage));
    return *runtime;
}

}  // namespace velmo

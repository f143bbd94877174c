// The host's view of the module, measured on the path a Java host uses: the runtime's main
// thread, its frame pacing, the EGL window surface on an X11 window (as an AWT canvas gives
// it) and the sample Fox. Needs an X server: run it under Xvfb,
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/host_view_bench [--rounds N]
//
//   touch to frame      a one-finger move queued with ModuleRuntime::touch (as Velmo.touch
//                       queues it) until the first frame whose picture shows the turn: in
//                       frames counted from the ones already begun when it was queued (1: the
//                       first frame to start after it), and in ms until that frame was read
//                       back (goal: at most 1 frame); and through ModuleView on headless EGL
//                       with a stepped clock, the pixels each frame after the move changes
//   surface to frame    the surface lost and a new one given with the Fox loaded, until the
//                       first frame is drawn again: through ModuleView on headless EGL (the
//                       goal's path: at most 200 ms) and through the runtime on a new X window
//   idle CPU            the runtime with a surface, the Fox loaded, nobody touching: CPU time
//                       of the main thread per second, frames per second, and the whole
//                       process's CPU (the GL driver's threads rasterise on llvmpipe)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_identity.h"
#include "module/module_runtime.h"
#include "module/module_view.h"
#include "platform/clock.h"
#include "platform/host/host_link.h"
#include "platform/render/device.h"
#include "viewer/ModelController.h"

// After our own headers: Xlib's macros (Status, None, ...) must not reach them.
#include <X11/Xlib.h>
#undef Status  // Xlib's; velmo::Status is meant below

namespace {

using namespace std::chrono_literals;
using velmo::CapturedFrame;
using velmo::ModuleRuntime;
using velmo::PixelImage;
using velmo::Result;

constexpr int kWidth = 640, kHeight = 360;

double millis(int64_t nanos) { return static_cast<double>(nanos) * 1e-6; }

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

int differing(const PixelImage& a, const PixelImage& b) {
    int count = 0;
    for (size_t i = 0; i + 3 < a.pixels.size() && i + 3 < b.pixels.size(); i += 4) {
        count += std::memcmp(&a.pixels[i], &b.pixels[i], 3) != 0;
    }
    return count;
}

template <class T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? T{} : values[values.size() / 2];
}

class XWindows {
public:
    XWindows() : display_(XOpenDisplay(nullptr)) {}
    ~XWindows() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    velmo::NativeWindow open() {
        const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, kWidth, kHeight, 0, 0, 0);
        XMapWindow(display_, window);
        XSync(display_, False);
        velmo::NativeWindow native;
        native.system = velmo::NativeWindow::System::x11;
        native.handle = window;
        native.display = DisplayString(display_);
        return native;
    }
    void close(const velmo::NativeWindow& window) {
        XDestroyWindow(display_, static_cast<Window>(window.handle));
        XSync(display_, False);
    }

private:
    Display* display_;
};

// The runtime with the Fox loaded on a window surface.
bool startWithFox(ModuleRuntime& runtime, XWindows& windows, velmo::NativeWindow& window, int& loads) {
    if (!runtime.start(velmo::ModuleOptions{"/tmp/velmo-bench-data", kWidth, kHeight})) return false;
    window = windows.open();
    runtime.setSurface(window, kWidth, kHeight);
    runtime.post({"JavaAPI", "loadAsset", std::string(VELMO_SAMPLE_DAT)});
    for (int i = 0; i < 600 && loads == 0; ++i) (void)runtime.captureNextFrame(2s);
    return loads > 0 && runtime.captureNextFrame(2s).ok();
}

void touchToFrame(ModuleRuntime& runtime, int rounds) {
    // What a frame changes without any touch (the fox's idle animation): the turn has to
    // stand out well above it.
    int still = 0;
    Result<CapturedFrame> previous = runtime.captureNextFrame(2s);
    for (int i = 0; i < 10 && previous; ++i) {
        Result<CapturedFrame> next = runtime.captureNextFrame(2s);
        if (!next) break;
        still = std::max(still, differing(previous->image, next->image));
        previous = std::move(next);
    }
    const int threshold = std::max(3 * still, 2000);
    std::vector<int64_t> frames;
    std::vector<double> ms;
    velmo::Clock& clock = velmo::systemClock();
    for (int round = 0; round < rounds; ++round) {
        const float from = round % 2 == 0 ? 500.0f : 140.0f, to = round % 2 == 0 ? 140.0f : 500.0f;
        runtime.touch({0, velmo::TouchPhase::began, from, 180});
        (void)runtime.captureNextFrame(2s);  // the start is in a frame of its own
        Result<CapturedFrame> before = runtime.captureNextFrame(2s);
        if (!before) return;
        const int64_t queuedAt = clock.monotonicNanos();
        const int64_t started = runtime.stats().framesStarted;
        runtime.touch({0, velmo::TouchPhase::moved, to, 180});
        for (int i = 0; i < 30; ++i) {
            Result<CapturedFrame> frame = runtime.captureNextFrame(2s);
            if (!frame) return;
            if (differing(before->image, frame->image) > threshold) {
                frames.push_back(frame->frame - started);
                ms.push_back(millis(frame->finishedNanos - queuedAt));
                break;
            }
        }
        runtime.touch({0, velmo::TouchPhase::ended, to, 180});
        for (int i = 0; i < 90; ++i) (void)runtime.captureNextFrame(2s);  // the turn glides to rest
    }
    std::printf("touch to frame: %zu moves, frames after the queueing: median %lld, max %lld; ms: median %.1f, max "
                "%.1f (a frame changes %d pixels at rest, the turn more than %d)\n",
                frames.size(), static_cast<long long>(median(frames)),
                static_cast<long long>(frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end())),
                median(ms), ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()), still, threshold);
}

void surfaceToFrameRuntime(ModuleRuntime& runtime, XWindows& windows, velmo::NativeWindow& window, int rounds) {
    std::vector<double> ms;
    velmo::Clock& clock = velmo::systemClock();
    for (int round = 0; round < rounds; ++round) {
        runtime.surfaceDestroyed();
        windows.close(window);
        window = windows.open();
        const int64_t start = clock.monotonicNanos();
        runtime.setSurface(window, kWidth, kHeight);
        Result<CapturedFrame> frame = runtime.captureNextFrame(2s);
        if (!frame) return;
        ms.push_back(millis(frame->finishedNanos - start));
    }
    std::printf("surface to frame, runtime on a new X11 window: median %.1f ms, max %.1f ms (%d rounds)\n", median(ms),
                *std::max_element(ms.begin(), ms.end()), rounds);
}

velmo::Result<std::unique_ptr<velmo::render::RenderDevice>> headlessDevice() {
    velmo::render::DeviceOptions options;
    options.width = kWidth;
    options.height = kHeight;
    return velmo::render::createHeadlessDevice(options);
}

// The same turn through ModuleView on headless EGL with a stepped clock: how many pixels the
// frames after the move change against the frame before it, next to what a frame changes at
// rest (the fox's idle animation). The orbit camera glides toward the finger, so the first
// frame turns it part of the way.
void touchToFrameHeadless() {
    velmo::ManualClock clock;
    velmo::ModuleView view(velmo::ModuleOptions{"/tmp/velmo-bench-data", kWidth, kHeight}, clock, nullptr);
    auto device = headlessDevice();
    if (!device || !view.attachDevice(std::move(device).value())) return;
    view.module().run({"JavaAPI", "loadAsset", std::string(VELMO_SAMPLE_DAT)});
    auto step = [&]() -> Result<PixelImage> {
        if (velmo::Ref<velmo::ModelController> viewer = velmo::ModelController::Instance()) viewer->finishLoadJobs();
        clock.advanceSeconds(1.0 / 60);
        view.frame(1.0 / 60);
        return view.readFrame();
    };
    for (int i = 0; i < 30; ++i) (void)step();
    int still = 0;
    Result<PixelImage> previous = step();
    for (int i = 0; i < 10 && previous; ++i) {
        Result<PixelImage> next = step();
        if (!next) return;
        still = std::max(still, differing(*previous, *next));
        previous = std::move(next);
    }
    view.touches().add({0, velmo::TouchPhase::began, 500, 180});
    (void)step();
    const Result<PixelImage> before = step();
    if (!before) return;
    view.touches().add({0, velmo::TouchPhase::moved, 140, 180});
    std::printf("touch to frame, ModuleView on headless EGL, stepped clock: pixels changed against the frame before "
                "the move (at rest a frame changes %d):", still);
    for (int frame = 1; frame <= 3; ++frame) {
        const Result<PixelImage> image = step();
        if (!image) return;
        std::printf(" frame %d %d%s", frame, differing(*before, *image), frame < 3 ? "," : "\n");
    }
}

void surfaceToFrameHeadless(int rounds) {
    velmo::ManualClock clock;
    velmo::ModuleView view(velmo::ModuleOptions{"/tmp/velmo-bench-data", kWidth, kHeight}, clock, nullptr);
    auto first = headlessDevice();
    if (!first || !view.attachDevice(std::move(first).value())) return;
    view.module().run({"JavaAPI", "loadAsset", std::string(VELMO_SAMPLE_DAT)});
    for (int i = 0; i < 10; ++i) {
        // The load's jobs end before each stepped frame, so the Fox is shown before the rounds.
        if (velmo::Ref<velmo::ModelController> viewer = velmo::ModelController::Instance()) viewer->finishLoadJobs();
        clock.advanceSeconds(1.0 / 60);
        view.frame(1.0 / 60);
    }
    if (!velmo::ModelController::Instance() || !velmo::ModelController::Instance()->shownObject()) {
        std::printf("surface to frame: the Fox was not loaded\n");
        return;
    }
    std::vector<double> ms;
    int mostFrames = 0;
    for (int round = 0; round < rounds; ++round) {
        const velmo::Stopwatch watch;
        view.detachDevice();
        auto device = headlessDevice();
        if (!device || !view.attachDevice(std::move(device).value())) return;
        // Until a frame shows the whole Fox again (the renderer holds a model back while its
        // uploads, a budget a frame, are not all in).
        int frames = 0;
        do {
            clock.advanceSeconds(1.0 / 60);
            view.frame(1.0 / 60);
            ++frames;
        } while (view.renderer()->lastFrame().heldBack > 0 && frames < 100);
        if (!view.readFrame()) return;  // the read waits for the frame to be finished
        ms.push_back(static_cast<double>(watch.elapsedNanos()) * 1e-6);
        mostFrames = std::max(mostFrames, frames);
    }
    std::printf("surface to frame, ModuleView on headless EGL: median %.1f ms, max %.1f ms (%d rounds, the Fox drawn in "
                "frame %d at most; goal 200 ms)\n",
                median(ms), *std::max_element(ms.begin(), ms.end()), rounds, mostFrames);
}

void idleCpu(ModuleRuntime& runtime, double seconds) {
    const velmo::RuntimeStats before = runtime.stats();
    const double processBefore = processCpuSeconds();
    const velmo::Stopwatch watch;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const velmo::RuntimeStats after = runtime.stats();
    const double wall = watch.elapsedSeconds();
    std::printf("idle with a surface: main thread %.1f ms of CPU per second, %.1f frames per second; the process %.1f "
                "ms of CPU per second\n",
                (after.mainThreadCpuSeconds - before.mainThreadCpuSeconds) / wall * 1e3,
                static_cast<double>(after.frames - before.frames) / wall,
                (processCpuSeconds() - processBefore) / wall * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 20;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    surfaceToFrameHeadless(rounds);
    touchToFrameHeadless();
    XWindows windows;
    if (!windows.ok()) {
        std::printf("no X display: the runtime's figures need one (run under xvfb-run)\n");
        return 0;
    }
    int loads = 0;
    velmo::setHostMessageSink([&loads](std::string_view, std::string_view message) -> velmo::Status {
        if (message == "MSG_Load_Model_Complete") ++loads;
        return {};
    });
    ModuleRuntime& runtime = velmo::hostRuntime();
    runtime.post({"JavaAPI", "setMessageActivity", "bench.Receiver"});
    velmo::NativeWindow window;
    if (!startWithFox(runtime, windows, window, loads)) {
        std::printf("the runtime did not draw the Fox on an X11 window\n");
        return 1;
    }
    idleCpu(runtime, 3.0);
    touchToFrame(runtime, rounds);
    surfaceToFrameRuntime(runtime, windows, window, rounds);
    runtime.stop();
    windows.close(window);
    return 0;
}

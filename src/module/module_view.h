// ModuleView: one running module with everything its frames need: the Module, an optional
// render device with the renderer that draws the module's scene on it, the host's touch feed
// and the sound output. Two drivers own one each, on their main thread: ModuleRuntime (the
// Java host's module) and velmo-preview; nothing else puts these parts together.
//
// One frame, frame(dt):
//   1. touches  the frame's touches: the ones the driver passes (the preview's script or
//               window), else the host's (touches(), turned to bottom-left pixels)
//   2. module   Module::frame: the host commands queued for it, the scene's step (updates,
//               routines, the orbit camera after them) and, in the scene's render phase, the
//               draw and the present (the renderer draws into the device, whose endFrame
//               presents the frame to its window, if it has one)
//   3. size     the screen size follows the device's frame (a window decides its own size)
//
// Devices: attachDevice(device) puts a new renderer on a device (a host's window surface,
// headless EGL, the preview's SDL window, the null device); detachDevice() takes both away,
// the renderer first. A new device is a new GL context (Android destroys the old one with its
// surface): attaching drops the old renderer and device, and the new renderer uploads every
// GPU resource again, from the CPU-side data the scene keeps, the first time it draws it.
// Without a device the module runs and sends its messages but nothing is drawn.
//
// Pausing: setPaused(true) holds the sound output; the driver runs no frames until
// setPaused(false) (the runtime also holds the module's clock).
//
// Ownership: the view owns all of the above and takes it down in this order: renderer,
// device, module (each controller clears its Instance), sound output (the module's sources
// play on it); the sound player's class-level state goes last, so a new view starts afresh.
// `clock` and `commands` are the driver's and must outlive the view.
// Thread safety: the driver's main thread, except touches().add(), from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "module/host_touches.h"
#include "module/module.h"
#include "module/sound_output.h"
#include "platform/assets/picture.h"
#include "platform/render/device.h"
#include "platform/render/renderer.h"
#include "platform/result.h"

namespace velmo {

class ModuleView {
public:
    // `sound`: where the module's sound goes (null: leave whatever is installed alone).
    ModuleView(const ModuleOptions& options, Clock& clock, std::unique_ptr<SoundOutput> sound,
               CommandQueue* commands = nullptr);
    ~ModuleView();
    ModuleView(const ModuleView&) = delete;
    ModuleView& operator=(const ModuleView&) = delete;

    Module& module() { return module_; }
    Scene& scene() { return module_.scene(); }

    // Fails when the renderer does not start on the device; the view then has no device.
    Status attachDevice(std::unique_ptr<render::RenderDevice> device);
    void detachDevice();
    render::RenderDevice* device() { return device_.get(); }
    render::Renderer* renderer() { return renderer_.get(); }

    // The surface's size in pixels, as its host reports it.
    void resize(int width, int height);
    HostTouches& touches() { return touches_; }

    void frame(double dt, std::optional<std::vector<Touch>> touches = std::nullopt);

    // The frame just drawn, rows top-down. Fails without a device that keeps pixels.
    Result<PixelImage> readFrame(int channels = 4);
    Status writeScreenshot(const std::string& path);

    void setPaused(bool paused);

private:
    // First member, so it goes last (see Ownership above).
    struct SoundPlayerReset {
        SoundPlayerReset() = default;
        ~SoundPlayerReset();
    } soundPlayerReset_;
    std::unique_ptr<SoundOutput> sound_;
    Module module_;
    HostTouches touches_;
    std::unique_ptr<render::RenderDevice> device_;
    std::unique_ptr<render::Renderer> renderer_;
};

// Writes a picture (rows top-down) as a PNG file; fails naming the file.
Status writePngFile(const PixelImage& image, const std::string& path);

}  // namespace velmo

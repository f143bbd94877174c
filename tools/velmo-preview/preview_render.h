// Drawing for velmo-preview: the render device (headless EGL by default, an SDL2 window with
// --window), the renderer on the module's scene, and screenshots (--screenshot FILE at the
// end of the run, "@screenshot FILE" in a script after the frame just drawn).
//
// When no headless GL context can be made (no EGL at all), the preview keeps running on the
// null device and says so on standard error; screenshots then fail with that reason.
// --window without a display is an error (exit status 2).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "platform/render/device.h"
#include "platform/render/renderer.h"
#include "platform/result.h"
#include "platform/scene.h"

namespace velmo::preview {

struct RenderOptions {
    bool window = false;
    std::string screenshot;  // written when the run ends; "" = none
};

void addRenderOptions(CLI::App& app, RenderOptions& options);

class PreviewRenderer {
public:
    static Result<std::unique_ptr<PreviewRenderer>> start(Scene& scene, const RenderOptions& options, int width,
                                                          int height);
    // Writes the last drawn frame as PNG.
    Status screenshot(const std::string& path);
    // Window events; false once the window was closed.
    bool windowOpen() { return device_->pollEvents(); }
    bool hasWindow() const { return device_->kind() == render::DeviceKind::window; }
    // At the end of the run: the --screenshot file, if one was asked for.
    Status finish();

private:
    PreviewRenderer() = default;
    RenderOptions options_;
    std::unique_ptr<render::RenderDevice> device_;
    std::unique_ptr<render::Renderer> renderer_;
};

}  // namespace velmo::preview

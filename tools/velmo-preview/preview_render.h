// Drawing for velmo-preview: which render device the preview's module view draws on
// (headless EGL by default, an SDL2 window with --window) and the --screenshot option.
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
#include "platform/result.h"

namespace velmo::preview {

struct RenderOptions {
    bool window = false;
    std::string screenshot;  // written when the run ends; "" = none
};

void addRenderOptions(CLI::App& app, RenderOptions& options);

Result<std::unique_ptr<render::RenderDevice>> openPreviewDevice(const RenderOptions& options, int width, int height);

}  // namespace velmo::preview

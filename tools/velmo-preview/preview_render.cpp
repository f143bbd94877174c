/*
 * Turns the drawing options into the render device that Preview::open attaches to the module view.
 * CLI11 writes the parsed values into the caller's RenderOptions; openPreviewDevice then reads
 * them, passing a failed window up as an error but replacing a failed headless device with the
 * null one.
 */
#include "preview_render.h"

#include <iostream>

namespace velmo::preview {

void addRenderOptions(CLI::App& app, RenderOptions& options) {
    app.add_flag("--window", options.window,
                 "show the frames in an SDL2 window (needs a display); at the end of a script without @quit the "
                 "window stays open until it is closed");
    app.add_option("--screenshot", options.screenshot, "write the last frame to this PNG file when the run ends");
}

Result<std::unique_ptr<render::RenderDevice>> openPreviewDevice(const RenderOptions& options, int width, int height) {
    render::DeviceOptions deviceOptions;
    deviceOptions.width = width;
    deviceOptions.height = height;
    deviceOptions.title = "velmo-preview";
    if (options.window) {
        Result<std::unique_ptr<render::RenderDevice>> window = render::createWindowDevice(deviceOptions);
        if (!window) return fail("cannot open the window: ", window.message());
        return window;
    }
    // Preview::open runs this path on a thread of its own and releases the context there before
    // the main thread attaches the device.
    Result<std::unique_ptr<render::RenderDevice>> headless = render::createHeadlessDevice(deviceOptions);
    if (headless) return headless;
    std::cerr << "velmo-preview: no headless GL (" << headless.message() << "); nothing is drawn\n";
    return render::createNullDevice(width, height);
}

}  // namespace velmo::preview

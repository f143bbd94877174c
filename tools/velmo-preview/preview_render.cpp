#include "preview_render.h"

#include <fstream>
#include <iostream>

#include "platform/assets/picture.h"

namespace velmo::preview {

void addRenderOptions(CLI::App& app, RenderOptions& options) {
    app.add_flag("--window", options.window,
                 "show the frames in an SDL2 window (needs a display); at the end of a script without @quit the "
                 "window stays open until it is closed");
    app.add_option("--screenshot", options.screenshot, "write the last frame to this PNG file when the run ends");
}

Result<std::unique_ptr<PreviewRenderer>> PreviewRenderer::start(Scene& scene, const RenderOptions& options, int width,
                                                                int height) {
    auto preview = std::unique_ptr<PreviewRenderer>(new PreviewRenderer());
    preview->options_ = options;
    render::DeviceOptions deviceOptions;
    deviceOptions.width = width;
    deviceOptions.height = height;
    deviceOptions.title = "velmo-preview";
    if (options.window) {
        Result<std::unique_ptr<render::RenderDevice>> window = render::createWindowDevice(deviceOptions);
        if (!window) return fail("cannot open the window: ", window.message());
        preview->device_ = std::move(window.value());
    } else {
        Result<std::unique_ptr<render::RenderDevice>> headless = render::createHeadlessDevice(deviceOptions);
        if (headless) {
            preview->device_ = std::move(headless.value());
        } else {
            std::cerr << "velmo-preview: no headless GL (" << headless.message() << "); nothing is drawn\n";
            preview->device_ = render::createNullDevice(width, height);
        }
    }
    Result<std::unique_ptr<render::Renderer>> renderer = render::Renderer::create(*preview->device_, scene);
    if (!renderer) return fail("the renderer does not start: ", renderer.message());
    preview->renderer_ = std::move(renderer.value());
    return preview;
}

Status PreviewRenderer::screenshot(const std::string& path) {
    Result<PixelImage> frame = renderer_->readFrame({}, 4);
    if (!frame) return fail("screenshot ", path, ": ", frame.message());
    Result<std::vector<uint8_t>> png = encodePng(*frame);
    if (!png) return fail("screenshot ", path, ": ", png.message());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    out.close();
    if (!out) return fail("screenshot ", path, ": cannot write the file");
    return {};
}

Status PreviewRenderer::finish() {
    if (options_.screenshot.empty()) return {};
    return screenshot(options_.screenshot);
}

}  // namespace velmo::preview

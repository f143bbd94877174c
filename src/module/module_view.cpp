#include "module/module_view.h"

#include <fstream>

#include "audio/SoundPlayer.h"
#include "platform/log.h"

namespace velmo {

ModuleView::ModuleView(const ModuleOptions& options, Clock& clock, std::unique_ptr<SoundOutput> sound,
                       CommandQueue* commands)
    : sound_(std::move(sound)), module_(options, clock, commands) {}

ModuleView::~ModuleView() {
    detachDevice();
    // The members go next in reverse order: the module, then the sound output it played
    // on. The sound player's class-level state (callbacks into this scene among it) is
    // reset by the guard below once both are gone.
}

ModuleView::SoundPlayerReset::~SoundPlayerReset() { SoundPlayer::reset(); }

Status ModuleView::attachDevice(std::unique_ptr<render::RenderDevice> device) {
    detachDevice();
    if (device == nullptr) return fail("no render device");
    Result<std::unique_ptr<render::Renderer>> renderer = render::Renderer::create(*device, scene());
    if (!renderer) return fail("the renderer does not start: ", renderer.message());
    device_ = std::move(device);
    renderer_ = std::move(renderer).value();
    if (device_->width() > 0 && device_->height() > 0) resize(device_->width(), device_->height());
    return {};
}

void ModuleView::detachDevice() {
    renderer_.reset();  // its GL objects go with the context it made them in
    device_.reset();
}

void ModuleView::resize(int width, int height) {
    if (width > 0 && height > 0) scene().screen() = ScreenSize{width, height};
}

void ModuleView::frame(double dt, std::optional<std::vector<Touch>> touches) {
    scene().input().setTouches(touches ? std::move(*touches) : touches_.nextFrame(scene().screen().height));
    module_.frame(dt);
    if (device_) resize(device_->width(), device_->height());
}

Result<PixelImage> ModuleView::readFrame(int channels) {
    if (!renderer_) return fail("nothing is drawn: the module has no surface");
    return renderer_->readFrame({}, channels);
}

Status ModuleView::writeScreenshot(const std::string& path) {
    Result<PixelImage> frame = readFrame(4);
    if (!frame) return fail("screenshot ", path, ": ", frame.message());
    return writePngFile(*frame, path);
}

void ModuleView::setPaused(bool paused) {
    if (sound_) sound_->setPaused(paused);
}

Status writePngFile(const PixelImage& image, const std::string& path) {
    Result<std::vector<uint8_t>> png = encodePng(image);
    if (!png) return fail("screenshot ", path, ": ", png.message());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    out.close();
    if (!out) return fail("screenshot ", path, ": cannot write the file");
    return {};
}

}  // namespace velmo

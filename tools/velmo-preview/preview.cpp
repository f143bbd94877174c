#include "preview.h"

#include "viewer/ModelController.h"

namespace velmo::preview {

Result<std::unique_ptr<Preview>> Preview::open(const ModuleOptions& options, const std::string& audioOut,
                                               const RenderOptions& render) {
    auto preview = std::unique_ptr<Preview>(new Preview());
    Result<std::unique_ptr<SoundOutput>> sound = SoundOutput::open(SoundOutputOptions{audioOut}, preview->clock_);
    if (!sound) return sound.error();
    Result<std::unique_ptr<render::RenderDevice>> device = openPreviewDevice(render, options.width, options.height);
    if (!device) return device.error();
    preview->view_ = std::make_unique<ModuleView>(options, preview->clock_, std::move(sound).value());
    if (Status attached = preview->view_->attachDevice(std::move(device).value()); !attached) return attached.error();
    preview->mouse_.setViewSize(options.width, options.height);
    Preview* self = preview.get();
    preview->view_->device()->setPointerListener([self](const render::PointerEvent& e) { self->mouse_.add(e); });
    return preview;
}

void Preview::frames(int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        // Module time is stepped, not measured: a load's jobs end before the next frame.
        if (Ref<ModelController> viewer = ModelController::Instance()) viewer->finishLoadJobs();
        clock_.advanceSeconds(kFrameSeconds);
        // Scripted fingers (held ones too) are this frame's touches, else the window's mouse.
        view_->frame(kFrameSeconds, touches_.idle() ? mouse_.nextFrame() : touches_.nextFrame());
        windowOpen();
    }
}

bool Preview::windowOpen() {
    render::RenderDevice* device = view_->device();
    return device == nullptr || device->pollEvents();
}

bool Preview::hasWindow() {
    render::RenderDevice* device = view_->device();
    return device != nullptr && device->kind() == render::DeviceKind::window;
}

}  // namespace velmo::preview

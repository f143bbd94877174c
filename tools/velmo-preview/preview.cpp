#include "preview.h"

#include <future>
#include <iostream>

#include "module/module_scene.h"
#include "platform/tracking/image_tracker.h"
#include "viewer/ModelController.h"

namespace velmo::preview {

Result<std::unique_ptr<Preview>> Preview::open(const ModuleOptions& options, const std::string& audioOut,
                                               const RenderOptions& render) {
    auto preview = std::unique_ptr<Preview>(new Preview());
    // A headless device starts on a thread of its own while the sound output opens and the
    // module is built: loading the GL driver and making its context is most of a start-up.
    // An SDL window stays on this thread, as SDL wants.
    std::future<Result<std::unique_ptr<render::RenderDevice>>> starting;
    if (!render.window) {
        starting = std::async(std::launch::async, [&render, &options] {
            Result<std::unique_ptr<render::RenderDevice>> made = openPreviewDevice(render, options.width, options.height);
            if (made) made.value()->releaseContext();
            return made;
        });
    }
    Result<std::unique_ptr<SoundOutput>> sound = SoundOutput::open(SoundOutputOptions{audioOut}, preview->clock_);
    if (!sound) return sound.error();
    preview->view_ = std::make_unique<ModuleView>(options, preview->clock_, std::move(sound).value());
    Result<std::unique_ptr<render::RenderDevice>> device =
        starting.valid() ? starting.get() : openPreviewDevice(render, options.width, options.height);
    if (!device) return device.error();
    if (Status attached = preview->view_->attachDevice(std::move(device).value()); !attached) return attached.error();
    preview->mouse_.setViewSize(options.width, options.height);
    Preview* self = preview.get();
    preview->view_->device()->setPointerListener([self](const render::PointerEvent& e) { self->mouse_.add(e); });
    return preview;
}

bool Preview::run(const HostCommand& command) {
    if (command.method == "loadAsset") errors_.noteLoad(command.argument.value_or(""));
    const bool taken = view_->module().run(command);
    errors_.check(std::cerr);
    return taken;
}

void Preview::frames(int64_t count) {
    for (int64_t i = 0; i < count && !stop_; ++i) {
        // Module time is stepped, not measured: a load's jobs and the camera frame's
        // recognition on the tracker's worker end before the next frame.
        if (Ref<ModelController> viewer = ModelController::Instance()) viewer->finishLoadJobs();
        if (const Ref<tracking::ImageTracker>& tracker = module().objects().arTracker) tracker->finishRecognition();
        clock_.advanceSeconds(kFrameSeconds);
        // Scripted fingers (held ones too) are this frame's touches, else the window's mouse.
        view_->frame(kFrameSeconds, touches_.idle() ? mouse_.nextFrame() : touches_.nextFrame());
        if (frameListener_) frameListener_(framesDone_);
        ++framesDone_;
        windowOpen();
        errors_.check(std::cerr);
        if (betweenFrames_) betweenFrames_();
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

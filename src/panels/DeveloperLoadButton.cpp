/*
 * Turns a click on this object's button into a queued load command. One handler is made at
 * creation and attached only while the component is enabled; click then checks the loader and path
 * before posting.
 */
#include "panels/DeveloperLoadButton.h"

#include "platform/log.h"
#include "platform/scene.h"
#include "platform/scene_object.h"

namespace velmo {

void DeveloperLoadButton::onCreate() {
    onClick_ = UiClickEvent::handler([self = refTo(*this)] {
        if (self) self->click();
    });
}

void DeveloperLoadButton::onEnable() {
    UiButton* button = object().getComponent<UiButton>();
    if (button == nullptr || !onClick_) return;
    button->onClick.addListener(onClick_);
    listenedTo_ = refTo(*button);
}

void DeveloperLoadButton::onDisable() {
    if (listenedTo_) listenedTo_->onClick.removeListener(onClick_);
    listenedTo_.reset();
}

void DeveloperLoadButton::click() {
    if (!loader) {
        logLine("developer load skipped:", "no loader");
        return;
    }
    if (path.empty()) {
        logLine("developer load skipped:", "no path for ", loader->command());
        return;
    }
    // Captures by value because the task runs later, when this component may be gone or its path
    // changed. The receiver is tested again for the same reason.
    const bool posted = scene().commands().post(
        [receiver = loader->object().ref(), command = std::string(loader->command()), load = path] {
            if (receiver) RuntimeLoader::sendLoadCommand(*receiver, command, load);
        });
    if (!posted) logLine("developer load skipped:", "the command queue is full");
}

}  // namespace velmo

#include "panels/ShowMessagePanel.h"

#include "platform/scene_object.h"

namespace velmo {

void ShowMessagePanel::start() {
    if (!everShown_) object().setActive(false);
}

void ShowMessagePanel::showMessage(const std::string& message) {
    if (textMessage) textMessage->text = message;
    object().setActive(true);
    everShown_ = true;
    startRoutine(hideLater());
}

Routine ShowMessagePanel::hideLater() {
    co_await seconds(kShowSeconds);
    object().setActive(false);
}

}  // namespace velmo

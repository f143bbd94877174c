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
    // Under a hidden parent no routine can run to hide it again: it is not shown at all,
    // rather than left to appear for good when the parent shows.
    if (startRoutine(hideLater()) == 0) object().setActive(false);
}

Routine ShowMessagePanel::hideLater() {
    co_await seconds(kShowSeconds);
    object().setActive(false);
}

}  // namespace velmo

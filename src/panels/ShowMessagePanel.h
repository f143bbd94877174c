// ShowMessagePanel: a self-hiding message panel. showMessage puts a text on screen and the
// panel hides itself again 3 seconds (game time) later.
//
//   ShowMessagePanel::Instance()->showMessage("已保存");
//
// Lifecycle: the scene creates the panel's object shown, so that the panel is created and
// publishes its Instance at load; it hides its object in start(), before its first frame.
// showMessage sets the text, shows the object and starts a frame routine that waits
// kShowSeconds and hides it (a message shown before the panel's start is kept for its full
// time; start hides only a panel nobody has shown). The first pending wait to end hides the panel: a second message
// shown 2 s after the first is cut short with it, 1 s later. Hiding the object ends every
// routine of the panel still waiting (routines end when their object is deactivated), so no
// older wait is left to cut a later message short. A message shown while the panel's parent
// is hidden is dropped (the panel stays hidden): nothing could hide it after its 3 seconds.
// The per-frame step does nothing.
//
// Instance: the panel whose object was created last; cleared when that one is destroyed.
// Ownership: the scene owns the panel's object and its text element.
// Thread safety: main thread only.
#pragma once

#include <string>

#include "platform/class_instance.h"
#include "platform/component.h"
#include "platform/ref.h"
#include "platform/ui_text.h"

namespace velmo {

class ShowMessagePanel : public CopyableComponent<ShowMessagePanel> {
public:
    static constexpr double kShowSeconds = 3.0;

    static Ref<ShowMessagePanel> Instance() { return instance_.get(); }

    // Scene wiring: the text element that shows the message (nothing is written when absent).
    Ref<UiText> textMessage;

    void showMessage(const std::string& message);

    void onCreate() override { instance_.publish(*this); }
    void start() override;
    void onDestroy() override { instance_.withdraw(*this); }
    void remapRefs(const RefRemapper& remapper) override { remapper.remap(textMessage); }

private:
    Routine hideLater();

    bool everShown_ = false;
    static inline ClassInstance<ShowMessagePanel> instance_;
};

}  // namespace velmo

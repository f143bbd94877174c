// ShowModelUI: a bar of icon buttons, each showing a head icon, with a highlighted
// background on the selected one. It fills the icons from the built-in resources' sprites
// "HeadIcons/<name>", moves the highlight, and shows or hides its group of icons.
//
//   Ref<ShowModelUI> bar = ShowModelUI::Instance();
//   bar->loadHeadIcons({"Fox", "Duck"});  // icons of buttons 0 and 1; the others keep theirs
//   bar->setSelectBG(1);                  // button 1 gets selectBGSprite
//
// Buttons: each button's own UiImage is its background; the UiImage of its first child is
// its icon. A button that is absent, or lacks either image, is skipped.
//
// Bounds: loadHeadIcons ignores names past the last button (buttons beyond the last name
// keep their icons). setSelectBG(index) with an index outside the buttons changes nothing,
// except -1 (the "none" the bar starts with), which puts the highlighted button back to the
// normal background and leaves none highlighted.
//
// Icons: a name with no such picture in the resources, or one that does not decode, clears
// that button's icon (a broken picture also logs why). An icon image is enabled exactly
// while it has a sprite, so a cleared icon shows nothing (not a blank square).
//
// Lifecycle: the bar publishes its Instance when its object is created and hides its own
// object in start(), before its first frame; nothing in the module shows it again (a tool
// may). quitShowModel and modelSelect do nothing.
//
// Ownership: the scene owns the buttons and the group; the bar shares the sprites it is
// given and owns the icon sprites it makes (each image holds its own).
// Thread safety: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/resources.h"
#include "platform/class_instance.h"
#include "platform/component.h"
#include "platform/ref.h"
#include "platform/render/components.h"
#include "platform/scene_object.h"

namespace velmo {

class ShowModelUI : public CopyableComponent<ShowModelUI> {
public:
    static Ref<ShowModelUI> Instance() { return instance_.get(); }

    // Scene wiring.
    std::shared_ptr<const Sprite> normalBGSprite;  // background of a button not selected
    std::shared_ptr<const Sprite> selectBGSprite;  // background of the selected button
    Ref<SceneObject> iconGroup;                    // what showUI shows and hides
    std::vector<Ref<UiButton>> headButtons;        // the icon buttons in order
    std::shared_ptr<BuiltInResources> resources;   // where "HeadIcons/" sprites come from

    void loadHeadIcons(const std::vector<std::string>& nameArr);
    void setSelectBG(int32_t index);
    void showUI(bool isFull);
    void quitShowModel() {}
    void modelSelect(int32_t /*index*/) {}

    // The highlighted button's index, -1 while none is.
    int32_t selectedIndex() const { return selectIndex; }

    void onCreate() override { instance_.publish(*this); }
    void start() override;
    void onDestroy() override { instance_.withdraw(*this); }
    void remapRefs(const RefRemapper& remapper) override;

private:
    // The sprite "HeadIcons/<name>" of the resources; null where there is none.
    std::shared_ptr<const Sprite> headIcon(const std::string& name) const;
    UiButton* button(int32_t index) const;

    int32_t selectIndex = -1;
    static inline ClassInstance<ShowModelUI> instance_;
};

}  // namespace velmo

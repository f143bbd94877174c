/*
 * Runs a row of icon buttons: it fills their icons by name, moves the selection background between
 * them and shows or hides the group. selectIndex carries the selection from one setSelectBG call
 * to the next.
 */
#include "panels/ShowModelUI.h"

#include <algorithm>

#include "platform/log.h"
#include "platform/render/texture.h"

namespace velmo {
namespace {

UiImage* ownImage(UiButton& button) { return button.object().getComponent<UiImage>(); }

// The icon is the image on the button's first child; the button's own image is its background.
UiImage* iconImage(UiButton& button) {
    SceneObject* icon = button.object().child(0);
    return icon != nullptr ? icon->getComponent<UiImage>() : nullptr;
}

}  // namespace

void ShowModelUI::start() { object().setActive(false); }

void ShowModelUI::remapRefs(const RefRemapper& remapper) {
    remapper.remap(iconGroup);
    for (Ref<UiButton>& headButton : headButtons) remapper.remap(headButton);
}

// Gives null for an index outside the row, including the -1 that means no selection.
UiButton* ShowModelUI::button(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= headButtons.size()) return nullptr;
    return headButtons[static_cast<size_t>(index)].get();
}

std::shared_ptr<const Sprite> ShowModelUI::headIcon(const std::string& name) const {
    if (!resources) return nullptr;
    const std::string resourceName = "HeadIcons/" + name;
    // The name "cat" looks up "HeadIcons/cat"; the picture found there supplies the key for its
    // decoded pixels.
    std::shared_ptr<const Picture> picture = resources->sprite(resourceName);
    if (!picture) return nullptr;
    // Decoded once by the resources' picture store; every bar showing the icon shares it.
    Result<std::shared_ptr<const DecodedPicture>> decoded = resources->package().decodedPicture(picture->name);
    if (!decoded) {
        logLine("head icon error:", decoded.message());
        return nullptr;
    }
    const TextureSampling sampling{TextureWrap::clamp, TextureWrap::clamp, TextureFilter::trilinear};
    return Sprite::make(Texture::fromDecoded(std::move(decoded).value(), sampling));
}

void ShowModelUI::loadHeadIcons(const std::vector<std::string>& nameArr) {
    // With 3 names and 5 buttons the first 3 are filled and the last 2 keep what they had; surplus
    // names are ignored.
    const size_t count = std::min(nameArr.size(), headButtons.size());
    for (size_t i = 0; i < count; ++i) {
        UiButton* headButton = headButtons[i].get();
        UiImage* icon = headButton != nullptr ? iconImage(*headButton) : nullptr;
        if (icon == nullptr) continue;
        icon->sprite = headIcon(nameArr[i]);
        icon->setEnabled(icon->sprite != nullptr);  // a cleared icon shows nothing
    }
}

void ShowModelUI::setSelectBG(int32_t index) {
    const bool inRange = index >= 0 && static_cast<size_t>(index) < headButtons.size();
    // With 4 buttons, 4 and -2 change nothing, while -1 clears the selection.
    if (!inRange && index != -1) return;
    // The old background is reset first, so selecting the same index again leaves it highlighted.
    if (UiButton* previous = button(selectIndex)) {
        if (UiImage* background = ownImage(*previous)) background->sprite = normalBGSprite;
    }
    if (UiButton* selected = button(index)) {
        if (UiImage* background = ownImage(*selected)) background->sprite = selectBGSprite;
    }
    selectIndex = index;
}

void ShowModelUI::showUI(bool isFull) {
    if (iconGroup) iconGroup->setActive(isFull);
}

}  // namespace velmo

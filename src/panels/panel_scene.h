// The panels' part of the module's scene: one overlay canvas ("PanelCanvas", drawn under
// the module's error panel) holding
//
//   MessagePanel            ShowMessagePanel: a dark band above the middle, hidden from the
//     MessageText           first frame on; its text element (the CJK-capable font)
//   ModelIconBar            ShowModelUI: a row of kHeadButtons icon buttons along the
//     HeadIconGroup         bottom (iconGroup), hidden from the first frame on
//       HeadButton0..       a background image (normal or selected sprite) and a button;
//         Icon              its first child: the icon image, shown once it has a sprite
//   DeveloperButtons        the developer load buttons, top left, one above the other,
//                           hidden until a tool shows them
//     LoadModelButton       each a button, its DeveloperLoadButton and a label;
//     LoadARButton          RuntimeModelLoader / RuntimeARLoader listen to them
//
// A click on a head button highlights it (setSelectBG, then modelSelect, which does
// nothing). The loaders sit on `loaderObject` (the host bridge's object in the module), so
// their commands reach what the host's commands reach.
//
// Ownership: the scene owns everything; PanelObjects holds handles only.
// Thread safety: main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "panels/DeveloperLoadButton.h"
#include "panels/RuntimeLoader.h"
#include "panels/ShowMessagePanel.h"
#include "panels/ShowModelUI.h"
#include "platform/assets/resources.h"
#include "platform/ref.h"
#include "platform/scene.h"

namespace velmo {

inline constexpr int kHeadButtons = 5;
// The head buttons' backgrounds: rounded squares of these colours (sRGB and alpha, 0..255).
struct SpriteColor {
    uint8_t r, g, b, a;
};
inline constexpr SpriteColor kNormalBackground{236, 240, 245, 170};
inline constexpr SpriteColor kSelectedBackground{255, 168, 24, 255};

struct PanelObjects {
    Ref<SceneObject> canvas;
    Ref<ShowMessagePanel> messagePanel;
    Ref<ShowModelUI> iconBar;
    Ref<SceneObject> developerButtons;
    Ref<RuntimeModelLoader> modelLoader;
    Ref<RuntimeARLoader> arLoader;
    Ref<DeveloperLoadButton> modelLoadButton;
    Ref<DeveloperLoadButton> arLoadButton;
};

// Builds the objects above; the icon bar takes its icons from `resources` (none: every icon
// stays empty).
PanelObjects addPanels(Scene& scene, SceneObject& loaderObject, std::shared_ptr<BuiltInResources> resources);

// A rounded square of one colour, for button backgrounds.
std::shared_ptr<const Sprite> roundedSquareSprite(SpriteColor color);

}  // namespace velmo

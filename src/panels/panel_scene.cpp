/*
 * Builds the panels' objects under one canvas and wires them together. addPanels drives it: it
 * makes the canvas, then the message panel, the icon bar and the two load buttons, and last the
 * loaders, because a loader needs its button first and the button is then pointed back at its
 * loader. The helpers at the top create an object on the UI layer and give it a rectangle. The
 * message panel and the icon bar get their references before they are attached, and what is handed
 * back is a set of Refs to objects the scene owns.
 */
#include "panels/panel_scene.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/render/texture.h"
#include "platform/ui_text.h"

namespace velmo {
namespace {

// Sets the layer on the new object itself, so the result doesn't depend on a child taking its
// parent's layer.
SceneObject& uiObject(Scene& scene, std::string name, SceneObject& parent) {
    SceneObject& object = scene.createObject(std::move(name), &parent);
    object.setLayer(scene.layerFromName("UI"));
    return object;
}

// A rectangle of `size` reference pixels whose `corner` (0..1 of the parent, from the
// bottom-left) sits `offset` pixels from the same corner of the parent.
UiRect& place(SceneObject& object, glm::vec2 corner, glm::vec2 offset, glm::vec2 size) {
    auto& rect = object.addComponent<UiRect>();
    rect.anchorMin = rect.anchorMax = corner;
    // `corner` serves as both anchor and pivot. For corner {0, 1}, offset {20, -20} and size {220,
    // 64}, offsetMin is {20, -84} and offsetMax {240, -20}: the top-left corner lies 20 in from
    // the parent's left and 20 below its top.
    rect.offsetMin = offset - size * corner;
    rect.offsetMax = rect.offsetMin + size;
    return rect;
}

// Sets only the offsets, so the margin is measured from UiRect's default anchors.
UiRect& inset(SceneObject& object, float by) {
    auto& rect = object.addComponent<UiRect>();
    rect.offsetMin = {by, by};
    rect.offsetMax = {-by, -by};
    return rect;
}

ShowMessagePanel& addMessagePanel(Scene& scene, SceneObject& canvas) {
    SceneObject& panelObject = uiObject(scene, "MessagePanel", canvas);
    auto& rect = panelObject.addComponent<UiRect>();
    rect.anchorMin = {0.25f, 0.70f};
    rect.anchorMax = {0.75f, 0.84f};
    panelObject.addComponent<UiImage>().color = {0.08f, 0.08f, 0.1f, 0.85f};
    SceneObject& textObject = uiObject(scene, "MessageText", panelObject);
    inset(textObject, 12.0f);
    auto& text = textObject.addComponent<UiText>();
    text.fontSize = 40.0f;
    auto panel = std::make_unique<ShowMessagePanel>();
    panel->textMessage = refTo(text);
    // The cast holds because the component attached is the ShowMessagePanel made just above.
    return static_cast<ShowMessagePanel&>(panelObject.attach(std::move(panel)));
}

ShowModelUI& addModelIconBar(Scene& scene, SceneObject& canvas, std::shared_ptr<BuiltInResources> resources) {
    constexpr float kSide = 112.0f, kGap = 16.0f, kIconInset = 12.0f;
    SceneObject& barObject = uiObject(scene, "ModelIconBar", canvas);
    // Five buttons and the four gaps between them: 5 * 112 + 4 * 16 = 624.
    const float width = kHeadButtons * kSide + (kHeadButtons - 1) * kGap;
    place(barObject, {0.5f, 0.0f}, {0.0f, 20.0f}, {width, kSide});
    SceneObject& group = uiObject(scene, "HeadIconGroup", barObject);
    auto bar = std::make_unique<ShowModelUI>();
    bar->normalBGSprite = roundedSquareSprite(kNormalBackground);
    bar->selectBGSprite = roundedSquareSprite(kSelectedBackground);
    bar->iconGroup = group.ref();
    bar->resources = std::move(resources);
    for (int i = 0; i < kHeadButtons; ++i) {
        SceneObject& buttonObject = uiObject(scene, "HeadButton" + std::to_string(i), group);
        // Button i starts at i * 128, so the last one spans 512 to 624 and ends flush with the
        // bar's right edge.
        place(buttonObject, {0.0f, 0.0f}, {static_cast<float>(i) * (kSide + kGap), 0.0f}, {kSide, kSide});
        buttonObject.addComponent<UiImage>().sprite = bar->normalBGSprite;
        bar->headButtons.push_back(refTo(buttonObject.addComponent<UiButton>()));
        // The icon must stay the button's first child, since ShowModelUI looks for the icon image
        // there; add further children after it.
        SceneObject& icon = uiObject(scene, "Icon", buttonObject);
        inset(icon, kIconInset);
        auto& iconImage = icon.addComponent<UiImage>();
        iconImage.fit = UiImageFit::contain;
        iconImage.setEnabled(false);  // no sprite yet: nothing to show
    }
    // `bar` is empty once moved, so the code below must go through `attached`.
    auto& attached = static_cast<ShowModelUI&>(barObject.attach(std::move(bar)));
    for (int i = 0; i < kHeadButtons; ++i) {
        attached.headButtons[static_cast<size_t>(i)]->onClick.addListener(
            UiClickEvent::handler([bar = refTo(attached), i] {
                // The handler holds a Ref instead of a pointer, so a click that comes after the
                // bar is destroyed does nothing.
                if (!bar) return;
                bar->setSelectBG(i);
                bar->modelSelect(i);
            }));
    }
    return attached;
}

// `top` is the distance from the parent's top edge down to the button's, negated below because y
// grows upwards. The loader field is left for addPanels to fill.
DeveloperLoadButton& addLoadButton(Scene& scene, SceneObject& parent, std::string name, std::string label, float top) {
    SceneObject& buttonObject = uiObject(scene, std::move(name), parent);
    place(buttonObject, {0.0f, 1.0f}, {20.0f, -top}, {220.0f, 64.0f});
    buttonObject.addComponent<UiImage>().color = {0.13f, 0.2f, 0.32f, 0.92f};
    buttonObject.addComponent<UiButton>();
    auto& loadButton = buttonObject.addComponent<DeveloperLoadButton>();
    SceneObject& labelObject = uiObject(scene, "Label", buttonObject);
    auto& text = labelObject.addComponent<UiText>();
    text.text = std::move(label);
    text.fontSize = 28.0f;
    return loadButton;
}

}  // namespace

std::shared_ptr<const Sprite> roundedSquareSprite(SpriteColor color) {
    constexpr int kSize = 64;
    constexpr float kRadius = 12.0f;
    PixelImage image;
    image.width = image.height = kSize;
    image.channels = 4;
    image.pixels.resize(static_cast<size_t>(kSize * kSize * 4));
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // Distance outside the rounded square, from the pixel's centre; one pixel of
            // edge softening.
            const float px = std::abs(static_cast<float>(x) + 0.5f - kSize * 0.5f) - (kSize * 0.5f - kRadius);
            // px and py measure how far the pixel lies beyond the inner square of half-side 32 -
            // 12 = 20, on whose corners the rounding circles are centred; a negative value means
            // it is within that range on its axis.
            const float py = std::abs(static_cast<float>(y) + 0.5f - kSize * 0.5f) - (kSize * 0.5f - kRadius);
            const float outside = std::hypot(std::max(px, 0.0f), std::max(py, 0.0f)) - kRadius;
            // Pixel (60, 60) has px = py = 8.5, a length of about 12.02 and so lies 0.02 outside;
            // its coverage is 0.48 and an alpha of 255 becomes 122. Mid-edge pixels such as (63,
            // 32) get exactly 1.
            const float coverage = std::clamp(0.5f - outside, 0.0f, 1.0f);
            uint8_t* p = &image.pixels[static_cast<size_t>((y * kSize + x) * 4)];
            // The colour is written in full even where alpha ends up 0, so linear filtering at the
            // rim mixes in no other colour.
            p[0] = color.r;
            p[1] = color.g;
            p[2] = color.b;
            p[3] = static_cast<uint8_t>(std::lround(static_cast<float>(color.a) * coverage));
        }
    }
    const TextureSampling sampling{TextureWrap::clamp, TextureWrap::clamp, TextureFilter::linear};
    return Sprite::make(Texture::fromImage(std::move(image), true, sampling));
}

PanelObjects addPanels(Scene& scene, SceneObject& loaderObject, std::shared_ptr<BuiltInResources> resources) {
    PanelObjects built;
    SceneObject& canvas = scene.createObject("PanelCanvas");
    canvas.setLayer(scene.layerFromName("UI"));
    canvas.addComponent<UiCanvas>().sortingOrder = -1;  // under the error panel's canvas
    built.canvas = canvas.ref();
    built.messagePanel = refTo(addMessagePanel(scene, canvas));
    built.iconBar = refTo(addModelIconBar(scene, canvas, std::move(resources)));

    SceneObject& developer = uiObject(scene, "DeveloperButtons", canvas);
    built.developerButtons = developer.ref();
    DeveloperLoadButton& model = addLoadButton(scene, developer, "LoadModelButton", "Load model", 20.0f);
    DeveloperLoadButton& ar = addLoadButton(scene, developer, "LoadARButton", "Load AR", 100.0f);
    built.modelLoadButton = refTo(model);
    built.arLoadButton = refTo(ar);
    // The loaders sit on `loaderObject`, not beside their buttons, so hiding the button group
    // below doesn't deactivate them.
    auto& modelLoader = static_cast<RuntimeModelLoader&>(
        loaderObject.attach(std::make_unique<RuntimeModelLoader>(refTo(model.object().getComponent<UiButton>()))));
    auto& arLoader = static_cast<RuntimeARLoader&>(
        loaderObject.attach(std::make_unique<RuntimeARLoader>(refTo(ar.object().getComponent<UiButton>()))));
    built.modelLoader = refTo(modelLoader);
    built.arLoader = refTo(arLoader);
    model.loader = built.modelLoader;
    ar.loader = built.arLoader;
    developer.setActive(false);
    return built;
}

}  // namespace velmo

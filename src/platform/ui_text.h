// UiText: an on-screen text element, as data: the text it shows. It is visible while its
// scene object is active in the hierarchy; the renderer draws it (with a CJK-capable font,
// since the module's error texts are Chinese). Nothing here draws.
//
// Thread safety: main thread only, like every component.
#pragma once

#include <string>

#include <glm/vec4.hpp>

#include "platform/component.h"

namespace velmo {

enum class UiTextAlign { left, center, right };

class UiText : public CopyableComponent<UiText> {
public:
    std::string text;
    // How it looks: size in the canvas's reference pixels, colour as shown (sRGB), placed
    // inside the element's rectangle (UiRect; the parent's when it has none), wrapped at its
    // width and centred vertically.
    float fontSize = 32.0f;
    glm::vec4 color{1.0f};
    UiTextAlign alignment = UiTextAlign::center;
};

}  // namespace velmo

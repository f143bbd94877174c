// UiText: an on-screen text element, as data: the text it shows. It is visible while its
// scene object is active in the hierarchy; the renderer draws it (with a CJK-capable font,
// since the module's error texts are Chinese). Nothing here draws.
//
// Thread safety: main thread only, like every component.
#pragma once

#include <string>

#include "platform/component.h"

namespace velmo {

class UiText : public CopyableComponent<UiText> {
public:
    std::string text;
};

}  // namespace velmo

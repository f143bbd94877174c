// Fuzzes text layout with arbitrary bytes as text. Input: one byte for the size, one for
// the wrapping width (0 = none) and alignment, then the text. A small atlas makes resets
// and growth happen often. Every quad must lie inside the atlas, and a height limit only
// ever takes lines away.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/text/glyph_atlas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<velmo::GlyphAtlas> atlas = [] {
        auto opened = velmo::GlyphAtlas::open("", 128);
        return opened ? std::move(opened.value()) : nullptr;
    }();
    if (!atlas || size < 2) return 0;
    const float pixelSize = 4.0f + float(data[0] % 64);
    const float maxWidth = float(data[1] >> 2) * 4.0f;
    const auto align = static_cast<velmo::TextAlign>(data[1] % 3);
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    const velmo::TextLayout layout = atlas->layout(text, pixelSize, maxWidth, align);
    for (const velmo::GlyphQuad& q : layout.quads) {
        if (!(q.uvMin.x >= 0.0f && q.uvMin.y >= 0.0f && q.uvMax.x <= 1.0f && q.uvMax.y <= 1.0f)) std::abort();
        if (!(q.max.x > q.min.x && q.max.y > q.min.y)) std::abort();
    }
    // A box of some lines' height keeps a part of the same lines (the first always).
    const velmo::TextLayout boxed = atlas->layout(text, pixelSize, maxWidth, align, pixelSize * float(1 + data[0] % 5));
    if (boxed.quads.size() > layout.quads.size() || boxed.size.y > layout.size.y) std::abort();
    if (!layout.quads.empty() && boxed.quads.empty() && layout.size.y > 0.0f && boxed.size.y == 0.0f) std::abort();
    return 0;
}

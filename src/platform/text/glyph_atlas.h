// GlyphAtlas: lays out UTF-8 text with FreeType and keeps the glyphs it rasterised in one
// single-channel coverage picture (the atlas) that the renderer uploads as a texture.
//
// layout() turns text into one quad per visible glyph, in pixels relative to the layout
// origin (top-left of the first line, y down), with atlas UVs in [0,1] (v down: row 0 is the
// top row of pixels()). Layout is left to right with FreeType advances and kerning; "\n"
// breaks a line, maxWidth > 0 wraps at spaces (or inside a word that alone is too wide, as
// CJK text has no spaces); bytes that are not UTF-8 show as U+FFFD. Characters the font has
// no glyph for show as the font's missing-glyph box.
//
// The atlas starts at atlasSide x atlasSide. When a new glyph does not fit, the atlas is
// cleared and the glyphs of the text being laid out are rasterised again (a full reset is
// simple and keeps every quad of one layout() valid; earlier layouts must be redone, which
// the renderer notices through revision()). A glyph larger than the atlas is skipped.
//
// revision() grows whenever the atlas pixels change (new glyphs or a reset); a layout that
// only uses cached glyphs leaves it alone, so the renderer re-uploads only when it moves.
//
// Ownership and threads: the atlas owns its FreeType library and face; one thread uses it
// (the render thread). open() fails with a message when the font cannot be found or read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "platform/assets/picture.h"
#include "platform/result.h"

namespace velmo {

struct GlyphQuad {
    glm::vec2 min, max;      // pixels relative to the layout origin, y down
    glm::vec2 uvMin, uvMax;  // atlas UVs in [0,1], v down
};

struct TextLayout {
    std::vector<GlyphQuad> quads;
    glm::vec2 size{0.0f};  // the text block's width and height in pixels
};

enum class TextAlign { left, center, right };

class GlyphAtlas {
public:
    // "" = the default CJK font (defaultFontPath()).
    static Result<std::unique_ptr<GlyphAtlas>> open(const std::string& fontPath = "", int atlasSide = 1024);
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // maxWidth 0 = no wrapping.
    TextLayout layout(std::string_view utf8, float pixelSize, float maxWidth = 0.0f, TextAlign align = TextAlign::left);

    const PixelImage& pixels() const;  // the atlas, 1 channel (coverage)
    uint64_t revision() const;         // grows whenever the atlas pixels changed

private:
    struct State;
    explicit GlyphAtlas(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The installed CJK font, looked up in the usual places; "" when no font is installed.
std::string defaultFontPath();

}  // namespace velmo

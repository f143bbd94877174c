// GlyphAtlas: lays out UTF-8 text with FreeType and keeps the glyphs it rasterised in one
// single-channel coverage picture (the atlas) that the renderer uploads as a texture.
//
// layout() turns text into one quad per visible glyph (spaces have none), in pixels relative
// to the layout origin (top-left of the first line, y down), with atlas UVs in [0,1] (v down:
// row 0 is the top row of pixels()). Layout is left to right with FreeType advances and the
// font's kerning table where it has one (no shaping: enough for Chinese, Japanese, Latin).
// "\n" breaks a line; maxWidth > 0 wraps at spaces and between CJK characters, and inside a
// word that alone is wider than maxWidth. Bytes that are not UTF-8 show as U+FFFD; characters
// the font lacks show as its missing-glyph box; other control characters are skipped. Lines
// are aligned inside the text block (its width is the widest line's), so a caller centres or
// right-aligns the block in its own box and the lines follow. Line height is the font's.
// maxHeight > 0 keeps the lines that fit in it (the first line always). Whatever the text,
// layout reads at most its first maxLayoutBytes (cut before a character that straddles the
// end): more than any screen shows, so a host's 10 MB error text costs what a full screen
// costs. A caller that shows the same text every frame keeps its layout (TextLayoutCache).
//
// Atlas: glyphs are packed on shelves with 1 pixel of clear space around each. When a new
// glyph does not fit, the atlas is cleared and the glyphs of the text being laid out are
// rasterised again; if they alone do not fit, the atlas doubles its side (up to 4096) and
// tries once more, and glyphs that still do not fit are left out. A reset moves glyphs, so
// it also bumps generation(): quads of layouts made before it are stale. Laying text out
// again each frame is cheap (cached glyphs need no FreeType call).
//
// revision() grows whenever the atlas pixels change (new glyphs or a reset); a layout that
// only uses cached glyphs leaves it alone, so the renderer re-uploads only when it moves.
// The first revision is 1 (an empty atlas).
//
// Ownership and threads: the atlas owns its FreeType library and face; one thread uses it
// (the render thread). open() fails with a message when no font is found or it cannot be
// read. In a font collection (.ttc) the Simplified Chinese face is chosen when there is one,
// since the module's texts are Chinese.
#pragma once

#include <cstddef>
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

inline constexpr size_t maxLayoutBytes = 64 * 1024;

// The part of `utf8` that layout() reads: its first maxLayoutBytes at a character boundary.
std::string_view laidOutPart(std::string_view utf8);

class GlyphAtlas {
public:
    // "" = the default CJK font (defaultFontPath()).
    static Result<std::unique_ptr<GlyphAtlas>> open(const std::string& fontPath = "", int atlasSide = 1024);
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // maxWidth 0 = no wrapping; maxHeight 0 = every line.
    TextLayout layout(std::string_view utf8, float pixelSize, float maxWidth = 0.0f, TextAlign align = TextAlign::left,
                      float maxHeight = 0.0f);

    const PixelImage& pixels() const;  // the atlas, 1 channel (coverage)
    uint64_t revision() const;         // grows whenever the atlas pixels changed
    uint64_t generation() const;       // grows when a reset moved the glyphs
    const std::string& fontPath() const;

private:
    struct State;
    explicit GlyphAtlas(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The installed CJK font, looked up in the usual places of Debian and other desktop
// systems and of Android (/system/fonts); "" when no font is installed.
std::string defaultFontPath();

}  // namespace velmo

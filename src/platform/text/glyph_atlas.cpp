#include "platform/text/glyph_atlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "platform/utf8.h"

namespace velmo {
namespace {

constexpr int maxAtlasSide = 4096;
constexpr int padding = 1;  // clear pixels around each glyph, so linear sampling never bleeds

struct FtLibraryFree {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FtFaceFree {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FtLibrary = std::unique_ptr<FT_LibraryRec_, FtLibraryFree>;
using FtFace = std::unique_ptr<FT_FaceRec_, FtFaceFree>;

// Sizes are kept in quarter pixels: fine enough for any UI scale, few enough to cache.
int sizeKeyOf(float pixelSize) { return std::clamp(static_cast<int>(std::lround(pixelSize * 4.0f)), 4, 4 * 1024); }

bool isCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) ||    // radicals, punctuation, kana, ideographs
           (c >= 0xAC00 && c <= 0xD7AF) ||    // Hangul syllables
           (c >= 0xF900 && c <= 0xFAFF) ||    // compatibility ideographs
           (c >= 0xFF00 && c <= 0xFFEF) ||    // full-width forms
           (c >= 0x20000 && c <= 0x3FFFF);    // supplementary ideographs
}

bool isSpace(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }

// Punctuation that must not start a line (closing marks, stops) or end one (opening marks).
bool mustNotStartLine(char32_t c) {
    static constexpr std::u32string_view marks = U")]}>.,:;!?%\u3001\u3002\uFF0C\uFF0E\uFF1A\uFF1B\uFF01\uFF1F\uFF09\uFF3D\uFF5D"
                                                 U"\u300D\u300F\u3011\u3009\u300B\u3015\u2019\u201D\u30FC\u3005";
    return marks.find(c) != std::u32string_view::npos;
}
bool mustNotEndLine(char32_t c) {
    static constexpr std::u32string_view marks = U"([{<\uFF08\uFF3B\uFF5B\u300C\u300E\u3010\u3008\u300A\u3014\u2018\u201C";
    return marks.find(c) != std::u32string_view::npos;
}

// Between two characters without a space, a line may break next to a CJK character.
bool mayBreakBetween(char32_t before, char32_t after) {
    if (isSpace(after) || mustNotStartLine(after) || mustNotEndLine(before)) return false;
    return isCjk(before) || isCjk(after);
}

}  // namespace

struct GlyphAtlas::State {
    struct Glyph {
        FT_UInt index = 0;
        float advance = 0.0f;         // pixels
        int left = 0, top = 0;        // bitmap offset from the pen on the baseline (top: up)
        int width = 0, height = 0;    // bitmap size; 0 = nothing to draw
        int x = 0, y = 0;             // place in the atlas
        bool placed = false;          // has a place in the atlas (or needs none)
    };
    struct Metrics {
        float ascender = 0.0f, lineHeight = 0.0f;
    };

    FtLibrary library;
    FtFace face;
    std::string path;
    PixelImage atlas;
    uint64_t revision = 1;
    uint64_t generation = 1;
    int activeSize = 0;  // size key the face is set to
    // Shelf packer: the current shelf's top, its height, and the next free x on it.
    int shelfY = 0, shelfHeight = 0, shelfX = 0;
    std::map<std::pair<char32_t, int>, Glyph> glyphs;  // by character and size key
    std::map<int, Metrics> metrics;                    // by size key

    bool setSize(int sizeKey) {
        if (activeSize == sizeKey) return true;
        if (FT_Set_Char_Size(face.get(), 0, sizeKey * 16, 72, 72) != 0) return false;  // 26.6 points at 72 dpi = pixels
        activeSize = sizeKey;
        return true;
    }

    const Metrics& metricsFor(int sizeKey) {
        auto found = metrics.find(sizeKey);
        if (found != metrics.end()) return found->second;
        Metrics m;
        if (setSize(sizeKey)) {
            const FT_Size_Metrics& sm = face->size->metrics;
            m.ascender = static_cast<float>(sm.ascender) / 64.0f;
            m.lineHeight = static_cast<float>(sm.height) / 64.0f;
        }
        if (m.lineHeight <= 0.0f) {  // a font without usable metrics: plain proportions
            m.ascender = 0.88f * static_cast<float>(sizeKey) / 4.0f;
            m.lineHeight = 1.2f * static_cast<float>(sizeKey) / 4.0f;
        }
        return metrics.emplace(sizeKey, m).first->second;
    }

    // The glyph's metrics, loading them (not yet its pixels) on first use.
    Glyph& glyphFor(char32_t c, int sizeKey) {
        auto [it, added] = glyphs.try_emplace({c, sizeKey});
        Glyph& g = it->second;
        if (!added) return g;
        g.index = FT_Get_Char_Index(face.get(), c);
        if (!setSize(sizeKey) || FT_Load_Glyph(face.get(), g.index, FT_LOAD_DEFAULT) != 0) return g;
        g.advance = static_cast<float>(face->glyph->advance.x) / 64.0f;
        return g;
    }

    void clear() {
        std::fill(atlas.pixels.begin(), atlas.pixels.end(), uint8_t{0});
        shelfY = shelfHeight = shelfX = 0;
        glyphs.clear();  // also bounds the cache: only what is laid out after this comes back
        ++revision;
        ++generation;
    }

    bool reserve(int width, int height, int* x, int* y) {
        const int side = atlas.width;
        if (width + 2 * padding > side || height + 2 * padding > side) return false;
        if (shelfX + width + 2 * padding > side) {  // next shelf
            shelfY += shelfHeight;
            shelfX = 0;
            shelfHeight = 0;
        }
        if (shelfY + height + 2 * padding > side) return false;
        *x = shelfX + padding;
        *y = shelfY + padding;
        shelfX += width + 2 * padding;
        shelfHeight = std::max(shelfHeight, height + 2 * padding);
        return true;
    }

    // Rasterises a glyph into the atlas; false when the atlas has no room left.
    bool place(int sizeKey, Glyph& g) {
        if (g.placed) return true;
        if (!setSize(sizeKey) || FT_Load_Glyph(face.get(), g.index, FT_LOAD_DEFAULT) != 0 ||
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
            g.placed = true;  // nothing drawable; the advance still counts
            g.width = g.height = 0;
            return true;
        }
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        g.left = face->glyph->bitmap_left;
        g.top = face->glyph->bitmap_top;
        g.width = static_cast<int>(bitmap.width);
        g.height = static_cast<int>(bitmap.rows);
        if (g.width == 0 || g.height == 0 || bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
            g.width = g.height = 0;
            g.placed = true;
            return true;
        }
        if (!reserve(g.width, g.height, &g.x, &g.y)) return false;
        for (int row = 0; row < g.height; ++row) {
            const uint8_t* from = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
            uint8_t* to = &atlas.pixels[static_cast<size_t>(g.y + row) * static_cast<size_t>(atlas.width) + static_cast<size_t>(g.x)];
            std::memcpy(to, from, static_cast<size_t>(g.width));
        }
        g.placed = true;
        return true;
    }

    float kerning(FT_UInt previous, FT_UInt current, int sizeKey) {
        if (!previous || !FT_HAS_KERNING(face.get()) || !setSize(sizeKey)) return 0.0f;
        FT_Vector delta{};
        if (FT_Get_Kerning(face.get(), previous, current, FT_KERNING_DEFAULT, &delta) != 0) return 0.0f;
        return static_cast<float>(delta.x) / 64.0f;
    }
};

namespace {

Result<FtFace> openFace(FT_Library library, const std::string& path) {
    FT_Face probe = nullptr;
    if (FT_Error e = FT_New_Face(library, path.c_str(), 0, &probe)) {
        return fail("cannot read the font ", path, " (FreeType error ", std::to_string(e), ")");
    }
    FtFace face(probe);
    // A collection holds one face per region; the module's texts are Simplified Chinese.
    const FT_Long faces = face->num_faces;
    for (FT_Long i = 0; i < faces && i < 64; ++i) {
        FT_Face candidate = nullptr;
        if (FT_New_Face(library, path.c_str(), i, &candidate) != 0) continue;
        FtFace owned(candidate);
        const std::string family = owned->family_name ? owned->family_name : "";
        if (family.find(" SC") != std::string::npos && family.find("Mono") == std::string::npos) return owned;
    }
    if (!FT_IS_SCALABLE(face.get())) return fail("the font ", path, " has no scalable outlines");
    return face;
}

}  // namespace

Result<std::unique_ptr<GlyphAtlas>> GlyphAtlas::open(const std::string& fontPath, int atlasSide) {
    const std::string path = fontPath.empty() ? defaultFontPath() : fontPath;
    if (path.empty()) return fail("no CJK font installed (looked for Noto Sans CJK and other CJK fonts in the system's font folders)");
    if (atlasSide < 64 || atlasSide > maxAtlasSide) {
        return fail("glyph atlas side ", std::to_string(atlasSide), " is outside 64..", std::to_string(maxAtlasSide));
    }
    auto state = std::make_unique<State>();
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return fail("cannot start FreeType");
    state->library.reset(library);
    auto face = openFace(library, path);
    if (!face) return face.error();
    state->face = std::move(face.value());
    if (FT_Select_Charmap(state->face.get(), FT_ENCODING_UNICODE) != 0) return fail("the font ", path, " has no Unicode character map");
    state->path = path;
    auto atlas = makePixelImage(atlasSide, atlasSide, 1);
    if (!atlas) return atlas.error();
    state->atlas = std::move(atlas.value());
    return std::unique_ptr<GlyphAtlas>(new GlyphAtlas(std::move(state)));
}

GlyphAtlas::GlyphAtlas(std::unique_ptr<State> state) : state_(std::move(state)) {}
GlyphAtlas::~GlyphAtlas() = default;

std::string_view laidOutPart(std::string_view utf8) {
    if (utf8.size() <= maxLayoutBytes) return utf8;
    size_t end = maxLayoutBytes;
    // Not inside a character: back off over at most three continuation bytes.
    for (int step = 0; step < 3 && (static_cast<uint8_t>(utf8[end]) & 0xC0) == 0x80; ++step) --end;
    return utf8.substr(0, end);
}

TextLayout GlyphAtlas::layout(std::string_view utf8, float pixelSize, float maxWidth, TextAlign align, float maxHeight) {
    State& s = *state_;
    TextLayout out;
    if (!(pixelSize > 0.0f) || !std::isfinite(pixelSize)) return out;
    const int sizeKey = sizeKeyOf(pixelSize);
    const State::Metrics metrics = s.metricsFor(sizeKey);
    utf8 = laidOutPart(utf8);
    if (utf8.empty()) return out;

    // Characters, with "\n" as a line break of its own and control characters dropped.
    std::vector<char32_t> text;
    text.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) {
        const DecodedCharacter d = decodeNext(utf8, at);
        at += d.length;
        if (d.value == '\n' || d.value == '\t' || d.value >= 0x20) text.push_back(d.value == '\t' ? U' ' : d.value);
    }

    // Every glyph of this text in the atlas first, so all quads of this layout agree with
    // one atlas state. A reset while placing starts over with only this text's glyphs.
    std::set<char32_t> needed;
    for (char32_t c : text)
        if (c != '\n') needed.insert(c);
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool fits = true;
        for (char32_t c : needed) {
            State::Glyph& g = s.glyphFor(c, sizeKey);
            if (g.placed) continue;
            const uint64_t before = s.revision;
            if (!s.place(sizeKey, g)) {
                fits = false;
                break;
            }
            if (g.width > 0 && s.revision == before) ++s.revision;
        }
        if (fits || attempt == 2) break;  // the glyphs that did not fit are left out
        if (attempt == 1 && s.atlas.width < maxAtlasSide) {  // this text alone is too much: grow
            const int side = std::min(s.atlas.width * 2, maxAtlasSide);
            s.atlas = makePixelImage(side, side, 1).value();
        }
        s.clear();
    }

    struct Item {
        char32_t c;
        const State::Glyph* g;
        float x;  // pen position on the line
    };
    struct Line {
        std::vector<Item> items;
        float width = 0.0f;
    };
    std::vector<Line> lines;

    // Greedy line filling: a line breaks after a space or next to a CJK character; a word
    // with no such place that is wider than the line breaks where it overflows.
    size_t i = 0;
    while (i <= text.size()) {
        Line line;
        float pen = 0.0f;
        FT_UInt previous = 0;
        size_t breakAt = 0;  // index where the next line may start; 0 = none yet
        size_t lineStart = i;
        bool hardBreak = false;
        while (i < text.size()) {
            const char32_t c = text[i];
            if (c == '\n') {
                hardBreak = true;
                break;
            }
            const State::Glyph& g = s.glyphFor(c, sizeKey);
            const float kern = s.kerning(previous, g.index, sizeKey);
            if (i > lineStart && mayBreakBetween(text[i - 1], c)) breakAt = i;
            const bool overflows = maxWidth > 0.0f && !isSpace(c) && pen + kern + g.advance > maxWidth && i > lineStart;
            if (overflows) {
                const size_t cut = breakAt > lineStart ? breakAt : i;
                while (!line.items.empty() && line.items.size() > cut - lineStart) line.items.pop_back();
                i = cut;
                break;
            }
            line.items.push_back({c, &g, pen + kern});
            pen += kern + g.advance;
            previous = g.index;
            if (isSpace(c)) breakAt = i + 1;
            ++i;
        }
        // Spaces at a line's end take no width; at a wrapped line's start they are skipped.
        while (!line.items.empty() && isSpace(line.items.back().c)) line.items.pop_back();
        for (const Item& item : line.items) line.width = std::max(line.width, item.x + item.g->advance);
        lines.push_back(std::move(line));
        // The first line always shows; the others only while they fit.
        if (maxHeight > 0.0f && static_cast<float>(lines.size() + 1) * metrics.lineHeight > maxHeight) break;
        if (hardBreak) {
            ++i;  // past the "\n"
        } else {
            if (i >= text.size()) break;
            while (i < text.size() && isSpace(text[i])) ++i;
            if (i >= text.size()) break;
        }
    }

    for (const Line& line : lines) out.size.x = std::max(out.size.x, line.width);
    out.size.y = static_cast<float>(lines.size()) * metrics.lineHeight;
    const float side = static_cast<float>(s.atlas.width);
    for (size_t n = 0; n < lines.size(); ++n) {
        const Line& line = lines[n];
        const float shift = align == TextAlign::center  ? std::round((out.size.x - line.width) * 0.5f)
                            : align == TextAlign::right ? std::round(out.size.x - line.width)
                                                        : 0.0f;
        const float baseline = std::round(static_cast<float>(n) * metrics.lineHeight + metrics.ascender);
        for (const Item& item : line.items) {
            const State::Glyph& g = *item.g;
            if (g.width == 0 || !g.placed) continue;
            GlyphQuad q;
            q.min = {std::round(item.x) + shift + static_cast<float>(g.left), baseline - static_cast<float>(g.top)};
            q.max = q.min + glm::vec2(static_cast<float>(g.width), static_cast<float>(g.height));
            q.uvMin = {static_cast<float>(g.x) / side, static_cast<float>(g.y) / side};
            q.uvMax = {static_cast<float>(g.x + g.width) / side, static_cast<float>(g.y + g.height) / side};
            out.quads.push_back(q);
        }
    }
    return out;
}

const PixelImage& GlyphAtlas::pixels() const { return state_->atlas; }
uint64_t GlyphAtlas::revision() const { return state_->revision; }
uint64_t GlyphAtlas::generation() const { return state_->generation; }
const std::string& GlyphAtlas::fontPath() const { return state_->path; }

std::string defaultFontPath() {
    static const char* const candidates[] = {
        // Debian / Ubuntu (fonts-noto-cjk), then other desktop distributions
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/truetype/noto/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/opentype/noto/NotoSansCJKsc-Regular.otf",
        "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
        "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
        // Android
        "/system/fonts/NotoSansCJK-Regular.ttc",
        "/system/fonts/NotoSansSC-Regular.otf",
        "/system/fonts/DroidSansFallback.ttf",
    };
    for (const char* path : candidates) {
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error)) return path;
    }
    return "";
}

}  // namespace velmo

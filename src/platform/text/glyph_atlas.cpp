#include "platform/text/glyph_atlas.h"

namespace velmo {

struct GlyphAtlas::State {
    PixelImage atlas;
    uint64_t revision = 0;
};

GlyphAtlas::GlyphAtlas(std::unique_ptr<State> state) : state_(std::move(state)) {}
GlyphAtlas::~GlyphAtlas() = default;

Result<std::unique_ptr<GlyphAtlas>> GlyphAtlas::open(const std::string&, int) {
    return fail("text layout is not built yet");
}

TextLayout GlyphAtlas::layout(std::string_view, float, float, TextAlign) { return {}; }
const PixelImage& GlyphAtlas::pixels() const { return state_->atlas; }
uint64_t GlyphAtlas::revision() const { return state_->revision; }

std::string defaultFontPath() { return ""; }

}  // namespace velmo

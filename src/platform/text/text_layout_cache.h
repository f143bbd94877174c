// TextLayoutCache: keeps each on-screen text's layout from frame to frame, so a text that
// does not change is laid out once, not every frame. Entries are keyed by their owner (the
// UI element showing the text) and hold the part of the text layout() reads, the settings
// and the atlas generation they were made with; any of those changing lays the text out
// again. endFrame() forgets owners that were not asked for since the previous endFrame, so
// a destroyed element's entry goes within a frame and a reused address cannot see it.
//
// Ownership and threads: owned by the renderer next to its atlas; the atlas's thread only.
// The reference layout() returns stays valid until the next endFrame().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/text/glyph_atlas.h"

namespace velmo {

struct TextLayoutSettings {
    float pixelSize = 32.0f;
    float maxWidth = 0.0f;
    float maxHeight = 0.0f;
    TextAlign align = TextAlign::left;
    bool operator==(const TextLayoutSettings&) const = default;
};

class TextLayoutCache {
public:
    const TextLayout& layout(GlyphAtlas& atlas, const void* owner, std::string_view utf8, const TextLayoutSettings& settings);
    void endFrame();
    // How many layouts were made (not found) so far.
    uint64_t layoutsMade() const { return layoutsMade_; }

private:
    struct Entry {
        std::string text;
        TextLayoutSettings settings;
        uint64_t generation = 0;
        bool used = true;
        TextLayout layout;
    };
    std::unordered_map<const void*, Entry> entries_;
    uint64_t layoutsMade_ = 0;
};

}  // namespace velmo

/*
 * Serves the stored layout while text, settings and atlas generation all match and remakes it
 * otherwise, relying on a sweep at each frame's end to drop unused owners.
 */
#include "platform/text/text_layout_cache.h"

namespace velmo {

const TextLayout& TextLayoutCache::layout(GlyphAtlas& atlas, const void* owner, std::string_view utf8,
                                          const TextLayoutSettings& settings) {
    // Cut before comparing, so a change beyond the part that is laid out causes no new layout.
    const std::string_view read = laidOutPart(utf8);
    auto [it, added] = entries_.try_emplace(owner);
    Entry& entry = it->second;
    entry.used = true;
    if (added || entry.generation != atlas.generation() || !(entry.settings == settings) || entry.text != read) {
        entry.layout = atlas.layout(read, settings.pixelSize, settings.maxWidth, settings.align, settings.maxHeight);
        // Laying out may reset the atlas: the layout belongs to the generation after it.
        entry.generation = atlas.generation();
        entry.settings = settings;
        entry.text.assign(read);
        ++layoutsMade_;
    }
    return entry.layout;
}

void TextLayoutCache::endFrame() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->second.used) {
            it = entries_.erase(it);
        } else {
            // layout() sets this again, so an entry survives the next sweep only when asked for in
            // between.
            it->second.used = false;
            ++it;
        }
    }
}

}  // namespace velmo

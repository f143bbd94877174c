/*
 * Tells a sound's container from its first bytes alone, trying the text signatures before the
 * looser two-byte MPEG test.
 */
#include "platform/assets/sound_data.h"

#include <cstring>

namespace velmo {

Result<SoundFormat> inspectSound(std::span<const uint8_t> b) {
    auto startsWith = [&](size_t at, const char* text) {
        const size_t length = std::strlen(text);
        return b.size() >= at + length && std::memcmp(b.data() + at, text, length) == 0;
    };
    if (startsWith(0, "RIFF") && startsWith(8, "WAVE")) return SoundFormat::wav;
    if (startsWith(0, "OggS")) return SoundFormat::ogg;
    if (startsWith(0, "ID3")) return SoundFormat::mp3;
    // A frame sync is eleven set bits: FF FB passes, since FB & E0 is E0.
    if (b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0) return SoundFormat::mp3;
    return fail("not an MP3, WAV or Ogg sound");
}

}  // namespace velmo

// SoundClipData: an encoded sound clip (MP3, WAV or Ogg) as it came from a package. The
// audio layer decodes it; here the bytes are only recognised by their signature.
//
// Thread safety: immutable values; pure functions, any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/assets/shared_bytes.h"
#include "platform/result.h"

namespace velmo {

enum class SoundFormat { mp3, wav, ogg };

struct SoundClipData {
    std::string name;
    SoundFormat format = SoundFormat::mp3;
    SharedBytes encoded;  // in place in a package's mapped file where the entry is stored
};

// Recognises the container by its first bytes: "RIFF....WAVE", "OggS", an ID3 tag or an
// MPEG audio frame sync. Anything else fails with the reason.
Result<SoundFormat> inspectSound(std::span<const uint8_t> bytes);

}  // namespace velmo

// Decodes arbitrary bytes as a sound clip (MP3, WAV or Ogg by their signature), whole and
// streamed: an error or a clip, never a crash, hang or leak, and a clip's samples are what
// it says it holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/audio/sound_clip.h"
#include "platform/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        velmo::setLogSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;
    const std::span<const uint8_t> bytes(data, size);
    for (double streamAbove : {10.0, 0.0}) {
        velmo::Result<std::shared_ptr<velmo::SoundClip>> clip =
            velmo::decodeSoundClip("fuzz", bytes, velmo::SoundDecodeOptions{streamAbove});
        if (!clip) continue;
        const velmo::SoundClip& c = **clip;
        if (c.channels() < 1 || c.channels() > 2 || c.sampleRate() < 1 || c.frames() < 1) std::abort();
        if (!c.streaming() && c.samples()->size() != static_cast<size_t>(c.frames()) * static_cast<size_t>(c.channels())) {
            std::abort();
        }
        std::unique_ptr<velmo::PcmDecoder> stream = c.openStream();
        if (stream == nullptr) continue;
        std::vector<int16_t> piece(4096 * 2);
        size_t total = 0;
        for (int pass = 0; pass < 2; ++pass) {
            while (total < (size_t{1} << 22)) {
                const size_t n = stream->read(piece);
                if (n == 0) break;
                if (n * static_cast<size_t>(stream->channels()) > piece.size()) std::abort();
                total += n;
            }
            if (!stream->rewind()) break;
        }
    }
    return 0;
}

// SoundClip: a decoded (or decodable) sound from a package entry: MP3 (mpg123), WAV or Ogg
// Vorbis (libvorbisfile), read from the entry's bytes in memory, never from a file.
//
// Two forms, chosen by length when the clip is made:
//   whole      clips up to SoundDecodeOptions::streamAboveSeconds (10 s) are decoded once
//              into 16-bit interleaved PCM that every source playing them shares;
//   streaming  longer clips keep only their encoded bytes; each voice that plays one opens
//              its own decoder (openStream) and the audio backend decodes ahead as it plays.
// Either way length() is exact: MP3 encoder delay and padding are removed (gapless decoding
// with the LAME/Xing tag), so a 2.000 s tone encoded to MP3 is 2.000 s long, not 2.05 s.
//
// Ownership. Clips are handed out as shared_ptr and shared by every source, one-shot and
// field that uses them: unloading the package they came from frees nothing that a holder
// still references (the clip keeps its own reference to the entry's bytes). releaseAudioData()
// frees the samples and the encoded bytes at once, for every holder: the clip stays a valid
// object (name and length still answer), hasAudioData() turns false, playing it again is a
// silent no-op, and a source playing it stops cleanly at the backend's next update (before
// any further sample of it is rendered in loopback mode).
//
// Failure. Bad bytes are a Result error naming the entry and the reason (empty entry,
// unknown container, no audio frames, a WAV whose header lies about its data, a truncated
// MP3 whose Xing or Info header (LAME writes one) states more frames than it holds, an Ogg
// with no Vorbis stream, more than two channels, ...). An MP3 without such a header cannot be
// told from a shorter file when it is cut: it plays what it holds. soundClip() turns such an error into absent plus one log line:
//   "sound clip unusable:" + entry + " (" + reason + ")"
// The decoders never print anything themselves.
//
// Thread safety: main thread only (the thread that runs the scene and the audio backend).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/sound_data.h"
#include "platform/result.h"

namespace velmo {

class AssetPackage;
class BuiltInResources;

// Reads 16-bit interleaved PCM from one clip, from its start, in pieces.
class PcmDecoder {
public:
    virtual ~PcmDecoder() = default;
    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    // Fills up to out.size() / channels() frames; returns how many frames it wrote. 0 means
    // the end (or a decoding error further in: the rest of the clip is silence).
    virtual size_t read(std::span<int16_t> out) = 0;
    // Back to the first frame (for looping); false when the stream cannot restart.
    virtual bool rewind() = 0;

protected:
    int sampleRate_ = 0;
    int channels_ = 0;
};

struct SoundDecodeOptions {
    // Clips longer than this stream instead of being decoded whole.
    double streamAboveSeconds = 10.0;
};

class SoundClip {
public:
    const std::string& name() const { return name_; }
    SoundFormat format() const { return format_; }
    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    // Frames (samples per channel) and seconds of the whole clip, exact.
    int64_t frames() const { return frames_; }
    double length() const { return sampleRate_ > 0 ? static_cast<double>(frames_) / sampleRate_ : 0.0; }
    bool streaming() const { return streaming_; }

    bool hasAudioData() const { return samples_ != nullptr || encoded_ != nullptr; }
    // Frees the audio data for every holder (see above). Safe to call twice.
    void releaseAudioData();

    // The decoded samples of a whole clip (frames() * channels() values); null when the clip
    // streams or was released. Backends keep the pointer for as long as they play it.
    const std::shared_ptr<const std::vector<int16_t>>& samples() const { return samples_; }
    // A decoder from the first frame (any form); null once released or if reopening fails.
    std::unique_ptr<PcmDecoder> openStream() const;

    // Made by decodeSoundClip only.
    struct Key {
    private:
        friend struct SoundClipFactory;
        Key() = default;
    };
    explicit SoundClip(Key) {}

private:
    friend struct SoundClipFactory;
    std::string name_;
    SoundFormat format_ = SoundFormat::wav;
    int sampleRate_ = 0;
    int channels_ = 0;
    int64_t frames_ = 0;
    bool streaming_ = false;
    std::shared_ptr<const std::vector<int16_t>> samples_;
    std::shared_ptr<const SoundClipData> encoded_;  // kept only by streaming clips
};

// Decodes the entry's bytes (see the header comment for the forms and the errors).
Result<std::shared_ptr<SoundClip>> decodeSoundClip(std::shared_ptr<const SoundClipData> data,
                                                   const SoundDecodeOptions& options = {});
// The same from raw bytes; the container is recognised by its signature, `name` labels it.
Result<std::shared_ptr<SoundClip>> decodeSoundClip(std::string name, std::span<const uint8_t> bytes,
                                                   const SoundDecodeOptions& options = {});

// A clip from a package entry ("Cat.mp3"): the package's sound entry, decoded. Each call
// decodes anew; keep the clip rather than asking again.
Result<std::shared_ptr<SoundClip>> loadSoundClip(AssetPackage& package, std::string_view entryName,
                                                 const SoundDecodeOptions& options = {});
// The same, absent on any failure: a missing entry quietly, a broken one with the log line
// above.
std::shared_ptr<SoundClip> soundClip(AssetPackage& package, std::string_view entryName);
// A clip of the built-in resources by resource name ("click" for "click.mp3", .wav or .ogg),
// absent like soundClip above.
std::shared_ptr<SoundClip> resourceSoundClip(BuiltInResources& resources, std::string_view name);

}  // namespace velmo

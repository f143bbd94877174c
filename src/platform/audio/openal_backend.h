// OpenAlBackend: audio sources on OpenAL Soft, in one of two modes.
//
//   openDevice()     the real output device (the system default, or one by name). OpenAL
//                    mixes on its own thread; update() only decodes ahead for streaming
//                    voices (a queue of about a second) and stops voices of released clips.
//   openLoopback()   OpenAL Soft's loopback device (ALC_SOFT_loopback): nothing plays by
//                    itself; the backend renders the mix on demand, exactly as many sample
//                    frames as the module's clock has moved: before any change (play, stop,
//                    volume, ...) and in update(), it renders up to the clock's time now,
//                    so a sound started at module time t begins at output frame
//                    round(t × rate) and the output is the same on every machine. The
//                    rendered frames go to the sink (a WAV file writer, a test's buffer).
//                    Time 0 of the output is the clock's reading when the loopback opened.
//
// Output format of the loopback: 16-bit interleaved stereo at 48000 Hz unless asked
// otherwise (a frame of 1/60 s is exactly 800 sample frames).
//
// Failure: opening fails into an error (no device, no loopback extension, no context);
// the caller logs it once and carries on with silentBackend() (openDefaultAudio does both).
// Later errors of OpenAL (out of sources, a buffer refused) make that one operation silent.
//
// Ownership: the backend owns the device, the context, every source and every buffer it
// made; buffers of whole clips are shared by every voice that plays the same clip and freed
// once no voice uses them. Destroying the backend stops everything and closes the device
// (sources created on it become silent ids).
//
// Thread safety: main thread only; one OpenAlBackend per process at a time (OpenAL's
// current context is process-wide).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/audio/audio_backend.h"
#include "platform/clock.h"
#include "platform/result.h"

namespace velmo {

struct LoopbackFormat {
    int sampleRate = 48000;
    int channels = 2;  // 1 or 2
};

// Receives rendered sample frames: interleaved 16-bit, LoopbackFormat::channels per frame.
using SampleSink = std::function<void(std::span<const int16_t> samples)>;

class OpenAlBackend final : public AudioBackend {
public:
    // "" opens the default device.
    static Result<std::shared_ptr<OpenAlBackend>> openDevice(const std::string& deviceName = {});
    static Result<std::shared_ptr<OpenAlBackend>> openLoopback(const Clock& clock, SampleSink sink,
                                                               LoopbackFormat format = {});

    ~OpenAlBackend() override;

    bool isLoopback() const;
    const LoopbackFormat& format() const;
    // Loopback: sample frames rendered so far.
    int64_t renderedFrames() const;

    SourceId createSource() override;
    void destroySource(SourceId source) override;
    void setVolume(SourceId source, float volume) override;
    void setLoop(SourceId source, bool loop) override;
    void play(SourceId source, const std::shared_ptr<SoundClip>& clip) override;
    void playOneShot(SourceId source, const std::shared_ptr<SoundClip>& clip, float volumeScale) override;
    void stop(SourceId source) override;
    bool isPlaying(SourceId source) const override;
    double playbackPosition(SourceId source) const override;
    void update(int64_t nowNanos) override;
    // The real device: pauses its mixing (ALC_SOFT_pause_device, else every playing source).
    void setPaused(bool paused) override;

    struct Impl;
    explicit OpenAlBackend(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

// The host's and the preview's way in: opens the default device and installs it as the
// current backend; when there is none, logs one line
//   "audio device unavailable:" + reason
// and installs the silent backend. Returns what it installed.
std::shared_ptr<AudioBackend> openDefaultAudio();

// Writes 16-bit PCM to a WAV file as it comes (a SampleSink); the header's sizes are
// written when it closes (close() or destruction). Fails when the file cannot be created.
class WavFileWriter {
public:
    static Result<std::shared_ptr<WavFileWriter>> create(const std::string& path, LoopbackFormat format);
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    void write(std::span<const int16_t> samples);
    Status close();
    int64_t framesWritten() const { return frames_; }

    WavFileWriter(std::FILE* file, LoopbackFormat format) : file_(file), format_(format) {}

private:
    std::FILE* file_ = nullptr;
    LoopbackFormat format_;
    int64_t frames_ = 0;
    bool failed_ = false;
};

}  // namespace velmo

// AudioBackend: where audio sources play. Three kinds:
//   OpenAlBackend (openal_backend.h)      OpenAL Soft on the real device, or on its loopback
//                                         device that renders exactly the module's time
//   RecordingBackend (recording_backend.h) lists what was played, for logic tests
//   silentBackend()                       does nothing at all: no device, or not opened
//
// Model. A backend keeps sources by id. A source has one main voice (play) and any number
// of one-shot voices over it (playOneShot). Its volume scales every voice of it (a one-shot's
// own factor multiplies); its loop flag is the main voice's and may change while it plays;
// stop ends every voice of the source. Mono and stereo clips play unpanned (mono at the same
// level on both output channels, stereo channels straight to their sides).
//
// One backend is current for the process (the one the module's sources use), installed by
// whoever runs the module: velmo-preview, the host runtime, a test. Until one is installed
// the silent backend is current. A source keeps the backend it was created on, so installing
// another affects only sources made afterwards.
//
// update(nowNanos) is called once per module frame (the module scene adds it to the frame's
// render phase) with the module clock's monotonic time: backends that stream decode ahead,
// stop voices whose clip's audio data was released, and the loopback device renders the
// samples up to that time.
//
// Thread safety: main thread only. OpenAL Soft mixes on a thread of its own for a real
// device; nothing here runs on it.
#pragma once

#include <cstdint>
#include <memory>

namespace velmo {

class SoundClip;

class AudioBackend {
public:
    using SourceId = uint32_t;  // 0 is never a source

    virtual ~AudioBackend() = default;

    virtual SourceId createSource() = 0;
    // Stops and forgets it; unknown ids are ignored (so are they in every call below).
    virtual void destroySource(SourceId source) = 0;

    virtual void setVolume(SourceId source, float volume) = 0;
    virtual void setLoop(SourceId source, bool loop) = 0;
    // Stops the main voice and starts `clip` from its first sample on it.
    virtual void play(SourceId source, const std::shared_ptr<SoundClip>& clip) = 0;
    // Adds a voice that plays `clip` once at volume × volumeScale.
    virtual void playOneShot(SourceId source, const std::shared_ptr<SoundClip>& clip, float volumeScale) = 0;
    virtual void stop(SourceId source) = 0;

    // Any voice of the source still sounding.
    virtual bool isPlaying(SourceId source) const = 0;
    // Seconds into the clip of the voice started last (0 when none plays).
    virtual double playbackPosition(SourceId source) const = 0;

    virtual void update(int64_t nowNanos) = 0;

    // Holds every voice where it is while the host is paused (its app in the background),
    // then lets them go on from there. The default does nothing: a backend that plays by
    // the module's clock (the loopback) stands still with that clock anyway.
    virtual void setPaused(bool paused) { (void)paused; }
};

// A backend that does nothing: every operation returns at once, nothing ever plays.
std::shared_ptr<AudioBackend> silentBackend();

// The current backend (never null: the silent one when none is installed).
std::shared_ptr<AudioBackend> audioBackend();
// Installs `backend` (null puts back the silent one); returns the previous one.
std::shared_ptr<AudioBackend> setAudioBackend(std::shared_ptr<AudioBackend> backend);

// Installs a backend for the life of a scope (tests), then puts back the previous one.
class ScopedAudioBackend {
public:
    explicit ScopedAudioBackend(std::shared_ptr<AudioBackend> backend) : previous_(setAudioBackend(std::move(backend))) {}
    ~ScopedAudioBackend() { setAudioBackend(std::move(previous_)); }
    ScopedAudioBackend(const ScopedAudioBackend&) = delete;
    ScopedAudioBackend& operator=(const ScopedAudioBackend&) = delete;

private:
    std::shared_ptr<AudioBackend> previous_;
};

}  // namespace velmo

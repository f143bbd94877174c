// RecordingBackend: an audio backend for logic tests that plays nothing and lists every
// operation: when (the clock's monotonic milliseconds), on which source, which clip, at
// which volume and with which loop flag.
//
// It also keeps the voices' state the way a real mixer would, from the clock: a voice plays
// from its start time until its clip's length has passed (forever when the main voice loops),
// so isPlaying() and playbackPosition() answer as they would on OpenAL. A voice of a clip
// whose audio data was released stops at the next update() (listed as a stop with reason
// "released").
//
// Sources can be named (nameSource) so tests read "music" instead of 2.
//
// Thread safety: main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_backend.h"
#include "platform/clock.h"

namespace velmo {

class RecordingBackend final : public AudioBackend {
public:
    enum class Op { create, destroy, volume, loop, play, oneShot, stop, released, paused, resumed };

    struct Event {
        int64_t atMillis = 0;
        Op op = Op::play;
        SourceId source = 0;
        std::string sourceName;  // nameSource's name, else the id as text
        std::string clip;        // play and oneShot: the clip's name ("" for none)
        float volume = 0.0f;     // play: the source's volume; oneShot: volume × factor; volume: the new one
        bool loop = false;       // play: the source's loop flag; loop: the new flag
    };

    explicit RecordingBackend(const Clock& clock) : clock_(&clock) {}

    const std::vector<Event>& events() const { return events_; }
    void clear() { events_.clear(); }
    void nameSource(SourceId source, std::string name);
    // "play music Cat.mp3 v=1 loop" style one-line descriptions of the events, for
    // readable expectations (ops create/destroy/volume/loop left out unless `all`).
    std::vector<std::string> describe(bool all = false) const;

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
    // Listed as paused / resumed (source 0); voices hold their places meanwhile.
    void setPaused(bool paused) override;

private:
    struct Voice {
        std::shared_ptr<SoundClip> clip;
        int64_t startNanos = 0;
        bool main = false;
    };
    struct Source {
        std::string name;
        float volume = 1.0f;
        bool loop = false;
        std::vector<Voice> voices;
    };
    bool sounding(const Source& source, const Voice& voice, int64_t now) const;
    void record(Op op, SourceId id, const Source& source, std::string clip = {}, float volume = 0.0f, bool loop = false);

    const Clock* clock_;
    std::map<SourceId, Source> sources_;
    SourceId next_ = 1;
    std::vector<Event> events_;
    int64_t pausedAt_ = -1;  // clock nanos when paused, -1 while playing
};

}  // namespace velmo

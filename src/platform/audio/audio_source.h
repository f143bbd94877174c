// AudioSource: the component that plays sound clips, on the current audio backend
// (audio_backend.h).
//
//   clip / setClip      the clip that play() starts (shared with whoever else holds it)
//   volume / setVolume  0..1 (clamped), default 1; scales every voice of the source
//   loop / setLoop      whether play()'s clip repeats, default off; changes a playing voice too
//   enabled             the component's own flag: a disabled source (or one on an inactive
//                       object) is silent: disabling stops whatever plays, and play and
//                       playOneShot do nothing until it is enabled again (enabling does not
//                       resume anything)
//   play()              the clip from its start on the main voice (stopping the previous one)
//   playOneShot(c, v)   c once at volume × v, over whatever else plays
//   stop()              ends every voice
//   isPlaying(), time() what sounds now and how far into its clip (seconds)
// Playing with no clip, or a clip whose audio data was released, is a silent no-op.
//
// The backend source is made when the component is first used and let go when the
// component is destroyed (which stops it). A copy (template instantiation) takes clip,
// volume and loop and gets a source of its own.
//
// Thread safety: main thread only.
#pragma once

#include <memory>

#include "platform/audio/audio_backend.h"
#include "platform/component.h"

namespace velmo {

class AudioSource final : public CopyableComponent<AudioSource> {
public:
    AudioSource() = default;
    AudioSource(const AudioSource& other);
    ~AudioSource() override;

    const std::shared_ptr<SoundClip>& clip() const { return clip_; }
    void setClip(std::shared_ptr<SoundClip> clip) { clip_ = std::move(clip); }
    float volume() const { return volume_; }
    void setVolume(float volume);
    bool loop() const { return loop_; }
    void setLoop(bool loop);

    void play();
    void playOneShot(const std::shared_ptr<SoundClip>& clip, float volumeScale = 1.0f);
    void stop();

    bool isPlaying() const;
    double time() const;

    // The backend and source id it plays on (made on first use).
    AudioBackend::SourceId sourceId() const { return id_; }

    void onDisable() override;
    void onDestroy() override;

private:
    bool ensureSource();
    void releaseSource();

    std::shared_ptr<SoundClip> clip_;
    float volume_ = 1.0f;
    bool loop_ = false;
    std::shared_ptr<AudioBackend> backend_;
    AudioBackend::SourceId id_ = 0;
};

}  // namespace velmo

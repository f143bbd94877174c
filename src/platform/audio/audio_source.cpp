/*
 * Plays clips through a backend source that is made lazily: play and playOneShot go through
 * ensureSource, which picks the current backend and hands it the volume and loop set so far. A
 * nonzero id_ means backend_ is set, and the other methods rely on that.
 */
#include "platform/audio/audio_source.h"

#include <algorithm>

#include "platform/audio/sound_clip.h"

namespace velmo {

// id_ and backend_ are left at their defaults, so two components never share a backend source.
AudioSource::AudioSource(const AudioSource& other)
    : CopyableComponent<AudioSource>(other), clip_(other.clip_), volume_(other.volume_), loop_(other.loop_) {}

AudioSource::~AudioSource() { releaseSource(); }

bool AudioSource::ensureSource() {
    if (destroyed()) return false;
    if (id_ == 0) {
        backend_ = audioBackend();
        id_ = backend_->createSource();
        if (id_ == 0) return false;
        backend_->setVolume(id_, volume_);
        backend_->setLoop(id_, loop_);
    }
    return true;
}

void AudioSource::releaseSource() {
    if (id_ != 0 && backend_) backend_->destroySource(id_);
    id_ = 0;
    backend_.reset();
}

void AudioSource::setVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (id_ != 0) backend_->setVolume(id_, volume_);
}

void AudioSource::setLoop(bool loop) {
    loop_ = loop;
    if (id_ != 0) backend_->setLoop(id_, loop_);
}

void AudioSource::play() {
    // ensureSource comes last, so a refused play creates no backend source.
    if (!isActiveAndEnabled() || clip_ == nullptr || !clip_->hasAudioData() || !ensureSource()) return;
    backend_->play(id_, clip_);
}

void AudioSource::playOneShot(const std::shared_ptr<SoundClip>& clip, float volumeScale) {
    if (!isActiveAndEnabled() || clip == nullptr || !clip->hasAudioData() || !ensureSource()) return;
    backend_->playOneShot(id_, clip, std::max(volumeScale, 0.0f));
}

void AudioSource::stop() {
    if (id_ != 0) backend_->stop(id_);
}

bool AudioSource::isPlaying() const { return id_ != 0 && backend_->isPlaying(id_); }

double AudioSource::time() const { return id_ != 0 ? backend_->playbackPosition(id_) : 0.0; }

void AudioSource::onDisable() { stop(); }

void AudioSource::onDestroy() { releaseSource(); }

}  // namespace velmo

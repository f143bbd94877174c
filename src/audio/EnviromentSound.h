// EnviromentSound: the soundscape of a 3D environment. When its object starts (the
// environment copy is shown) it puts its background loop on the sound player's music
// channel and, when it has ambient clips, plays one of them at random on the second
// effect channel every few seconds:
//
//   start              clips present: randomDelayAtBegin; bgClip set: SoundPlayer::PlayBGMusic
//   randomDelayAtBegin "playRandomClip" after d seconds, d an integer in [3, 6)
//   playRandomClip     clip k, k in [0, clip count), by SoundPlayer::PlayShotFX(clip, 0.3);
//                      then "playRandomClip" again after d seconds, d an integer in [6, 18)
//
// Pauses count from the start of one clip to the start of the next, whatever the clip's
// length, in the scene's game time (delayed named calls); the random numbers come from the
// scene's random source. Exactly one call is pending while the component lives; destroying
// its object cancels it. The loop is not stopped with the environment: it plays on until
// another environment's loop replaces it or the model is cleared. With effects switched
// off the chain still runs; the player ignores the clips.
//
// Template: {"type": "EnviromentSound", "audioClipList": ["Sounds/Farm/cow.wav", ...],
// "bgClip": "Sounds/Farm/loop.ogg"}: sound entries of the template's package, decoded once
// when the template is read and shared by every copy. A missing or undecodable entry fails
// the template with the entry's name. registerEnviromentSound adds the type to a registry.
//
// Thread safety: main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/sound_clip.h"
#include "platform/component.h"
#include "platform/result.h"

namespace velmo {

class ComponentRegistry;

class EnviromentSound : public CopyableComponent<EnviromentSound> {
public:
    std::vector<std::shared_ptr<SoundClip>> audioClipList;  // the ambient clips; empty: none
    std::shared_ptr<SoundClip> bgClip;                      // the loop; null leaves the music channel alone

    static constexpr float kAmbientVolume = 0.3f;

    void start() override;
    void randomDelayAtBegin();
    void playRandomClip();
    bool receive(std::string_view method, const std::optional<std::string>& argument) override;
};

Status registerEnviromentSound(ComponentRegistry& registry);

}  // namespace velmo

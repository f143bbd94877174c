// SoundPlayer: the module's one place where sound plays. All of its state is class level,
// so every subsystem calls it without holding a reference:
//   bgMusicSource        music channel: one looping background clip, volume 0.2
//   soundfxSource        main effect channel: tracked effects (information sounds, voices);
//                        the player notices a one-shot's end each frame and then runs the
//                        completion callback or plays the next clip of a sequence
//   secondSoundFxSource  second effect channel: untracked one-shots (ambient clips)
// Music and effects each have an on/off switch stored in the preference store under
// "cache_bg_music" and "cache_front_music" (1 on, any other stored value off, missing = on),
// so the host's choice survives restarts.
//
// The player is a component on a scene object of the module's scene. Its set-up runs when
// that object is created (onCreate): it adds the three AudioSource components to its own
// object (reusing ones that still exist), reads the switches and enables the sources to
// match. Its update() is the per-frame end check of the main channel.
//
// Time. Ends are measured on a monotonic millisecond counter from the last start of an
// effect (startTime), at frame granularity, not by asking the source: the counter is the
// clock of the scene the player lives in (so a manual clock steps it in tests and in
// velmo-preview), or the system clock while no player is alive.
//
// Ownership. The player holds shared references to the clips it plays (currentClip), so a
// clip stays alive while tracked even if its package is unloaded. The sequence list is the
// player's own copy of the caller's names. Callbacks are std::function values owned by the
// player until they run; StopFX moves a callback out of its field before running it, so a
// callback that starts PlayFXWithCallback keeps its successor (the sequence callback is run
// the same way, so one that starts a new sequence keeps the new sequence's callback).
//
// Failure. Every play and stop does nothing when its source is absent (the player's object
// destroyed, or set-up never ran) or, for plays, disabled. Playing with no clip is a silent
// no-op (PlayFX with a null clip still tracks, see playResourceSoundHandle). The switch
// operations work without sources: they change and store the switch and skip the sources.
// A preference store that cannot be written logs "sound switch not stored:" + reason.
//
// Thread safety: main thread only. Callbacks run synchronously inside StopFX or the
// per-frame check and may call the player again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/audio_source.h"
#include "platform/audio/sound_clip.h"
#include "platform/component.h"
#include "platform/ref.h"

namespace velmo {

class Clock;

class SoundPlayer final : public CopyableComponent<SoundPlayer> {
public:
    using Callback = std::function<void()>;
    // Finds a built-in resource's sound clip by name (absent when there is none).
    using ResourceClipLoader = std::function<std::shared_ptr<SoundClip>(std::string_view name)>;

    static inline Ref<AudioSource> bgMusicSource;
    static inline Ref<AudioSource> soundfxSource;
    static inline Ref<AudioSource> secondSoundFxSource;
    static inline bool musicOn = true;
    static inline bool soundfxOn = true;
    static inline const std::string CACHE_BG_MUSIC = "cache_bg_music";
    static inline const std::string CACHE_FRONT_MUSIC = "cache_front_music";
    static inline int64_t startTime = 0;
    static inline bool isPlaySoundFX = false;
    static inline std::shared_ptr<SoundClip> currentClip;
    static inline Callback callBack;
    static inline Callback sequenceCallBack;
    static inline std::vector<std::string> soundFileList;

    // Tunables of the sources made at set-up.
    static constexpr float kMusicVolume = 0.2f;
    static constexpr float kEffectVolume = 1.0f;

    // --- tracked effects on the main channel ----------------------------------------------
    static void PlayFX(const std::shared_ptr<SoundClip>& clip, bool loop);
    static void PlayFX(const std::shared_ptr<SoundClip>& clip, float volume);
    static void PlayFXWithCallback(const std::shared_ptr<SoundClip>& clip, Callback recall);
    static void StopFX();
    // --- second channel -------------------------------------------------------------------
    static void PlayShotFX(const std::shared_ptr<SoundClip>& clip, float volume);
    // --- music ----------------------------------------------------------------------------
    static void PlayBGMusic(const std::shared_ptr<SoundClip>& clip);
    static void StopBGMusic();
    // --- switches -------------------------------------------------------------------------
    static void SwitchMusic();
    static void SetMuisc(bool flag);
    static void SwitchFX();
    static void SetFX(bool flag);
    static void SetSoundOn(bool flag);
    // The host's enableSound command (bridge and model viewer alike): "1" turns sound on,
    // any other non-empty text turns it off, the empty text does nothing.
    static void enableSound(const std::string& flag);
    // --- built-in resource clips and sequences ---------------------------------------------
    static void playResourceSound(const std::string& name);
    static void playSequenceSound(std::vector<std::string> strArr, Callback recall, bool useSecondSource);
    static void stopSequenceSound();
    static void playResourceSoundHandle();

    // Where the built-in clips come from: the module's built-in resources package (opened on
    // first use) unless a loader is set; tests set their own. Null puts back the default.
    static void setResourceClipLoader(ResourceClipLoader loader);
    // The preference file the switches live in: persistent data folder + "/preferences.json".
    static std::string preferencesPath();
    // Every class-level field back to its initial value (tests; the module's stop).
    static void reset();

    void onCreate() override;
    void update() override;
    void onDestroy() override;
    // Calls by name on the player's object, so scripts (velmo-preview "SoundPlayer.NAME ARG")
    // reach every channel: "playResourceSound" NAME, "PlayShotFX" NAME (volume 1),
    // "PlayBGMusic" NAME (built-in clips by resource name), "StopFX", "StopBGMusic",
    // "stopSequenceSound", "SwitchMusic", "SwitchFX", "playSequenceSound" A,B,C.
    bool receive(std::string_view method, const std::optional<std::string>& argument) override;

private:
    static int64_t now();
    static std::shared_ptr<SoundClip> resourceClip(std::string_view name);
    static void storeSwitch(const std::string& key, bool on);

    static inline const Clock* clock_ = nullptr;
    static inline const SoundPlayer* clockOwner_ = nullptr;
    static inline ResourceClipLoader resourceLoader_;
};

}  // namespace velmo

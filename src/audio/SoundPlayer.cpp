/*
 * Drives three audio sources through static functions over static state; the component instance
 * supplies set-up, the frame check and the calls by name. Starting a tracked effect records its
 * clip and start time. Each frame, update compares the elapsed time with the clip's length, ends
 * the effect through StopFX, then starts the next queued name or runs the sequence callback.
 * StopFX clears the tracking before it runs a callback, so the callback can start another effect.
 */
#include "audio/SoundPlayer.h"

#include <array>
#include <utility>

#include "platform/assets/resources.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/named_calls.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "platform/scene.h"
#include "platform/scene_object.h"

namespace velmo {
namespace {

// Runs a callback taken out of its field first, so that whatever the callback stores in the
// field while it runs is kept for the next time.
void runOnce(SoundPlayer::Callback& field) {
    if (!field) return;
    SoundPlayer::Callback callback = std::move(field);
    // A moved-from std::function is in an unspecified state, so only this assignment makes the
    // field reliably empty for the next check.
    field = nullptr;
    callback();
}

Ref<AudioSource> makeSource(SceneObject& object, float volume, bool loop) {
    AudioSource& source = object.addComponent<AudioSource>();
    source.setVolume(volume);
    source.setLoop(loop);
    return refTo(source);
}

}  // namespace

int64_t SoundPlayer::now() { return clock_ != nullptr ? clock_->monotonicMillis() : systemClock().monotonicMillis(); }

std::string SoundPlayer::preferencesPath() { return appPaths().persistentDataPath + "/preferences.json"; }

void SoundPlayer::setResourceClipLoader(ResourceClipLoader loader) { resourceLoader_ = std::move(loader); }

// A loader that is set takes over completely: when it finds nothing, the built-in package is not
// tried.
std::shared_ptr<SoundClip> SoundPlayer::resourceClip(std::string_view name) {
    if (resourceLoader_) return resourceLoader_(name);
    // The built-in resources, opened once for the process.
    static std::shared_ptr<BuiltInResources> resources = [] {
        // The static keeps a failed opening too, so the failure is logged once and later lookups
        // return null without another try.
        Result<std::shared_ptr<BuiltInResources>> opened = BuiltInResources::openDefault();
        if (!opened) {
            logLine("built-in resources unavailable:", opened.message());
            return std::shared_ptr<BuiltInResources>();
        }
        return std::move(opened).value();
    }();
    if (resources == nullptr) return nullptr;
    return resourceSoundClip(*resources, name);
}

void SoundPlayer::storeSwitch(const std::string& key, bool on) {
    const std::string path = preferencesPath();
    const std::string folder = appPaths().persistentDataPath;
    // The result is dropped on purpose, since the write below reports its own failure.
    if (!folder.empty()) (void)createDirectories(folder);
    PreferenceStore store(path);
    if (Status stored = store.setInt(key, on ? 1 : 0); !stored) logLine("sound switch not stored:", stored.message());
}

// Only references and values are dropped: the sources are neither stopped nor destroyed here, and
// waiting callbacks are discarded without running.
void SoundPlayer::reset() {
    bgMusicSource = nullptr;
    soundfxSource = nullptr;
    secondSoundFxSource = nullptr;
    musicOn = true;
    soundfxOn = true;
    startTime = 0;
    isPlaySoundFX = false;
    currentClip.reset();
    callBack = nullptr;
    sequenceCallBack = nullptr;
    soundFileList.clear();
    clock_ = nullptr;
    clockOwner_ = nullptr;
    resourceLoader_ = nullptr;
}

// --- set-up and the per-frame check ----------------------------------------------------------

void SoundPlayer::onCreate() {
    // Set before now() is used below, so that startTime is read from the scene's clock and not the
    // system's.
    clock_ = &scene().clock();
    clockOwner_ = this;
    if (!bgMusicSource) bgMusicSource = makeSource(object(), kMusicVolume, true);
    if (!soundfxSource) soundfxSource = makeSource(object(), kEffectVolume, false);
    if (!secondSoundFxSource) secondSoundFxSource = makeSource(object(), kEffectVolume, false);

    const PreferenceStore store(preferencesPath());
    musicOn = store.getInt(CACHE_BG_MUSIC, 1) == 1;
    soundfxOn = store.getInt(CACHE_FRONT_MUSIC, 1) == 1;
    bgMusicSource->setEnabled(musicOn);
    soundfxSource->setEnabled(soundfxOn);
    secondSoundFxSource->setEnabled(soundfxOn);
    startTime = now();
}

void SoundPlayer::onDestroy() {
    // A newer player may have put its own clock here already. Clearing it then would move the
    // living player to the system clock, while not clearing an owned one would leave a pointer
    // into a scene that may go away.
    if (clockOwner_ == this) {
        clock_ = nullptr;
        clockOwner_ = nullptr;
    }
}

void SoundPlayer::update() {
    // A looping effect has no end to detect, so it stays tracked until it is stopped or replaced.
    if (!soundfxSource || currentClip == nullptr || !isPlaySoundFX || soundfxSource->loop()) return;
    const float elapsed = static_cast<float>(now() - startTime) / 1000.0f;
    // With a 2.5 s clip started at 1000 ms, a frame at 3480 ms returns here and one at 3500 ms
    // goes on.
    if (static_cast<double>(elapsed) < currentClip->length()) return;
    // Must come before the next clip starts, because it clears the tracking fields that PlayFX
    // fills again.
    StopFX();
    if (!soundFileList.empty()) {
        playResourceSoundHandle();
    } else {
        // A name leaves the list when its clip starts, so an empty list means that the last clip
        // has now ended, not that it is about to play.
        runOnce(sequenceCallBack);
    }
}

namespace {

// "A,B,C" as the names A, B and C (empty names kept); the empty text as no names.
std::vector<std::string> commaList(const std::string& text) {
    std::vector<std::string> names;
    size_t at = 0;
    // Only the break ends the loop for non-empty text, which is how empty names survive: "A,,B"
    // gives three names and "A," gives two.
    while (!text.empty()) {
        const size_t comma = text.find(',', at);
        names.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return names;
}

}  // namespace

bool SoundPlayer::receive(std::string_view method, const std::optional<std::string>& argument) {
    using Calls = NamedCalls<SoundPlayer>;
    // The lambda rows adapt functions whose parameters are not a plain string: they look the clip
    // up by name or split the list. A sequence started this way has no callback.
    static constexpr std::array kCalls{
        Calls::call<&SoundPlayer::playResourceSound>("playResourceSound"),
        Calls::Row{"PlayShotFX", [](SoundPlayer&, const std::string& name) { PlayShotFX(resourceClip(name), 1.0f); }},
        Calls::Row{"PlayBGMusic", [](SoundPlayer&, const std::string& name) { PlayBGMusic(resourceClip(name)); }},
        Calls::call<&SoundPlayer::StopFX>("StopFX"),
        Calls::call<&SoundPlayer::StopBGMusic>("StopBGMusic"),
        Calls::call<&SoundPlayer::stopSequenceSound>("stopSequenceSound"),
        Calls::call<&SoundPlayer::SwitchMusic>("SwitchMusic"),
        Calls::call<&SoundPlayer::SwitchFX>("SwitchFX"),
        Calls::Row{"playSequenceSound",
                   [](SoundPlayer&, const std::string& names) { playSequenceSound(commaList(names), nullptr, false); }},
    };
    // Two rows with the same name would make a call ambiguous, so the build stops instead.
    static_assert(namesAreUnique(kCalls));
    return runNamed(kCalls, *this, method, argument);
}

// --- tracked effects ---------------------------------------------------------------------------

void SoundPlayer::PlayFX(const std::shared_ptr<SoundClip>& clip, bool loop) {
    // Returning before any field changes leaves the current tracking as it was when the channel
    // cannot play.
    if (!soundfxSource || !soundfxSource->enabled()) return;
    startTime = now();
    isPlaySoundFX = true;
    currentClip = clip;
    soundfxSource->stop();
    if (loop) {
        soundfxSource->setLoop(true);
        soundfxSource->setClip(clip);
        soundfxSource->play();
    } else {
        // Clears the flag an earlier looping effect may have left, since update skips its end
        // check while the flag is set.
        soundfxSource->setLoop(false);
        soundfxSource->playOneShot(clip, 1.0f);
    }
}

// Unlike the overload with the loop flag, this one does not stop the source first. Tracking passes
// to the new clip.
void SoundPlayer::PlayFX(const std::shared_ptr<SoundClip>& clip, float volume) {
    if (!soundfxSource || !soundfxSource->enabled()) return;
    startTime = now();
    isPlaySoundFX = true;
    currentClip = clip;
    soundfxSource->playOneShot(clip, volume);
}

// A callback still waiting from an earlier effect is replaced without being run. When the channel
// is absent or disabled, recall is dropped and the earlier one stays.
void SoundPlayer::PlayFXWithCallback(const std::shared_ptr<SoundClip>& clip, Callback recall) {
    if (!soundfxSource || !soundfxSource->enabled()) return;
    callBack = std::move(recall);
    startTime = now();
    isPlaySoundFX = true;
    currentClip = clip;
    soundfxSource->stop();
    soundfxSource->playOneShot(clip, 1.0f);
}

void SoundPlayer::StopFX() {
    // With nothing tracked there is nothing to end, so a second stop in a row does not reach the
    // callback.
    if (!soundfxSource || !isPlaySoundFX) return;
    startTime = now();
    isPlaySoundFX = false;
    soundfxSource->stop();
    currentClip.reset();
    // Runs for an early stop as well as a natural end, so a callback cannot take it as proof that
    // the clip was heard in full.
    runOnce(callBack);
}

// --- second channel and music ---------------------------------------------------------------

void SoundPlayer::PlayShotFX(const std::shared_ptr<SoundClip>& clip, float volume) {
    // A new shot cuts off the previous one on this channel. The tracked clip and its callback are
    // not touched.
    if (!secondSoundFxSource || !secondSoundFxSource->enabled()) return;
    startTime = now();
    secondSoundFxSource->stop();
    secondSoundFxSource->setLoop(false);
    secondSoundFxSource->playOneShot(clip, volume);
}

void SoundPlayer::PlayBGMusic(const std::shared_ptr<SoundClip>& clip) {
    if (!bgMusicSource) return;
    // The clip is set even while music is off, so that SwitchMusic has something to start when it
    // is turned on.
    bgMusicSource->setClip(clip);
    if (bgMusicSource->enabled()) {
        bgMusicSource->stop();
        bgMusicSource->play();
    }
}

void SoundPlayer::StopBGMusic() {
    if (!bgMusicSource) return;
    if (bgMusicSource->enabled()) bgMusicSource->stop();
    // Cleared even when the source is disabled; otherwise switching music on later would bring the
    // stopped loop back.
    bgMusicSource->setClip(nullptr);
}

// --- switches ----------------------------------------------------------------------------------

void SoundPlayer::SwitchMusic() {
    musicOn = !musicOn;
    if (bgMusicSource) bgMusicSource->setEnabled(musicOn);
    storeSwitch(CACHE_BG_MUSIC, musicOn);
    // Comes after setEnabled above, so the source is already enabled when it is told to play.
    if (musicOn && bgMusicSource && bgMusicSource->clip() != nullptr) bgMusicSource->play();
}

void SoundPlayer::SetMuisc(bool flag) {
    // Toggling only on a difference also avoids restarting the music and rewriting the preference
    // when nothing changes.
    if (flag != musicOn) SwitchMusic();
}

void SoundPlayer::SwitchFX() {
    soundfxOn = !soundfxOn;
    if (soundfxSource) soundfxSource->setEnabled(soundfxOn);
    if (secondSoundFxSource) secondSoundFxSource->setEnabled(soundfxOn);
    storeSwitch(CACHE_FRONT_MUSIC, soundfxOn);
    // Ends the tracking without going through StopFX, so a waiting callback is not run by the
    // switch.
    isPlaySoundFX = false;
}

void SoundPlayer::SetFX(bool flag) {
    if (flag != soundfxOn) SwitchFX();
}

void SoundPlayer::enableSound(const std::string& flag) {
    // The comparison is exact, so "true" turns sound off just as "0" does.
    if (!flag.empty()) SetSoundOn(flag == "1");
}

void SoundPlayer::SetSoundOn(bool flag) {
    SetMuisc(flag);
    SetFX(flag);
}

// --- built-in clips and sequences ---------------------------------------------------------------

void SoundPlayer::playResourceSound(const std::string& name) { PlayFX(resourceClip(name), false); }

// Replaces the names and callback of a sequence still in progress. An empty list starts nothing,
// but the callback is stored all the same.
void SoundPlayer::playSequenceSound(std::vector<std::string> strArr, Callback recall, bool /*useSecondSource*/) {
    soundFileList = std::move(strArr);
    sequenceCallBack = std::move(recall);
    playResourceSoundHandle();
}

void SoundPlayer::stopSequenceSound() {
    // Emptied before StopFX, because the callback that StopFX runs may queue a new sequence, which
    // clearing afterwards would wipe out.
    soundFileList.clear();
    StopFX();
}

// Starts the front name and takes it off the list. A name without a clip is tracked as null, which
// update passes over, so the names behind it stay queued.
void SoundPlayer::playResourceSoundHandle() {
    if (soundFileList.empty()) return;
    const std::string name = soundFileList.front();
    std::shared_ptr<SoundClip> clip = resourceClip(name);
    soundFileList.erase(soundFileList.begin());
    PlayFX(clip, false);
}

}  // namespace velmo

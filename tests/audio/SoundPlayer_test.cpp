/*
 * Drives SoundPlayer with short scripts and compares the trace of backend events, callbacks and
 * state lines. step() runs one script line, frames() advances clock and scene together, and
 * flush() copies new recorder events into the trace before other lines are added, which keeps
 * everything in the order it happened. Single tests cover what the scripts do not express, such as
 * stored switches, a destroyed player and clip lifetime, and the last one sends host commands
 * through a whole module. The player's state is class-level, so tests begin with a reset.
 */
#include "audio/SoundPlayer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>

#include "platform/audio/audio_test_support.h"
#include "platform/audio/recording_backend.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "platform/scene.h"
#include "module/module.h"
#include "support/test_support.h"

namespace velmo {
namespace {

// An empty text gives no pieces and a trailing separator adds none: "a,b" and "a,b," both give a
// and b.
std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string piece; std::getline(in, piece, by);) out.push_back(piece);
    return out;
}

// Runs the player in a scene of its own on a recording backend, 10 ms frames, with built-in
// clips a (1 s), b (0.5 s), c (2 s) and m (3 s); "none" has no clip.
class Player : public ::testing::Test {
protected:
    // Makes no player: tests call start() themselves, so they can store switches first. The data
    // path is replaced before that because the player reads its preferences from there.
    void SetUp() override {
        AppPaths paths = appPaths();
        paths.persistentDataPath = data_.path().string();
        setAppPaths(paths);
        SoundPlayer::reset();
        for (auto [name, seconds] : {std::pair{"a", 1.0}, {"b", 0.5}, {"c", 2.0}, {"m", 3.0}}) {
            clips_[name] = decodeSoundClip(name, test::toneWav(440, seconds, 8000)).value();
        }
        // An unknown name gives null, a case the scripts reach with "none". The map is searched at
        // call time, so a clip taken out of clips_ is no longer found.
        SoundPlayer::setResourceClipLoader([this](std::string_view name) -> std::shared_ptr<SoundClip> {
            auto it = clips_.find(std::string(name));
            return it == clips_.end() ? nullptr : it->second;
        });
        scene_.addRenderPass([this] { recorder_->update(clock_.monotonicNanos()); });
    }
    void TearDown() override { SoundPlayer::reset(); }

    void start() { playerObject_ = &scene_.createObject("SoundPlayer"), playerObject_->addComponent<SoundPlayer>(); }
    int64_t ms() const { return clock_.monotonicMillis(); }
    // Runs whole 10 ms frames and drops a remainder, so scripts use multiples of 10. The clock
    // moves before the step; an effect that ends in a frame is therefore stamped with that frame's
    // new time.
    void frames(int64_t milliseconds) {
        for (int64_t i = 0; i < milliseconds / 10; ++i) {
            clock_.advance(std::chrono::milliseconds(10));
            scene_.step(0.01);
        }
    }

    // New recorder events into the trace, the sources named by channel.
    void flush() {
        // Names must be given before describe() builds its text, and a source has a nonzero id
        // only after its first use, so the naming is repeated on each flush.
        const std::pair<const Ref<AudioSource>*, const char*> names[] = {
            {&SoundPlayer::bgMusicSource, "music"}, {&SoundPlayer::soundfxSource, "fx"}, {&SoundPlayer::secondSoundFxSource, "fx2"}};
        for (auto [ref, name] : names) {
            if (*ref && (*ref)->sourceId() != 0) recorder_->nameSource((*ref)->sourceId(), name);
        }
        const std::vector<std::string> lines = recorder_->describe();
        // describe() returns the history from the start each time; seen_ counts the lines already
        // copied, so an event enters the trace once.
        for (size_t i = seen_; i < lines.size(); ++i) trace_.push_back(lines[i]);
        seen_ = lines.size();
    }

    // The text is split at the first colon: "X:PlayFXWithCallback a Y" gives the tag X and a step
    // to run inside the callback. That step may carry a description with its own colon, which is
    // split in turn, so callbacks can chain to any depth.
    SoundPlayer::Callback callback(const std::string& description) {
        const size_t colon = description.find(':');
        const std::string tag = description.substr(0, colon);
        const std::string then = colon == std::string::npos ? "" : description.substr(colon + 1);
        return [this, tag, then] {
            // Earlier events must be copied first; otherwise the stop that led to this callback
            // would appear after its cb line.
            flush();
            trace_.push_back(std::to_string(ms()) + " cb " + tag);
            if (!then.empty()) step(then);
        };
    }
    // "-" stands for a null clip; any other name must be in clips_, or at() throws.
    std::shared_ptr<SoundClip> clip(const std::string& name) { return name == "-" ? nullptr : clips_.at(name); }

    // One operation of the little script language the tables below are written in.
    void step(const std::string& line) {
        // PlayFXWithCallback takes everything after the clip as its callback description, spaces
        // included: for "PlayFXWithCallback b X" the cut is at 18 + 1 + 2 = 21, the position of X.
        // The seq operation takes only its third word, so its callback cannot hold a step with
        // arguments.
        const std::vector<std::string> w = split(line, ' ');
        const std::string& op = w[0];
        auto arg = [&](size_t i) { return i < w.size() ? w[i] : std::string(); };
        // PlayFX and PlayFXv select their overload by the type of the second argument, a bool for
        // looping or a float for volume. The Set operations treat "1" as on and other text as off.
        if (op == "ms") frames(std::stoll(arg(1)));
        else if (op == "PlayFX") SoundPlayer::PlayFX(clip(arg(1)), arg(2) == "loop");
        else if (op == "PlayFXv") SoundPlayer::PlayFX(clip(arg(1)), std::stof(arg(2)));
        else if (op == "PlayFXWithCallback") SoundPlayer::PlayFXWithCallback(clip(arg(1)), callback(line.substr(op.size() + arg(1).size() + 2)));
        else if (op == "PlayShotFX") SoundPlayer::PlayShotFX(clip(arg(1)), std::stof(arg(2)));
        else if (op == "StopFX") SoundPlayer::StopFX();
        else if (op == "PlayBGMusic") SoundPlayer::PlayBGMusic(clip(arg(1)));
        else if (op == "StopBGMusic") SoundPlayer::StopBGMusic();
        else if (op == "SwitchMusic") SoundPlayer::SwitchMusic();
        else if (op == "SwitchFX") SoundPlayer::SwitchFX();
        else if (op == "SetSoundOn") SoundPlayer::SetSoundOn(arg(1) == "1");
        else if (op == "SetMuisc") SoundPlayer::SetMuisc(arg(1) == "1");
        else if (op == "SetFX") SoundPlayer::SetFX(arg(1) == "1");
        else if (op == "res") SoundPlayer::playResourceSound(arg(1));
        else if (op == "seq") {
            SoundPlayer::playSequenceSound(arg(1) == "-" ? std::vector<std::string>{} : split(arg(1), ','), callback(arg(2)), true);
        } else if (op == "stopSeq") SoundPlayer::stopSequenceSound();
        else if (op == "state") {
            flush();
            trace_.push_back(std::to_string(ms()) + " state " + (SoundPlayer::isPlaySoundFX ? "tracked " : "idle ") +
                             (SoundPlayer::currentClip ? SoundPlayer::currentClip->name() : "-") + " list=" +
                             std::to_string(SoundPlayer::soundFileList.size()));
        } else FAIL() << "unknown step " << line;
        flush();
    }

    test::TempDir data_;
    ManualClock clock_;
    std::shared_ptr<RecordingBackend> recorder_ = std::make_shared<RecordingBackend>(clock_);
    ScopedAudioBackend installed_{recorder_};
    // Declared after the recorder and the installed backend, so the scene is destroyed first,
    // while the backend its sources use still exists.
    Scene scene_{SceneRole::live, clock_};
    SceneObject* playerObject_ = nullptr;
    std::map<std::string, std::shared_ptr<SoundClip>> clips_;
    std::vector<std::string> trace_;
    size_t seen_ = 0;
};

// The trace must match in full, so an extra stop fails a case just as a missing one does.
struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> trace;  // recorder events (play, oneShot, stop), callbacks, states
};

class PlayerTable : public Player, public ::testing::WithParamInterface<Case> {};

TEST_P(PlayerTable, OperationsGiveTheirTrace) {
    start();
    for (const std::string& s : GetParam().steps) step(s);
    EXPECT_EQ(trace_, GetParam().trace);
}

// Times are milliseconds from the first step and follow from the clip lengths. In the second case
// c, 2 s long, starts at 0; PlayShotFX at 1000 moves the shared start time, so c ends at 1000 +
// 2000 = 3000 and is still tracked at 2990. A sequence of a, b and c ends at 1000 + 500 + 2000 =
// 3500. Between two clips of a sequence two stops are expected, one for the clip that ended and
// one as the next starts. In a state line, list counts the names still waiting.
const Case kCases[] = {
        {"a one-shot ends on the first frame at or after its length; StopFX then runs its callback once",
         {"PlayFXWithCallback c X", "ms 1990", "state", "ms 10", "state", "ms 500", "StopFX"},
         { "0 oneShot fx c v=1", "1990 state tracked c list=0", "2000 stop fx", "2000 cb X", "2000 state idle - list=0" }},
        {"PlayShotFX moves the shared start time and so the main channel's end",
         {"PlayFX c once", "ms 1000", "PlayShotFX a 0.3", "ms 1990", "state", "ms 10"},
         { "0 oneShot fx c v=1", "1000 oneShot fx2 a v=0.3", "2990 state tracked c list=0", "3000 stop fx" }},
        {"a looping effect never ends by itself; PlayFXWithCallback keeps the loop flag",
         {"PlayFX a loop", "ms 3000", "PlayFXWithCallback b X", "ms 3000", "state", "StopFX", "StopFX"},
         { "0 play fx a v=1 loop", "3000 stop fx", "3000 oneShot fx b v=1", "6000 state tracked b list=0", "6000 stop fx", "6000 cb X" }},
        {"PlayFX with a volume overlaps what plays and becomes the tracked effect",
         {"PlayFX c once", "ms 500", "PlayFXv b 0.5", "ms 490", "state", "ms 10", "state"},
         { "0 oneShot fx c v=1", "500 oneShot fx b v=0.5", "990 state tracked b list=0", "1000 stop fx", "1000 state idle - list=0" }},
        {"StopFX while idle runs nothing",
         {"StopFX", "PlayFXWithCallback b X", "ms 500", "StopFX", "ms 100"},
         { "0 oneShot fx b v=1", "500 stop fx", "500 cb X" }},
        {"a sequence plays in order, each on the frame that ends the one before, then its callback once",
         {"seq a,b,c S", "ms 4000"},
         { "0 oneShot fx a v=1", "1000 stop fx", "1000 stop fx", "1000 oneShot fx b v=1", "1500 stop fx", "1500 stop fx", "1500 oneShot fx c v=1", "3500 stop fx", "3500 cb S" }},
        {"an effect in the middle of a sequence replaces the clip; its end goes on with the sequence",
         {"seq a,b S", "ms 300", "res c", "ms 2000", "ms 1000"},
         { "0 oneShot fx a v=1", "300 stop fx", "300 oneShot fx c v=1", "2300 stop fx", "2300 stop fx", "2300 oneShot fx b v=1", "2800 stop fx", "2800 cb S" }},
        {"an empty sequence keeps its callback for the end of the next tracked one-shot",
         {"seq - S", "ms 100", "state", "PlayFX b once", "ms 600"},
         { "100 state idle - list=0", "100 oneShot fx b v=1", "600 stop fx", "600 cb S" }},
        {"a name without a clip tracks no clip and stalls the sequence until another effect",
         {"seq none,b S", "ms 5000", "state", "PlayFX a once", "ms 1000", "ms 600"},
         { "5000 state tracked - list=1", "5000 oneShot fx a v=1", "6000 stop fx", "6000 stop fx", "6000 oneShot fx b v=1", "6500 stop fx", "6500 cb S" }},
        {"with effects off every request is ignored and a sequence stalls with its names kept",
         {"seq a,b S", "SwitchFX", "ms 2000", "state", "PlayFX c once", "PlayShotFX a 1", "res b", "state"},
         { "0 oneShot fx a v=1", "0 stop fx", "2000 state idle a list=1", "2000 state idle a list=1" }},
        {"SwitchFX clears the tracked effect without its callback; stopSequenceSound keeps the sequence callback",
         {"PlayFXWithCallback a X", "SwitchFX", "SwitchFX", "StopFX", "seq a,b S", "ms 500", "stopSeq", "state",
          "PlayFX b once", "ms 500"},
         { "0 oneShot fx a v=1", "0 stop fx", "0 stop fx", "0 oneShot fx a v=1", "500 stop fx", "500 cb X", "500 state idle - list=0", "500 stop fx", "500 oneShot fx b v=1", "1000 stop fx", "1000 cb S" }},
        {"a callback that starts PlayFXWithCallback keeps its successor, so callbacks chain",
         {"PlayFXWithCallback b X:PlayFXWithCallback a Y:PlayFXWithCallback b Z", "ms 3000"},
         { "0 oneShot fx b v=1", "500 stop fx", "500 cb X", "500 stop fx", "500 oneShot fx a v=1", "1500 stop fx", "1500 cb Y", "1500 stop fx", "1500 oneShot fx b v=1", "2000 stop fx", "2000 cb Z" }},
        {"music: stored while off, played from the start when switched on, forgotten by StopBGMusic",
         {"SetMuisc 0", "PlayBGMusic m", "ms 100", "SwitchMusic", "ms 100", "SetMuisc 1", "StopBGMusic", "SwitchMusic",
          "SwitchMusic", "PlayBGMusic a"},
         { "100 play music m v=0.2 loop", "200 stop music", "200 stop music", "200 stop music", "200 play music a v=0.2 loop" }},
        {"playing no clip is silent: tracked as the effect, nothing reaches the source",
         {"PlayFX - once", "PlayShotFX - 1", "PlayFXv - 1", "ms 100", "state"},
         { "100 state tracked - list=0" }},
};

// GoogleTest accepts only letters, digits and underscores here, so other characters become
// underscores. The index keeps names unique when two cases share their first 40 characters. The
// cast is needed because isalnum is undefined for negative char values.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (char ch : std::string(info.param.name).substr(0, 40)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return std::to_string(info.index) + "_" + name;
}
INSTANTIATE_TEST_SUITE_P(SoundPlayer, PlayerTable, ::testing::ValuesIn(kCases), caseName);

TEST_F(Player, SetUpMakesThreeSourcesAndReadsTheSwitches) {
    struct Stored {
        std::optional<int> music, effects;
        bool musicOn, effectsOn;
    };
    // An empty optional means the key is not stored. The rows show the rule for both switches: a
    // missing key or 1 means on, while the other numbers tried, 0, 2 and 7, mean off.
    for (const Stored& s : std::vector<Stored>{{{}, {}, true, true}, {0, 1, false, true}, {2, 0, false, false}, {1, 7, true, false}}) {
        SoundPlayer::reset();
        // The file is removed before the store opens, so nothing is left from the row before.
        std::filesystem::remove(SoundPlayer::preferencesPath());
        PreferenceStore store(SoundPlayer::preferencesPath());
        if (s.music) {
            ASSERT_TRUE(store.setInt("cache_bg_music", *s.music));
        }
        if (s.effects) {
            ASSERT_TRUE(store.setInt("cache_front_music", *s.effects));
        }
        if (playerObject_) scene_.destroy(*playerObject_);
        scene_.step(0.0);
        start();
        EXPECT_EQ(SoundPlayer::musicOn, s.musicOn);
        EXPECT_EQ(SoundPlayer::soundfxOn, s.effectsOn);
        ASSERT_TRUE(SoundPlayer::bgMusicSource && SoundPlayer::soundfxSource && SoundPlayer::secondSoundFxSource);
        EXPECT_EQ(&SoundPlayer::bgMusicSource->object(), playerObject_);
        EXPECT_EQ(SoundPlayer::bgMusicSource->enabled(), s.musicOn);
        EXPECT_EQ(SoundPlayer::soundfxSource->enabled(), s.effectsOn);
        EXPECT_EQ(SoundPlayer::secondSoundFxSource->enabled(), s.effectsOn);
        EXPECT_FLOAT_EQ(SoundPlayer::bgMusicSource->volume(), 0.2f);
        EXPECT_TRUE(SoundPlayer::bgMusicSource->loop());
        EXPECT_FLOAT_EQ(SoundPlayer::soundfxSource->volume(), 1.0f);
        EXPECT_FALSE(SoundPlayer::soundfxSource->loop());
        EXPECT_FALSE(SoundPlayer::secondSoundFxSource->loop());
    }
}

TEST_F(Player, SetSoundOnStoresBothSwitchesOnceAndANewPlayerReadsThem) {
    start();
    SoundPlayer::PlayFX(clips_["c"], false);
    SoundPlayer::SetSoundOn(false);
    EXPECT_FALSE(SoundPlayer::bgMusicSource->enabled());
    EXPECT_FALSE(SoundPlayer::soundfxSource->enabled());
    EXPECT_FALSE(SoundPlayer::secondSoundFxSource->enabled());
    EXPECT_FALSE(SoundPlayer::isPlaySoundFX);
    // The default 9 differs from both switch values, so reading 0 proves that the key was written.
    EXPECT_EQ(PreferenceStore(SoundPlayer::preferencesPath()).getInt("cache_bg_music", 9), 0);
    EXPECT_EQ(PreferenceStore(SoundPlayer::preferencesPath()).getInt("cache_front_music", 9), 0);
    // The same value again touches nothing and writes nothing.
    std::filesystem::remove(SoundPlayer::preferencesPath());
    // With the file gone, a write would create it again, so its absence shows that the repeated
    // value was not stored.
    SoundPlayer::SetSoundOn(false);
    EXPECT_FALSE(std::filesystem::exists(SoundPlayer::preferencesPath()));
    // Leaves music on and effects off, so mixing up the two stored keys would fail the checks on
    // the new player.
    SoundPlayer::SetSoundOn(true);
    SoundPlayer::SetFX(false);

    // A restart of the module: the class-level state goes, the stored switches stay.
    scene_.destroy(*playerObject_);
    scene_.step(0.0);
    // Without the reset, old class-level values could satisfy the checks below even if the file
    // were not read.
    SoundPlayer::reset();
    start();
    EXPECT_TRUE(SoundPlayer::musicOn);
    EXPECT_FALSE(SoundPlayer::soundfxOn);
}

// The switches work with the player gone (the host's enableSound after its object went).
TEST_F(Player, SwitchesWorkWithoutSources) {
    start();
    scene_.destroy(*playerObject_);
    EXPECT_FALSE(SoundPlayer::bgMusicSource);
    SoundPlayer::SetSoundOn(false);
    EXPECT_FALSE(SoundPlayer::musicOn);
    EXPECT_FALSE(SoundPlayer::soundfxOn);
    EXPECT_EQ(PreferenceStore(SoundPlayer::preferencesPath()).getInt("cache_bg_music", 9), 0);
    // Music was off, so this switches it on and the store ends at 1. Effects stay off, so PlayFX
    // is ignored, while PlayBGMusic runs with music on and no source to play it.
    SoundPlayer::SwitchMusic();
    SoundPlayer::PlayFX(clips_["a"], true);
    SoundPlayer::PlayBGMusic(clips_["m"]);
    SoundPlayer::StopFX();
    scene_.step(0.01);
    EXPECT_EQ(PreferenceStore(SoundPlayer::preferencesPath()).getInt("cache_bg_music", 9), 1);
    // A new player reuses nothing of the old and reads what was stored.
    start();
    EXPECT_TRUE(SoundPlayer::musicOn);
    EXPECT_FALSE(SoundPlayer::soundfxOn);
    EXPECT_TRUE(SoundPlayer::bgMusicSource);
}

TEST_F(Player, TheSequenceListIsThePlayersOwn) {
    start();
    std::vector<std::string> names = {"a", "b"};
    // The first name is taken from the list at once, which leaves only b. Later changes to the
    // caller's vector must not show up in it.
    SoundPlayer::playSequenceSound(names, nullptr, false);
    names.push_back("c");
    names.clear();
    EXPECT_EQ(SoundPlayer::soundFileList, std::vector<std::string>{"b"});
}

TEST_F(Player, ATrackedClipOutlivesEveryOtherHolder) {
    start();
    // A weak pointer watches the clip without keeping it alive; once clips_ is cleared, only the
    // playing side can still hold it.
    std::weak_ptr<SoundClip> watched = clips_["a"];
    SoundPlayer::PlayFX(clips_["a"], false);
    clips_.clear();
    EXPECT_FALSE(watched.expired());
    EXPECT_TRUE(SoundPlayer::soundfxSource->isPlaying());
    frames(1000);
    EXPECT_TRUE(watched.expired());  // let go once the effect ended
}

}  // namespace
}  // namespace velmo

namespace velmo {
namespace {

// In the module's scene: the player is set up with the scene, the host's enableSound and
// stopSound reach it through the bridge, and the backend is updated every frame.
TEST(SoundPlayerInTheModule, HostCommandsReachThePlayer) {
    // Outlives both modules, so the second can read the switches that the first one stored.
    test::TempDir data;
    SoundPlayer::reset();
    ManualClock clock;
    auto recorder = std::make_shared<RecordingBackend>(clock);
    ScopedAudioBackend installed(recorder);
    ModuleOptions options;
    options.dataDir = data.path().string();
    {
        Module module(options, clock);
        ASSERT_TRUE(SoundPlayer::soundfxSource);
        EXPECT_EQ(SoundPlayer::soundfxSource->object().name(), "SoundPlayer");
        std::shared_ptr<SoundClip> clip = decodeSoundClip("Cat.wav", test::toneWav(440, 2.0, 8000)).value();
        int called = 0;
        SoundPlayer::PlayFXWithCallback(clip, [&] { ++called; });
        module.frame(0.01);
        // stopSound acts like StopFX: the effect's callback has already run when run() returns,
        // without another frame.
        module.run({"JavaAPI", "stopSound", std::nullopt});
        EXPECT_EQ(called, 1);

        SoundPlayer::PlayFX(clip, false);
        clock.advance(std::chrono::milliseconds(100));
        module.frame(0.1);
        EXPECT_TRUE(SoundPlayer::soundfxSource->isPlaying());
        clip->releaseAudioData();  // stops at the next frame's backend update
        module.frame(0.01);
        EXPECT_FALSE(SoundPlayer::soundfxSource->isPlaying());
        // The frame after the release did not move the clock, so the event is stamped 100. No name
        // was given to this source, so the line shows its id.
        EXPECT_EQ(recorder->describe().back(), "100 released " + std::to_string(SoundPlayer::soundfxSource->sourceId()));

        module.run({"JavaAPI", "enableSound", std::string("0")});
        EXPECT_FALSE(SoundPlayer::musicOn);
        EXPECT_FALSE(SoundPlayer::soundfxOn);
    }
    // The next module (a restart of the host's) reads what was stored.
    SoundPlayer::reset();
    Module again(options, clock);
    EXPECT_FALSE(SoundPlayer::musicOn);
    EXPECT_FALSE(SoundPlayer::soundfxOn);
    EXPECT_FALSE(SoundPlayer::bgMusicSource->enabled());
}

}  // namespace
}  // namespace velmo

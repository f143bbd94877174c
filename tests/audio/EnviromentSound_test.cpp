/*
 * Tests EnviromentSound by what reaches a recording backend, and when. The fixture sets up a
 * SoundPlayer first; an environment added later starts its loop, if it has one, and its chain of
 * delayed clips, while seconds() moves clock and scene together and heard() turns backend events
 * into comparable lines. The expected schedule comes from a second generator with the same seed,
 * so the order of the random draws is part of what is tested. The last test needs no scene and
 * loads the component from package templates.
 */
#include "audio/EnviromentSound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>

#include "audio/SoundPlayer.h"
#include "platform/assets/asset_package.h"
#include "platform/assets/component_registry.h"
#include "platform/audio/audio_test_support.h"
#include "platform/audio/recording_backend.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "platform/scene.h"
#include "support/test_support.h"

namespace velmo {
namespace {

// Frames of 1/64 s: whole seconds of game time fall exactly on frame boundaries.
constexpr double kFrame = 1.0 / 64;

// One play or one-shot as the tests compare it, stamped in whole milliseconds of the manual clock.
// The defaulted equality lets whole vectors be compared at once.
struct Heard {
    int64_t atMillis;
    std::string what;  // "fx2 a v=0.3", "music loop v=0.2 loop"
    bool operator==(const Heard&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Heard& h) { return out << h.atMillis << " " << h.what; }

// A sound player and an environment object in a scene of their own on a recording backend.
class Ambient : public ::testing::Test {
protected:
    // The data path is redirected before a player exists, because the player reads its stored
    // switches when it is set up. The reset clears class-level state that an earlier test in the
    // same process may have left.
    void SetUp() override {
        AppPaths paths = appPaths();
        paths.persistentDataPath = data_.path().string();
        setAppPaths(paths);
        SoundPlayer::reset();
        for (auto [name, seconds] : {std::pair{"a", 1.0}, {"b", 2.5}, {"c", 0.5}, {"loop", 4.0}, {"old", 3.0}}) {
            clips_[name] = decodeSoundClip(name, test::toneWav(440, seconds, 8000)).value();
        }
        scene_.addRenderPass([this] { recorder_->update(clock_.monotonicNanos()); });
        scene_.createObject("SoundPlayer").addComponent<SoundPlayer>();
    }
    void TearDown() override { SoundPlayer::reset(); }

    // The environment starts only in the next step, so filling its fields after addComponent is
    // still in time. A null loop leaves bgClip unset, and a clip name missing from clips_ throws
    // from at().
    EnviromentSound& environment(std::vector<std::string> clips, const char* loop) {
        environment_ = &scene_.createObject("Enviroment_Farm");
        auto& sound = environment_->addComponent<EnviromentSound>();
        for (const std::string& clip : clips) sound.audioClipList.push_back(clips_.at(clip));
        if (loop) sound.bgClip = clips_.at(loop);
        return sound;
    }
    // Rounds to whole frames: 2.9 s is 185.6 frames and becomes 186. The clock moves by one frame
    // (15,625,000 ns = 1/64 s) before the scene steps, so a sound started in a step carries the
    // new time.
    void seconds(double s) {
        for (int64_t i = std::llround(s / kFrame); i > 0; --i) {
            clock_.advance(std::chrono::nanoseconds(15'625'000));
            scene_.step(kFrame);
        }
    }
    // Plays and one-shots on the three channels, with their clock times.
    std::vector<Heard> heard() const {
        std::vector<Heard> out;
        // Sources reach the backend on first use: their ids are known only now.
        const std::pair<const Ref<AudioSource>*, const char*> channels[] = {
            {&SoundPlayer::bgMusicSource, "music"}, {&SoundPlayer::soundfxSource, "fx"}, {&SoundPlayer::secondSoundFxSource, "fx2"}};
        for (auto [ref, name] : channels) {
            if (*ref && (*ref)->sourceId() != 0) recorder_->nameSource((*ref)->sourceId(), name);
        }
        for (const auto& e : recorder_->events()) {
            if (e.op != RecordingBackend::Op::play && e.op != RecordingBackend::Op::oneShot) continue;
            char volume[32];
            // %g keeps six digits, so the float 0.2 prints as 0.2 although widening it to double
            // adds stray digits.
            std::snprintf(volume, sizeof volume, " v=%g", static_cast<double>(e.volume));
            out.push_back({e.atMillis, e.sourceName + " " + e.clip + volume + (e.op == RecordingBackend::Op::play && e.loop ? " loop" : "")});
        }
        return out;
    }

    test::TempDir data_;
    ManualClock clock_;
    // Members are destroyed in reverse order, so the scene and its sources go before the installed
    // backend and the recorder.
    std::shared_ptr<RecordingBackend> recorder_ = std::make_shared<RecordingBackend>(clock_);
    ScopedAudioBackend installed_{recorder_};
    Scene scene_{SceneRole::live, clock_};
    SceneObject* environment_ = nullptr;
    std::map<std::string, std::shared_ptr<SoundClip>> clips_;
};

// The schedule of three clips for a seed: the first after 3, 4 or 5 s, then one every 6 to
// 17 whole seconds, each clip chosen independently, drawn in the documented order from a
// generator seeded the same way.
class AmbientSchedule : public Ambient, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(AmbientSchedule, ClipTimesAndChoicesFollowTheDrawsStartToStart) {
    scene_.random() = Random(GetParam());
    environment({"a", "b", "c"}, "loop");
    seconds(200);

    // The environment starts in the first frame: game time 1/64 s, clock 15 ms.
    const int64_t startMillis = 15;
    std::vector<Heard> expected{{startMillis, "music loop v=0.2 loop"}};
    Random replica(GetParam());
    // The upper bound is exclusive: range(3, 6) gives 3, 4 or 5. Each later round draws the clip
    // first and the gap second; with the two swapped, the replica would no longer match the
    // environment.
    int64_t at = replica.range(3, 6);
    std::vector<int64_t> gaps;
    // The environment starts 1/64 s in, so a clip due at 199 s is heard at 199.016 s, while one
    // due at 200 s would come a frame after the end.
    while (at <= 200 - 1) {
        const char* names[] = {"a", "b", "c"};
        expected.push_back({startMillis + at * 1000, std::string("fx2 ") + names[replica.range(0, 3)] + " v=0.3"});
        const int gap = replica.range(6, 18);
        gaps.push_back(gap);
        at += gap;
    }
    EXPECT_EQ(heard(), expected);
    for (int gap : gaps) EXPECT_TRUE(gap >= 6 && gap <= 17);
    EXPECT_TRUE(environment_->getComponent<EnviromentSound>()->isInvoking("playRandomClip")) << "one call always pending";
}

INSTANTIATE_TEST_SUITE_P(Seeds, AmbientSchedule, ::testing::Values(1u, 7u, 42u, 2024u));

TEST_F(Ambient, FirstClipComesAfterThreeToFiveSecondsWhateverTheSeed) {
    for (uint64_t seed = 0; seed < 12; ++seed) {
        scene_.random() = Random(seed);
        const size_t before = heard().size();
        // It starts in the next frame; the clock and game time run together from zero.
        const double started = scene_.time().time + kFrame;
        environment({"a"}, nullptr);
        seconds(2.9);
        EXPECT_EQ(heard().size(), before) << "seed " << seed;
        // Both waits together are 327 frames, about 5.09 s after the start: enough for a first
        // clip at 5 s, too early for a second, which is at least 6 s behind the first.
        seconds(2.2);
        ASSERT_EQ(heard().size(), before + 1) << "seed " << seed;
        const double after = static_cast<double>(heard().back().atMillis) / 1000 - started;
        // Recorded times are cut to whole milliseconds, so a clip after exactly 3 s can measure
        // slightly less; the bounds leave room for that.
        EXPECT_TRUE(after > 2.998 && after < 5.001) << "seed " << seed << ": " << after;
        // Without this the old chain would go on playing into the next seed's count.
        scene_.destroy(*environment_);
    }
}

TEST_F(Ambient, OnlyTheLoopWithoutClips) {
    EnviromentSound& sound = environment({}, "loop");
    seconds(60);
    EXPECT_EQ(heard(), (std::vector<Heard>{{15, "music loop v=0.2 loop"}}));
    EXPECT_FALSE(sound.isInvoking("playRandomClip"));
}

TEST_F(Ambient, ClipsWithoutALoopLeaveTheEarlierLoopPlaying) {
    SoundPlayer::PlayBGMusic(clips_.at("old"));
    environment({"a", "b"}, nullptr);
    seconds(30);
    const std::vector<Heard> all = heard();
    // The old loop plus two clips: the first comes within 5 s and the second at most 17 s later,
    // so by 22 s.
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0].what, "music old v=0.2 loop");
    for (size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i].what.substr(0, 4), "fx2 ") << all[i];
    EXPECT_TRUE(recorder_->isPlaying(SoundPlayer::bgMusicSource->sourceId()));
}

TEST_F(Ambient, WithEffectsOffTheChainRunsSilentlyAndTheNextClipIsHeardOnceTheyAreOn) {
    SoundPlayer::SetFX(false);
    EnviromentSound& sound = environment({"a", "b", "c"}, nullptr);
    seconds(60);
    EXPECT_TRUE(heard().empty());
    EXPECT_TRUE(sound.isInvoking("playRandomClip"));
    SoundPlayer::SetFX(true);
    seconds(17);
    EXPECT_FALSE(heard().empty()) << "the next scheduled clip, within one longest pause";
}

TEST_F(Ambient, DestroyingTheEnvironmentCancelsTheChainButNotTheLoop) {
    EnviromentSound& sound = environment({"a"}, "loop");
    // One second is before the earliest first clip at 3 s, so the pending call is cancelled before
    // anything of the chain was heard.
    seconds(1);
    scene_.destroy(*environment_);
    seconds(60);
    EXPECT_EQ(heard(), (std::vector<Heard>{{15, "music loop v=0.2 loop"}}));
    EXPECT_TRUE(recorder_->isPlaying(SoundPlayer::bgMusicSource->sourceId()));
    (void)sound;
}

TEST_F(Ambient, AmbientClipsMoveTheSharedStartTime) {
    environment({"a"}, nullptr);
    seconds(5.5);
    ASSERT_EQ(heard().size(), 1u);
    EXPECT_EQ(SoundPlayer::startTime, heard()[0].atMillis);
}

// The list keeps both positions of a repeated entry. The second template names an entry that was
// not added to the package, so loading fails with a message that contains its path.
TEST(EnviromentSoundTemplate, ClipsAreEntriesOfThePackageDecodedOnceAndAMissingOneFailsTheTemplate) {
    ComponentRegistry registry;
    ASSERT_TRUE(registerEnviromentSound(registry));
    PackageWriter writer;
    ASSERT_TRUE(writer.add("Sounds/cow.wav", test::toneWav(200, 0.5, 8000)));
    ASSERT_TRUE(writer.add("Sounds/loop.wav", test::toneWav(100, 1.0, 8000)));
    ASSERT_TRUE(writer.add("Farm.objt", std::string_view(
        R"({"components": [{"type": "EnviromentSound", "audioClipList": ["Sounds/cow.wav", "Sounds/cow.wav"], "bgClip": "Sounds/loop.wav"}]})")));
    ASSERT_TRUE(writer.add("Broken.objt", std::string_view(
        R"({"components": [{"type": "EnviromentSound", "audioClipList": ["Sounds/horse.wav"]}]})")));
    auto package = AssetPackage::openMemory(writer.finish().value(), "env.asset").value();
    package->setComponentRegistry(&registry);
    auto farm = package->loadObjectTemplate("Farm.objt");
    ASSERT_TRUE(farm) << farm.message();
    const auto* sound = farm.value()->getComponent<EnviromentSound>();
    ASSERT_EQ(sound->audioClipList.size(), 2u);
    EXPECT_NEAR(sound->audioClipList[0]->length(), 0.5, 1e-3);
    ASSERT_TRUE(sound->bgClip);
    EXPECT_NEAR(sound->bgClip->length(), 1.0, 1e-3);
    auto broken = package->loadObjectTemplate("Broken.objt");
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.message().find("Sounds/horse.wav"), std::string::npos) << broken.message();
}

}  // namespace
}  // namespace velmo

// Real OpenAL Soft output through its loopback device, read back sample by sample: what a
// source plays is in the mix at the frame the module clock says, at its length and level.
#include <gtest/gtest.h>

#include "audio_test_support.h"
#include "platform/assets/asset_package.h"
#include "platform/audio/audio_source.h"
#include "platform/audio/openal_backend.h"
#include "platform/audio/sound_clip.h"
#include "platform/scene.h"
#include "support/test_support.h"

namespace velmo {
namespace {

constexpr int kRate = 48000;
constexpr int64_t kFrameSamples = 800;  // 1/60 s at 48 kHz

std::shared_ptr<SoundClip> clipOf(const std::string& name, const std::vector<uint8_t>& bytes,
                                  SoundDecodeOptions options = {}) {
    Result<std::shared_ptr<SoundClip>> clip = decodeSoundClip(name, bytes, options);
    EXPECT_TRUE(clip) << (clip ? "" : clip.message());
    return clip ? std::move(clip).value() : nullptr;
}

std::vector<uint8_t> fixture(const std::string& name) {
    return test::bytesOf(test::slurp((test::dataDir() / "sounds" / name).string()));
}

class Loopback : public ::testing::Test {
protected:
    void SetUp() override {
        Result<std::shared_ptr<OpenAlBackend>> opened =
            OpenAlBackend::openLoopback(clock_, [this](std::span<const int16_t> s) { out_.insert(out_.end(), s.begin(), s.end()); });
        ASSERT_TRUE(opened) << opened.message();
        backend_ = std::move(opened).value();
        installed_ = std::make_unique<ScopedAudioBackend>(backend_);
        scene_.addRenderPass([this] { audioBackend()->update(scene_.clock().monotonicNanos()); });
    }
    void TearDown() override {
        scene_.destroy(*sourceObject_);
        frames(1);
        installed_.reset();
    }

    AudioSource& source() { return sourceObject_->addComponent<AudioSource>(); }
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            clock_.advanceSeconds(1.0 / 60.0);
            scene_.step(1.0 / 60.0);
        }
    }
    size_t outFrames() const { return out_.size() / 2; }
    double tone(double hz, int64_t from, int64_t count, int channel = 0) const {
        return test::goertzel(out_, 2, channel, static_cast<size_t>(from), static_cast<size_t>(count), hz, kRate);
    }

    ManualClock clock_;
    Scene scene_{SceneRole::live, clock_};
    SceneObject* sourceObject_ = &scene_.createObject("speaker");
    std::vector<int16_t> out_;
    std::shared_ptr<OpenAlBackend> backend_;
    std::unique_ptr<ScopedAudioBackend> installed_;
};

// A 0.5 s tone started after 30 frames sounds from output frame 24000 for 24000 frames, on
// both channels at its own level, and nothing else is in the mix.
TEST_F(Loopback, ToneStartsOnTheClockFrameWithItsLengthAndLevel) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        double level;        // of the tone, 0..1 of full scale
        int64_t startSlack;  // frames: resampling and the codec's onset
        SoundDecodeOptions options;
    };
    const std::vector<Case> cases = {
        {"tone.wav", test::toneWav(440, 0.5, kRate, 0.5), 0.5, 1, {}},
        {"tone440_mono.mp3", fixture("tone440_mono.mp3"), 0.5, 8, {}},
        {"tone440_mono.ogg", fixture("tone440_mono.ogg"), 0.5, 8, {}},
        {"streamed.wav", test::toneWav(440, 0.5, kRate, 0.5), 0.5, 1, SoundDecodeOptions{0.1}},
        {"streamed.mp3", fixture("tone440_mono.mp3"), 0.5, 8, SoundDecodeOptions{0.1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out_.clear();
        const int64_t base = backend_->renderedFrames();
        AudioSource& speaker = source();
        std::shared_ptr<SoundClip> clip = clipOf(c.name, c.bytes, c.options);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->streaming(), c.options.streamAboveSeconds < 0.5);
        speaker.setClip(clip);
        frames(30);
        speaker.play();
        EXPECT_TRUE(speaker.isPlaying());
        frames(15);
        EXPECT_NEAR(speaker.time(), 0.25, 0.02);
        frames(35);
        EXPECT_FALSE(speaker.isPlaying());
        ASSERT_EQ(backend_->renderedFrames() - base, 80 * kFrameSamples);
        ASSERT_EQ(outFrames(), static_cast<size_t>(80 * kFrameSamples));

        const int64_t start = 30 * kFrameSamples;
        for (int channel = 0; channel < 2; ++channel) {
            const int64_t first = test::firstSound(out_, 2, channel, 0.02);
            const int64_t last = test::lastSound(out_, 2, channel, 0.02);
            EXPECT_GE(first, start);
            EXPECT_LE(first, start + c.startSlack);
            EXPECT_NEAR(static_cast<double>(last - start), 24000.0, 12.0);
            EXPECT_NEAR(tone(440, start + 2000, 20000, channel), c.level, 0.03);
            EXPECT_LT(tone(1000, start + 2000, 20000, channel), 0.005);
        }
        EXPECT_EQ(test::peak(out_, 2, 0, 0, static_cast<size_t>(start)), 0.0);
        scene_.destroy(speaker);
    }
}

TEST_F(Loopback, MutedOrDisabledSourcesAreSilent) {
    std::shared_ptr<SoundClip> clip = clipOf("t.wav", test::toneWav(440, 0.5));
    AudioSource& quiet = source();
    quiet.setVolume(0.0f);
    quiet.setClip(clip);
    quiet.play();
    AudioSource& off = source();
    off.setEnabled(false);
    off.setClip(clip);
    off.play();
    off.playOneShot(clip, 1.0f);
    EXPECT_FALSE(off.isPlaying());
    frames(20);
    EXPECT_EQ(test::peak(out_, 2, 0, 0, outFrames()), 0.0);
    EXPECT_EQ(test::peak(out_, 2, 1, 0, outFrames()), 0.0);

    // Disabling one that plays cuts it, and enabling does not bring it back.
    AudioSource& loud = source();
    loud.setClip(clip);
    loud.play();
    frames(5);
    loud.setEnabled(false);
    const size_t cut = outFrames();
    loud.setEnabled(true);
    frames(10);
    EXPECT_GT(test::peak(out_, 2, 0, 0, cut), 0.4);
    EXPECT_EQ(test::peak(out_, 2, 0, cut, outFrames() - cut), 0.0);
}

// Two sources mix: both tones at their own levels (volume × one-shot factor).
TEST_F(Loopback, TwoSourcesMix) {
    AudioSource& a = source();
    AudioSource& b = source();
    a.setVolume(0.5f);
    a.setClip(clipOf("a.wav", test::toneWav(440, 1.0, kRate, 0.6)));
    a.play();
    b.playOneShot(clipOf("b.wav", test::toneWav(1000, 1.0, kRate, 0.8)), 0.25f);
    frames(60);
    EXPECT_NEAR(tone(440, 4800, 38400), 0.3, 0.01);
    EXPECT_NEAR(tone(1000, 4800, 38400), 0.2, 0.01);
    EXPECT_NEAR(tone(440, 4800, 38400, 1), 0.3, 0.01);
}

// Looping repeats the clip seamlessly (whole and streamed); stop ends every voice.
TEST_F(Loopback, LoopsRepeatUntilStopped) {
    for (double streamAbove : {10.0, 0.1}) {
        SCOPED_TRACE(streamAbove);
        out_.clear();
        AudioSource& s = source();
        s.setLoop(true);
        // 0.25 s of a 440 Hz sine holds exactly 110 periods, so repeats join without a seam.
        s.setClip(clipOf("loop.wav", test::toneWav(440, 0.25, kRate, 0.5), SoundDecodeOptions{streamAbove}));
        s.play();
        frames(60);
        EXPECT_TRUE(s.isPlaying());
        for (int64_t at : {2000, 14000, 26000, 38000}) EXPECT_NEAR(tone(440, at, 9600), 0.5, 0.02) << at;
        s.stop();
        const size_t stopped = outFrames();
        frames(5);
        EXPECT_FALSE(s.isPlaying());
        EXPECT_EQ(test::peak(out_, 2, 0, stopped, outFrames() - stopped), 0.0);
        scene_.destroy(s);
    }
}

// A clip stays playable however its package goes; releasing its audio data stops it cleanly.
TEST_F(Loopback, UnloadingThePackageKeepsAPlayingClipReleasingStopsIt) {
    PackageWriter writer;
    ASSERT_TRUE(writer.add("Cat.wav", test::toneWav(440, 1.0)));
    Result<std::vector<uint8_t>> bytes = writer.finish();
    ASSERT_TRUE(bytes);
    Result<std::shared_ptr<AssetPackage>> package = AssetPackage::openMemory(std::move(bytes).value(), "cat.asset");
    ASSERT_TRUE(package);
    std::shared_ptr<SoundClip> clip = soundClip(**package, "Cat.wav");
    ASSERT_NE(clip, nullptr);
    AudioSource& s = source();
    s.playOneShot(clip, 1.0f);
    frames(6);
    (*package)->unload();
    package = Result<std::shared_ptr<AssetPackage>>(fail("gone"));
    frames(12);
    EXPECT_NEAR(tone(440, 6000, 8000), 0.5, 0.02);  // after the unload

    clip->releaseAudioData();
    const size_t released = outFrames();
    frames(3);
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(test::peak(out_, 2, 0, released, outFrames() - released), 0.0);
    s.setClip(clip);
    s.play();  // a released clip plays nothing
    s.playOneShot(nullptr, 1.0f);
    frames(3);
    EXPECT_EQ(test::peak(out_, 2, 0, released, outFrames() - released), 0.0);
}

TEST(OpenAlDevice, AMissingDeviceFailsIntoAnError) {
    Result<std::shared_ptr<OpenAlBackend>> device = OpenAlBackend::openDevice("no such audio device");
    ASSERT_FALSE(device);
    EXPECT_NE(device.message().find("no audio output device"), std::string::npos);
}

// With the silent backend (no device) a source does nothing and says nothing plays.
TEST(SilentBackend, EveryOperationDoesNothing) {
    ScopedAudioBackend silent(silentBackend());
    Scene scene;
    AudioSource& s = scene.createObject("a").addComponent<AudioSource>();
    s.setClip(clipOf("t.wav", test::toneWav(440, 0.5)));
    s.setLoop(true);
    s.play();
    s.playOneShot(s.clip(), 0.5f);
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(s.time(), 0.0);
    s.stop();
    scene.step(0.1);
}

}  // namespace
}  // namespace velmo

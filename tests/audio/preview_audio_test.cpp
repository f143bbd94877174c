// velmo-preview's sound, end to end in separate processes: --audio-out writes what the
// module played in step with module time, the sound switches survive a restart, and with
// no audio device a run says so once and carries on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/assets/asset_package.h"
#include "platform/audio/audio_test_support.h"
#include "support/process.h"
#include "support/test_support.h"

namespace velmo {
namespace {

constexpr int kRate = 48000;
constexpr size_t kFrame = 800;  // sample frames per 1/60 s frame

class PreviewAudio : public ::testing::Test {
protected:
    void SetUp() override {
        // Built-in resources of our own: a 440 Hz tone for effects, a 1 kHz one for music.
        PackageWriter writer;
        writer.setName("velmo-resources");
        ASSERT_TRUE(writer.add("Sounds/tone.wav", test::toneWav(440, 0.5, kRate, 0.5)));
        ASSERT_TRUE(writer.add("Sounds/hum.wav", test::toneWav(1000, 1.0, kRate, 0.5)));
        Result<std::vector<uint8_t>> bytes = writer.finish();
        ASSERT_TRUE(bytes);
        std::ofstream(resources_).write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }

    // Runs the preview on `script`; returns its exit status. Standard error goes to err_.
    int run(const std::string& script, const std::string& audioOut, const std::string& env = "") {
        test::put(scriptPath_, script);
        std::string command = "VELMO_RESOURCES='" + resources_ + "' " + env + " '" VELMO_PREVIEW "' --data '" + data_ +
                              "' --script '" + scriptPath_ + "'";
        if (!audioOut.empty()) command += " --audio-out '" + audioOut + "'";
        command += " >/dev/null 2>'" + err_ + "'";
        return test::runCommand(command);
    }
    test::WavFile wav(const std::string& path) {
        test::WavFile file;
        EXPECT_TRUE(test::readWav(test::bytesOf(test::slurp(path)), file)) << path;
        return file;
    }

    test::TempDir dir_;
    std::string resources_ = dir_.file("resources.asset");
    std::string data_ = dir_.file("data");
    std::string scriptPath_ = dir_.file("script.txt");
    std::string err_ = dir_.file("stderr.txt");
    std::string out_ = dir_.file("out.wav");
};

TEST_F(PreviewAudio, AudioOutHoldsWhatPlayedSampleExactWithModuleTime) {
    ASSERT_EQ(run("@frames 30\n"
                  "SoundPlayer.PlayBGMusic Sounds/hum\n"
                  "SoundPlayer.playResourceSound Sounds/tone\n"
                  "@seconds 1\n"
                  "SoundPlayer.StopBGMusic\n"
                  "@frames 20\n",
                  out_),
              0)
        << test::slurp(err_);
    const test::WavFile w = wav(out_);
    EXPECT_EQ(w.rate, kRate);
    EXPECT_EQ(w.channels, 2);
    ASSERT_EQ(w.frames(), (30 + 60 + 20 + 1) * kFrame);  // the run's module time, the closing frame included
    const size_t start = 30 * kFrame;
    EXPECT_EQ(test::peak(w.samples, 2, 0, 0, start), 0.0);
    const int64_t first = test::firstSound(w.samples, 2, 0, 0.02);
    EXPECT_GE(first, static_cast<int64_t>(start));
    EXPECT_LE(first, static_cast<int64_t>(start) + 2);
    for (int channel = 0; channel < 2; ++channel) {
        // The effect at full level for its 0.5 s, the music at 0.2 under it for 1 s.
        EXPECT_NEAR(test::goertzel(w.samples, 2, channel, start + 2400, 19200, 440, kRate), 0.5, 0.02);
        EXPECT_NEAR(test::goertzel(w.samples, 2, channel, start + 2400, 19200, 1000, kRate), 0.1, 0.01);
        EXPECT_LT(test::goertzel(w.samples, 2, channel, start + 26400, 19200, 440, kRate), 0.005);
        EXPECT_NEAR(test::goertzel(w.samples, 2, channel, start + 26400, 19200, 1000, kRate), 0.1, 0.01);
    }
    EXPECT_EQ(test::peak(w.samples, 2, 0, start + 60 * kFrame + 48, 19 * kFrame), 0.0);  // music stopped
}

// The example of docs/content-authoring.md: the built-in click half a second in, 1.5 s of sound in all.
TEST_F(PreviewAudio, TheSampleScriptWritesItsClickOnTime) {
    const std::string command = "'" VELMO_PREVIEW "' --data '" + data_ + "' --script '" VELMO_SOURCE_DIR
                                "/samples/preview/sound.txt' --audio-out '" + out_ + "' >/dev/null 2>'" + err_ + "'";
    ASSERT_EQ(test::runCommand(command), 0) << test::slurp(err_);
    const test::WavFile w = wav(out_);
    ASSERT_EQ(w.frames(), 90 * kFrame);
    EXPECT_EQ(test::peak(w.samples, 2, 0, 0, 30 * kFrame), 0.0);
    const int64_t first = test::firstSound(w.samples, 2, 0, 0.01);
    EXPECT_GE(first, 30 * static_cast<int64_t>(kFrame));
    EXPECT_LT(first, 30 * static_cast<int64_t>(kFrame) + 480);  // the click's own onset
}

// The host's enableSound is stored: a later run of the module starts with it.
TEST_F(PreviewAudio, TheSwitchesSurviveARestart) {
    const std::string play = "SoundPlayer.playResourceSound Sounds/tone\n@frames 20\n";
    ASSERT_EQ(run("enableSound 0\n@frames 1\n", ""), 0);
    ASSERT_EQ(run(play, out_), 0) << test::slurp(err_);
    EXPECT_EQ(test::peak(wav(out_).samples, 2, 0, 0, 21 * kFrame), 0.0);
    ASSERT_EQ(run("enableSound 1\n@frames 1\n", ""), 0);
    ASSERT_EQ(run(play, out_), 0) << test::slurp(err_);
    EXPECT_NEAR(test::goertzel(wav(out_).samples, 2, 0, 2400, 9600, 440, kRate), 0.5, 0.02);
}

TEST_F(PreviewAudio, WithoutADeviceARunLogsOnceAndGoesOn) {
    ASSERT_EQ(run("SoundPlayer.PlayBGMusic Sounds/hum\nSoundPlayer.playResourceSound Sounds/tone\n@frames 60\n"
                  "enableSound 0\nenableSound 1\nstopSound\n@frames 2\n",
                  "", "ALSOFT_DRIVERS=no-such-driver"),
              0);
    const std::string err = test::slurp(err_);
    size_t lines = 0, audioLines = 0;
    for (size_t at = 0; (at = err.find('\n', at)) != std::string::npos; ++at) ++lines;
    for (size_t at = 0; (at = err.find("audio device unavailable:", at)) != std::string::npos; ++at) ++audioLines;
    EXPECT_EQ(audioLines, 1u) << err;
    EXPECT_EQ(err.find("AL lib"), std::string::npos) << err;
    EXPECT_EQ(err.find("sound clip"), std::string::npos) << err;
}

}  // namespace
}  // namespace velmo

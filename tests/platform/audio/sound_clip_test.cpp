/*
 * Decodes WAV, MP3 and Ogg bytes into sound clips, both straight from memory and through an asset
 * package. Good input is held against exact frame counts and measured tones, and a streamed clip
 * is read back and compared with the same file decoded whole. Further tests release the audio data
 * or unload the package and check what a clip can still do. Damaged input has to come back from
 * decoding as an error that tells the cause, while the package lookup turns it into a null clip
 * and a log line.
 */
#include "platform/audio/sound_clip.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <random>

#include "audio_test_support.h"
#include "platform/assets/asset_package.h"
#include "platform/log.h"
#include "support/test_support.h"

namespace velmo {
namespace {

std::vector<uint8_t> fixture(const std::string& name) {
    return test::bytesOf(test::slurp((test::dataDir() / "sounds" / name).string()));
}

// A row of the decoding table. The rate is the file's own, so frames / rate gives its length in
// seconds.
struct GoodClip {
    const char* label;
    std::vector<uint8_t> bytes;
    int rate;
    int64_t frames;  // exact: encoder delay and padding removed
};

// Every format decodes to its exact length and carries its tone.
TEST(SoundClip, DecodesEachFormatToItsExactLengthAndTone) {
    // The rows share one length though their rates differ: 24000 / 48000 and 22050 / 44100 are
    // both 0.5 s.
    const std::vector<GoodClip> clips = {
        {"tone.wav", test::toneWav(440, 0.5, 48000), 48000, 24000},
        {"tone440_mono.mp3", fixture("tone440_mono.mp3"), 44100, 22050},
        {"tone440_mono.ogg", fixture("tone440_mono.ogg"), 44100, 22050},
    };
    for (const GoodClip& c : clips) {
        SCOPED_TRACE(c.label);
        Result<std::shared_ptr<SoundClip>> clip = decodeSoundClip(c.label, c.bytes);
        ASSERT_TRUE(clip) << clip.message();
        const SoundClip& s = **clip;
        EXPECT_EQ(s.name(), c.label);
        EXPECT_EQ(s.sampleRate(), c.rate);
        EXPECT_EQ(s.channels(), 1);
        EXPECT_EQ(s.frames(), c.frames);
        EXPECT_DOUBLE_EQ(s.length(), 0.5);
        EXPECT_FALSE(s.streaming());
        ASSERT_NE(s.samples(), nullptr);
        ASSERT_EQ(s.samples()->size(), static_cast<size_t>(c.frames));
        // The middle of the clip: a 440 Hz sine at half scale, nothing at 1 kHz.
        const size_t from = static_cast<size_t>(c.frames / 4), count = static_cast<size_t>(c.frames / 2);
        // For the 22050-frame clips the window starts at 5512 and spans 11025 frames, well away
        // from the codec's onset and end.
        EXPECT_NEAR(test::goertzel(*s.samples(), 1, 0, from, count, 440, c.rate), 0.5, 0.03);
        EXPECT_LT(test::goertzel(*s.samples(), 1, 0, from, count, 1000, c.rate), 0.01);
        // Gapless: the tone starts at the first sample and lasts to the end (no encoder
        // delay of silence before it, no padding after it).
        EXPECT_GT(test::peak(*s.samples(), 1, 0, 0, 200), 0.3);
        // A 440 Hz period takes about 100 samples at 44100 Hz and 109 at 48000 Hz, so 200 samples
        // are sure to include a crest.
        EXPECT_GT(test::peak(*s.samples(), 1, 0, static_cast<size_t>(c.frames) - 200, 200), 0.3);
    }
}

TEST(SoundClip, LongClipsStreamTheSameSamples) {
    const std::vector<uint8_t> mp3 = fixture("tone440_mono.mp3");
    Result<std::shared_ptr<SoundClip>> whole = decodeSoundClip("a.mp3", mp3);
    // The 0.25 s threshold lies below the clip's 0.5 s, so this one streams while the default
    // options above decode it whole.
    Result<std::shared_ptr<SoundClip>> streamed = decodeSoundClip("a.mp3", mp3, SoundDecodeOptions{0.25});
    ASSERT_TRUE(whole && streamed);
    EXPECT_TRUE((*streamed)->streaming());
    // A streaming clip has no decoded buffer to hand out; its samples come only through
    // openStream().
    EXPECT_EQ((*streamed)->samples(), nullptr);
    EXPECT_EQ((*streamed)->frames(), (*whole)->frames());
    for (int pass = 0; pass < 2; ++pass) {  // a second pass after rewinding reads the same
        // Each pass opens a decoder of its own, which starts at the first frame whatever the
        // earlier one consumed.
        std::unique_ptr<PcmDecoder> stream = (*streamed)->openStream();
        ASSERT_NE(stream, nullptr);
        // 22050 samples do not divide into pieces of 1000, so at least one read comes back short;
        // only the n samples it reports are appended, and a read of 0 ends the loop.
        std::vector<int16_t> all, piece(1000);
        while (size_t n = stream->read(piece)) all.insert(all.end(), piece.begin(), piece.begin() + static_cast<long>(n));
        EXPECT_EQ(all, *(*whole)->samples());
        EXPECT_TRUE(stream->rewind());
    }
}

TEST(SoundClip, ReleasingFreesTheDataButKeepsTheClip) {
    Result<std::shared_ptr<SoundClip>> clip = decodeSoundClip("t.wav", test::toneWav(440, 0.2));
    ASSERT_TRUE(clip);
    // A weak pointer watches the buffer without keeping it alive, so its expiry shows that the
    // clip held the last reference.
    std::weak_ptr<const std::vector<int16_t>> samples = (*clip)->samples();
    (*clip)->releaseAudioData();
    (*clip)->releaseAudioData();
    // The data was released twice in a row: the second call finds nothing left to free and must
    // change nothing.
    EXPECT_FALSE((*clip)->hasAudioData());
    EXPECT_TRUE(samples.expired());
    EXPECT_EQ((*clip)->openStream(), nullptr);
    // The length has to survive without the samples it describes.
    EXPECT_DOUBLE_EQ((*clip)->length(), 0.2);
}

TEST(SoundClip, OutlivesItsUnloadedPackage) {
    PackageWriter writer;
    ASSERT_TRUE(writer.add("Cat.wav", test::toneWav(440, 0.3)));
    ASSERT_TRUE(writer.add("Long.mp3", fixture("tone440_mono.mp3")));
    Result<std::vector<uint8_t>> bytes = writer.finish();
    ASSERT_TRUE(bytes);
    Result<std::shared_ptr<AssetPackage>> package = AssetPackage::openMemory(std::move(bytes).value(), "p.asset");
    ASSERT_TRUE(package);
    // Both clips are taken while the package is open: this one is decoded whole, the next streams
    // because its 0.5 s exceed the 0.1 s threshold.
    std::shared_ptr<SoundClip> whole = soundClip(**package, "Cat.wav");
    Result<std::shared_ptr<SoundClip>> streamed = loadSoundClip(**package, "Long.mp3", SoundDecodeOptions{0.1});
    ASSERT_TRUE(whole && streamed);
    (*package)->unload();
    package = Result<std::shared_ptr<AssetPackage>>(fail("dropped"));
    // 0.3 s at 48000 Hz is 14400 samples.
    EXPECT_EQ(whole->samples()->size(), 14400u);
    std::unique_ptr<PcmDecoder> stream = (*streamed)->openStream();
    ASSERT_NE(stream, nullptr);
    // Larger than the clip, so a single read must deliver all 22050 frames, from encoded bytes
    // that outlived the package.
    std::vector<int16_t> piece(30000);
    EXPECT_EQ(stream->read(piece), 22050u);
}

// Overwrites the low three bytes of the little-endian data size, which then reads 0x0FFFFF =
// 1048575 bytes, far more than the 4800 frames of tone that follow.
std::vector<uint8_t> lyingWav() {
    std::vector<uint8_t> wav = test::toneWav(440, 0.1);
    wav[40] = 0xFF;  // data chunk size far past the end of the file
    wav[41] = 0xFF;
    wav[42] = 0x0F;
    return wav;
}

std::vector<uint8_t> randomBytes() {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(4096);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    bytes[0] = 0x12;  // no frame sync or tag at the start
    return bytes;
}

// Broken entries of a package: absent with exactly one log line each, never a crash.
TEST(SoundClip, BadClipsAreAbsentWithOneLogLine) {
    std::vector<uint8_t> mp3 = fixture("tone440_mono.mp3");
    mp3.resize(mp3.size() / 2);
    std::vector<uint8_t> headerOnly = test::toneWav(440, 0.1);
    // 44 bytes is the header alone: its data size still announces samples, but none follow.
    headerOnly.resize(44);
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> bad = {
        {"truncated.mp3", mp3},
        {"random.mp3", randomBytes()},
        {"lying.wav", lyingWav()},
        {"empty.ogg", test::bytesOf("OggS")},
        {"nothing.mp3", {}},
        {"header_only.wav", headerOnly},
    };
    PackageWriter writer;
    // The writer takes the damaged bytes as they are; they are judged only when a clip is loaded.
    for (const auto& [name, bytes] : bad) ASSERT_TRUE(writer.add(name, bytes));
    Result<std::vector<uint8_t>> bytes = writer.finish();
    ASSERT_TRUE(bytes);
    Result<std::shared_ptr<AssetPackage>> package = AssetPackage::openMemory(std::move(bytes).value(), "bad.asset");
    ASSERT_TRUE(package);
    for (const auto& [name, content] : bad) {
        SCOPED_TRACE(name);
        // Created anew for each entry, so the count below covers this entry's lookup alone.
        LogCapture log;
        EXPECT_EQ(soundClip(**package, name), nullptr);
        ASSERT_EQ(log.lines().size(), 1u);
        // rfind from position 0 can match only at the start, which makes this a prefix test; the
        // reason follows in the parentheses.
        EXPECT_EQ(log.lines()[0].rfind("sound clip unusable:" + name + " (", 0), 0u) << log.lines()[0];
        // The same entry again, this time with the reason returned to the caller.
        Result<std::shared_ptr<SoundClip>> loaded = loadSoundClip(**package, name);
        ASSERT_FALSE(loaded);
        EXPECT_NE(loaded.message().find(name), std::string::npos) << loaded.message();
    }
    LogCapture log;
    EXPECT_EQ(soundClip(**package, "missing.mp3"), nullptr);  // missing: absent quietly
    EXPECT_TRUE(log.lines().empty());
}

TEST(SoundClip, TruncationIsReportedAsSuch) {
    const std::vector<uint8_t> whole = fixture("tone440_mono.mp3");
    // The same file with an Info header but without LAME's extension to it (as other
    // encoders write it): its frame count alone tells that it was cut.
    std::vector<uint8_t> infoOnly = whole;
    const auto lame = std::search(infoOnly.begin(), infoOnly.end(), std::begin("LAME"), std::end("LAME") - 1);
    ASSERT_NE(lame, infoOnly.end());
    // Blanking the four letters in place keeps the file's size and every offset, so nothing but
    // the tag changes.
    std::fill(lame, lame + 4, 0);
    // Without this check, the failures below could come from the blanked tag and not from the cut.
    ASSERT_TRUE(decodeSoundClip("info.mp3", infoOnly)) << "whole, it plays";
    for (const auto& [name, cut] : {std::pair{"cut.mp3", whole}, std::pair{"info_cut.mp3", infoOnly}}) {
        for (const size_t size : {cut.size() / 2, cut.size() * 3 / 4}) {
            Result<std::shared_ptr<SoundClip>> clip =
                decodeSoundClip(name, std::span(cut).first(size));
            ASSERT_FALSE(clip) << name << " cut at " << size;
            // 21 MP3 frames of 1152 samples make 24192, room for the 22050 of the tone plus
            // encoder delay and padding.
            EXPECT_NE(clip.message().find("truncated: its header promises 21 frames"), std::string::npos) << clip.message();
        }
    }
    Result<std::shared_ptr<SoundClip>> lying = decodeSoundClip("lying.wav", lyingWav());
    ASSERT_FALSE(lying);
    EXPECT_NE(lying.message().find("claims"), std::string::npos) << lying.message();
}

}  // namespace
}  // namespace velmo

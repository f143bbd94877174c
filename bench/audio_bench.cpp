// Audio benchmarks.
//
//   audio_bench                    Google Benchmark: one module frame (1/60 s, 800 sample
//                                  frames at 48 kHz) mixed by the OpenAL loopback device with
//                                  all three channels of the sound player playing: streamed
//                                  music, an effect and a second-channel one-shot
//   audio_bench decode FILE        reads FILE into memory and decodes every sample the way the
//                                  module plays a long clip (MP3 by mpg123, Ogg by libvorbisfile,
//                                  WAV; streamed pieces of 4096 frames); prints the frame count
//   audio_bench mix MUSIC FX FRAMES  the mix as above on those files (MUSIC looping through the
//                                  streaming decoder); prints "us_per_frame N"
// bench/audio_ratios.sh runs decode against the mpg123 and oggdec command lines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "audio/SoundPlayer.h"
#include "platform/audio/openal_backend.h"
#include "platform/audio/sound_clip.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/scene.h"

using namespace velmo;

namespace {

std::vector<uint8_t> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

std::vector<uint8_t> toneWav(double hz, double seconds, int rate) {
    const auto frames = static_cast<uint32_t>(seconds * rate);
    std::vector<uint8_t> b;
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put(36 + frames * 4, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4), put(1, 2), put(2, 2), put(static_cast<uint32_t>(rate), 4), put(static_cast<uint32_t>(rate) * 4, 4);
    put(4, 2), put(16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(frames * 4, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(8000.0 * std::sin(6.283185307 * hz * i / rate));
        put(static_cast<uint16_t>(v), 2), put(static_cast<uint16_t>(v), 2);
    }
    return b;
}

int decode(const std::string& path) {
    const std::vector<uint8_t> bytes = readWhole(path);
    // Decoded as a streaming clip, as the module plays any clip over 10 s.
    Result<std::shared_ptr<SoundClip>> clip = decodeSoundClip(path, bytes, SoundDecodeOptions{0.0});
    if (!clip) {
        std::cerr << clip.message() << '\n';
        return 1;
    }
    std::unique_ptr<PcmDecoder> stream = (*clip)->openStream();
    std::vector<int16_t> piece(4096 * static_cast<size_t>((*clip)->channels()));
    int64_t frames = 0;
    while (size_t n = stream->read(piece)) frames += static_cast<int64_t>(n);
    std::printf("frames %lld (declared %lld)\n", static_cast<long long>(frames), static_cast<long long>((*clip)->frames()));
    return frames == (*clip)->frames() ? 0 : 1;
}

// The module's three channels on the loopback device, stepped one module frame at a time.
class ThreeChannels {
public:
    ThreeChannels(std::vector<uint8_t> music, std::vector<uint8_t> fx) {
        AppPaths paths = appPaths();
        paths.persistentDataPath = std::filesystem::temp_directory_path().string() + "/velmo-audio-bench";
        setAppPaths(paths);
        backend_ = OpenAlBackend::openLoopback(clock_, [](std::span<const int16_t>) {}).value();
        setAudioBackend(backend_);
        scene_.createObject("SoundPlayer").addComponent<SoundPlayer>();
        SoundPlayer::SetSoundOn(true);
        music_ = decodeSoundClip("music", music, SoundDecodeOptions{0.0}).value();
        fx_ = decodeSoundClip("fx", fx).value();
        SoundPlayer::PlayBGMusic(music_);
        SoundPlayer::PlayFX(fx_, true);
        SoundPlayer::PlayShotFX(fx_, 0.3f);
    }
    ~ThreeChannels() {
        scene_.destroy(*scene_.find("SoundPlayer"));
        scene_.step(0.0);
        SoundPlayer::reset();
        setAudioBackend(nullptr);
    }
    void frame() {
        // Keeps the second channel busy: a new ambient one-shot whenever the last one ended.
        if (!SoundPlayer::secondSoundFxSource->isPlaying()) SoundPlayer::PlayShotFX(fx_, 0.3f);
        clock_.advanceSeconds(1.0 / 60.0);
        scene_.step(1.0 / 60.0);
        backend_->update(clock_.monotonicNanos());
    }

private:
    ManualClock clock_;
    std::shared_ptr<OpenAlBackend> backend_;
    Scene scene_{SceneRole::live, clock_};
    std::shared_ptr<SoundClip> music_, fx_;
};

int mix(const std::string& musicPath, const std::string& fxPath, int frames) {
    ThreeChannels channels(readWhole(musicPath), readWhole(fxPath));
    for (int i = 0; i < 60; ++i) channels.frame();  // warm-up: buffers made, streams primed
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) channels.frame();
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    std::printf("us_per_frame %.1f\n", us / frames);
    return 0;
}

void BM_MixOneFrameThreeChannels(benchmark::State& state) {
    ThreeChannels channels(toneWav(220, 30.0, 44100), toneWav(660, 2.0, 48000));
    for (int i = 0; i < 60; ++i) channels.frame();
    for (auto _ : state) channels.frame();
}
BENCHMARK(BM_MixOneFrameThreeChannels)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "decode") return decode(argv[2]);
    if (argc >= 5 && std::string(argv[1]) == "mix") return mix(argv[2], argv[3], std::stoi(argv[4]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

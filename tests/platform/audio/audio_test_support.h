// Helpers for the audio tests: WAV bytes made in code, reading a WAV file back, and the
// Goertzel measure of one frequency in a stretch of samples.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace velmo::test {

inline void putLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A 16-bit PCM WAV file of the given interleaved samples.
inline std::vector<uint8_t> wavBytes(const std::vector<int16_t>& samples, int rate, int channels) {
    std::vector<uint8_t> b;
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    putLe(b, 36 + dataBytes, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLe(b, 16, 4);
    putLe(b, 1, 2);
    putLe(b, static_cast<uint32_t>(channels), 2);
    putLe(b, static_cast<uint32_t>(rate), 4);
    putLe(b, static_cast<uint32_t>(rate * channels * 2), 4);
    putLe(b, static_cast<uint32_t>(channels * 2), 2);
    putLe(b, 16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    putLe(b, dataBytes, 4);
    for (int16_t s : samples) putLe(b, static_cast<uint16_t>(s), 2);
    return b;
}

// A sine of `hz` at `amplitude` (0..1 of full scale), mono.
inline std::vector<int16_t> sine(double hz, double seconds, int rate, double amplitude) {
    const auto frames = static_cast<size_t>(std::llround(seconds * rate));
    std::vector<int16_t> out(frames);
    for (size_t i = 0; i < frames; ++i) {
        out[i] = static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate)));
    }
    return out;
}

inline std::vector<uint8_t> toneWav(double hz, double seconds, int rate = 48000, double amplitude = 0.5) {
    return wavBytes(sine(hz, seconds, rate, amplitude), rate, 1);
}

// The amplitude (0..1 of full scale) of the `hz` component in one channel of interleaved
// 16-bit samples, frames [from, from + count), by the Goertzel recurrence.
inline double goertzel(std::span<const int16_t> interleaved, int channels, int channel, size_t from, size_t count,
                       double hz, int rate) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = (from + i) * static_cast<size_t>(channels) + static_cast<size_t>(channel);
        const double x = at < interleaved.size() ? interleaved[at] / 32767.0 : 0.0;
        const double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(count);
}

// Peak absolute sample of one channel over frames [from, from + count), 0..1.
inline double peak(std::span<const int16_t> interleaved, int channels, int channel, size_t from, size_t count) {
    int best = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = (from + i) * static_cast<size_t>(channels) + static_cast<size_t>(channel);
        if (at >= interleaved.size()) break;
        best = std::max(best, std::abs(static_cast<int>(interleaved[at])));
    }
    return best / 32767.0;
}

// The first frame at which one channel's magnitude reaches `threshold` (0..1), or -1.
inline int64_t firstSound(std::span<const int16_t> interleaved, int channels, int channel, double threshold) {
    for (size_t f = 0; f * static_cast<size_t>(channels) < interleaved.size(); ++f) {
        if (std::abs(interleaved[f * static_cast<size_t>(channels) + static_cast<size_t>(channel)]) / 32767.0 >= threshold) {
            return static_cast<int64_t>(f);
        }
    }
    return -1;
}
inline int64_t lastSound(std::span<const int16_t> interleaved, int channels, int channel, double threshold) {
    for (size_t f = interleaved.size() / static_cast<size_t>(channels); f-- > 0;) {
        if (std::abs(interleaved[f * static_cast<size_t>(channels) + static_cast<size_t>(channel)]) / 32767.0 >= threshold) {
            return static_cast<int64_t>(f);
        }
    }
    return -1;
}

struct WavFile {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;
    size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
};

// Reads a 16-bit PCM WAV with a plain 44-byte header (what the loopback writer makes).
inline bool readWav(const std::vector<uint8_t>& b, WavFile& out) {
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 36, "data", 4) != 0) return false;
    auto le = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(b[at + static_cast<size_t>(i)]) << (8 * i);
        return v;
    };
    out.channels = static_cast<int>(le(22, 2));
    out.rate = static_cast<int>(le(24, 4));
    const uint32_t dataBytes = le(40, 4);
    if (44 + static_cast<size_t>(dataBytes) > b.size()) return false;
    out.samples.resize(dataBytes / 2);
    for (size_t i = 0; i < out.samples.size(); ++i) out.samples[i] = static_cast<int16_t>(le(44 + 2 * i, 2));
    return true;
}

}  // namespace velmo::test

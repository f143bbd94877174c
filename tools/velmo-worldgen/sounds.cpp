/*
 * Builds sounds from arithmetic alone (seeded noise, summed sines, filters and envelopes) and
 * packs float samples into an Ogg Vorbis stream held in memory. synthesize() finds a recipe by
 * name, mixes the name into the seed and runs it; the recipe makes small buffers with tone(),
 * noiseBurst() or bell(), colours some with formants() and adds them into one buffer with addAt().
 * Loop recipes go through loopOf(), which hides the seam and sets the level, while clip recipes
 * end with their own normalize(). Only the recipe table and the name list outlive a call;
 * generators and filters are local to it. encodeOgg() is a separate step that takes mono samples.
 */
#include "sounds.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>

#include "noise.h"

namespace worldgen {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kRate = static_cast<float>(kSampleRate);

using Buffer = std::vector<float>;

// Rounds down to whole samples. `seconds` must not be negative, as the result is unsigned.
size_t samplesOf(float seconds) { return static_cast<size_t>(seconds * kRate); }

// Xorshift generator with 32 bits of state. Each draw advances the state, so adding, removing or
// reordering draws in a recipe changes everything drawn after them.
class Rng {
public:
    // The + 1 matters for seed 0: without it the state would be 0, and shifts and xors can never
    // leave 0.
    explicit Rng(uint32_t seed) : state_(seed * 2654435761u + 1u) {}
    // Keeps the top 24 bits and divides by 2^24, so the result lies in [0, 1) and fits a float's
    // precision exactly. A state of 0x80000000 after the shifts would give 0.5.
    float unit() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<float>(state_ >> 8) * (1.0f / 16777216.0f);
    }
    // Linear map of unit() on to a..b. `b` may be below `a`; the value then runs downwards.
    float range(float a, float b) { return a + (b - a) * unit(); }
    float noise() { return unit() * 2.0f - 1.0f; }

private:
    uint32_t state_;
};

// RBJ biquad filters.
class Biquad {
public:
    static Biquad lowpass(float hz, float q = 0.707f) { return make(hz, q, 0); }
    static Biquad highpass(float hz, float q = 0.707f) { return make(hz, q, 1); }
    static Biquad bandpass(float hz, float q = 1.0f) { return make(hz, q, 2); }
    // Runs one sample through the filter. The output depends on the two previous inputs and
    // outputs, so samples must be fed in order and each signal needs a filter of its own.
    float operator()(float x) {
        const float y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        // The older value moves first; storing x in x1_ before copying x1_ to x2_ would lose one
        // step of history.
        x2_ = x1_, x1_ = x, y2_ = y1_, y1_ = y;
        return y;
    }
    // Swaps the coefficients but carries the four history values over, so a filter can be moved in
    // mid-signal without restarting from silence, which would be heard as a click. `kind` uses
    // make()'s numbers and has to match the filter being retuned.
    void retune(float hz, float q, int kind) { *this = make(hz, q, kind, x1_, x2_, y1_, y2_); }

private:
    // Works out the coefficients for kind 0 (lowpass), 1 (highpass) or anything else (bandpass). A
    // higher q narrows the band or sharpens the corner; it must not be 0, since alpha divides by
    // it.
    static Biquad make(float hz, float q, int kind, float x1 = 0, float x2 = 0, float y1 = 0, float y2 = 0) {
        // The clamp keeps the angle below pi, where the formulas hold, so a cutoff above 0.45 of
        // the sample rate acts as 0.45 of it.
        const float w = 2.0f * kPi * std::clamp(hz, 10.0f, kRate * 0.45f) / kRate;
        const float alpha = std::sin(w) / (2.0f * q), c = std::cos(w);
        float b0, b1, b2;
        if (kind == 0) b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2;
        else if (kind == 1) b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2;
        else b0 = alpha, b1 = 0, b2 = -alpha;
        const float a0 = 1 + alpha;
        Biquad f;
        // Everything is divided by a0 here, which is why operator() needs no sixth coefficient.
        f.b0_ = b0 / a0, f.b1_ = b1 / a0, f.b2_ = b2 / a0, f.a1_ = -2 * c / a0, f.a2_ = (1 - alpha) / a0;
        f.x1_ = x1, f.x2_ = x2, f.y1_ = y1, f.y2_ = y2;
        return f;
    }
    // These defaults pass the input through unchanged; make() overwrites them all.
    float b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    float x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// Attack-decay envelope over `length` samples: rises in `attack`, falls exponentially.
float envelope(size_t i, size_t length, float attack, float decay) {
    const float t = static_cast<float>(i) / kRate;
    const float end = static_cast<float>(length) / kRate;
    // The decay below starts at t = 0 too, not after the rise. With attack 0.1 and decay 0.5, t =
    // 0.05 gives 0.5 * exp(-0.1), about 0.45. The 1e-4 floors stop a zero attack or decay from
    // dividing by zero.
    const float rise = std::min(t / std::max(attack, 1e-4f), 1.0f);
    // The exponential never reaches zero, so the last 20 ms are also ramped down linearly to avoid
    // a click at the end. A sound shorter than 20 ms is inside this ramp from its first sample.
    const float release = std::min((end - t) / 0.02f, 1.0f);
    return rise * std::exp(-t / std::max(decay, 1e-4f)) * std::max(release, 0.0f);
}

// Adds `in` from sample `at` on, and whatever passes the end continues at the start: at 90 in a
// buffer of 100, the 15th sample lands on index 4. `at` may exceed the size. `out` must not be
// empty, as its size is the divisor.
void addAt(Buffer& out, const Buffer& in, size_t at, float gain) {
    for (size_t i = 0; i < in.size(); ++i) out[(at + i) % out.size()] += in[i] * gain;
}

void normalize(Buffer& b, float peak) {
    // The small floor keeps an all-zero buffer from dividing by zero; it simply stays silent.
    // Quiet buffers are raised to `peak` just as loud ones are lowered.
    float m = 1e-6f;
    for (float s : b) m = std::max(m, std::abs(s));
    for (float& s : b) s *= peak / m;
}

// Makes `b` (length n + fade) loop: its last `fade` samples are crossfaded into its start.
Buffer loopify(Buffer b, size_t fade) {
    // The subtraction is unsigned, so `b` must hold at least `fade` samples.
    const size_t n = b.size() - fade;
    for (size_t i = 0; i < fade; ++i) {
        // At i = 0 the result is exactly b[n], the sample that originally followed b[n - 1]. Since
        // b[n - 1] becomes the last one kept, playback runs on smoothly when it wraps. The square
        // roots keep the summed power level for unrelated signals such as noise: halfway, both
        // weights are about 0.707.
        const float t = static_cast<float>(i) / static_cast<float>(fade);
        b[i] = b[i] * std::sqrt(t) + b[n + i] * std::sqrt(1.0f - t);
    }
    b.resize(n);
    return b;
}

// A tone whose frequency follows `hz(t)` (seconds), with `harmonics` partials falling off
// as 1/k, through an optional band of formants.
Buffer tone(float seconds, const std::function<float(float)>& hz, int harmonics, float attack, float decay) {
    Buffer out(samplesOf(seconds));
    // Counts cycles, not radians, and adds up hz(t) sample by sample. Computing hz(t) * t instead
    // would bend the pitch wrongly whenever the frequency changes. A double keeps the small steps
    // from being rounded away.
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = static_cast<float>(i) / kRate;
        phase += hz(t) / kRate;
        float s = 0;
        // Only the fraction of the phase goes into the sine. Dropping whole cycles changes nothing
        // because k is an integer, and it keeps the float argument small and precise.
        for (int k = 1; k <= harmonics; ++k) s += std::sin(2.0f * kPi * static_cast<float>(k) * static_cast<float>(phase - std::floor(phase))) / static_cast<float>(k);
        out[i] = s * envelope(i, out.size(), attack, decay);
    }
    return out;
}

// The bands work side by side: each filter starts with empty history, hears the unfiltered input
// and adds its result to `out`. Chaining them would leave almost nothing, as each would remove the
// others' peaks. The first number of a pair is the centre in Hz, the second its q.
Buffer formants(Buffer in, std::initializer_list<std::pair<float, float>> bands) {
    Buffer out(in.size(), 0.0f);
    for (auto [hz, q] : bands) {
        Biquad f = Biquad::bandpass(hz, q);
        for (size_t i = 0; i < in.size(); ++i) out[i] += f(in[i]);
    }
    return out;
}

// White noise limited to lowHz..highHz by a highpass followed by a lowpass. The envelope comes
// after the filters, so their ringing is shaped by it as well.
Buffer noiseBurst(Rng& rng, float seconds, float lowHz, float highHz, float attack, float decay) {
    Buffer out(samplesOf(seconds));
    Biquad lp = Biquad::lowpass(highHz), hp = Biquad::highpass(lowHz);
    for (size_t i = 0; i < out.size(); ++i) out[i] = lp(hp(rng.noise())) * envelope(i, out.size(), attack, decay);
    return out;
}

// --- building blocks of the loops ------------------------------------------------------------

// Wind: low-passed noise whose cutoff and loudness drift slowly (periodic in the loop).
Buffer wind(Rng& rng, float seconds, float baseHz, float gain) {
    Buffer out(samplesOf(seconds));
    Biquad f = Biquad::lowpass(baseHz);
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(out.size());
        // One and three whole cycles over the buffer, so the swell ends where it began. It stays
        // within 0.2..1.0.
        const float swell = 0.6f + 0.25f * std::sin(2 * kPi * t) + 0.15f * std::sin(2 * kPi * 3 * t + 1.3f);
        // Retuning costs a sine and a cosine, so it is done once per 64 samples. The cutoff stays
        // within 0.82 to 1.3 times baseHz: for 500 Hz, 410 to 650 Hz. Kind 0 matches the lowpass
        // made above.
        if (i % 64 == 0) f.retune(baseHz * (0.7f + 0.6f * swell), 0.8f, 0);
        out[i] = f(rng.noise()) * swell * gain;
    }
    return out;
}

// A single sine gliding in a straight line from f0 to f1, with its frequency swung 120 Hz either
// way at the `wobble` rate. `seconds` divides, so it must be above 0.
Buffer chirp(Rng& rng, float f0, float f1, float seconds) {
    const float wobble = rng.range(20.0f, 60.0f);
    return tone(seconds, [=](float t) { return f0 + (f1 - f0) * t / seconds + 120.0f * std::sin(2 * kPi * wobble * t); }, 1,
                0.01f, seconds * 0.6f);
}

// A bird's phrase: a handful of chirps of one voice.
Buffer birdPhrase(Rng& rng) {
    Buffer out(samplesOf(1.6f), 0.0f);
    const float base = rng.range(2200.0f, 4200.0f);
    // The cast drops the fraction, giving 3 to 7 chirps.
    const int notes = static_cast<int>(rng.range(3, 8));
    size_t at = 0;
    for (int n = 0; n < notes && at < out.size(); ++n) {
        const float len = rng.range(0.05f, 0.14f);
        const float f0 = base * rng.range(0.8f, 1.25f), f1 = f0 * rng.range(0.7f, 1.4f);
        Buffer c = chirp(rng, f0, f1, len);
        // Chirps are clipped at the end, not wrapped as addAt() would do, so a phrase could never
        // spill into its own beginning. With the present ranges even seven of the longest fit: 6 *
        // 0.23 + 0.14 = 1.52 s of 1.6 s.
        for (size_t i = 0; i < c.size() && at + i < out.size(); ++i) out[at + i] += c[i];
        at += samplesOf(len + rng.range(0.02f, 0.09f));
    }
    return out;
}

// Murmur of `voices` speakers, twelve syllables each. A voice may start anywhere and run past the
// end, because addAt() wraps it; in a short buffer its later syllables overlap its earlier ones.
Buffer babble(Rng& rng, float seconds, int voices, float gain) {
    Buffer out(samplesOf(seconds), 0.0f);
    for (int v = 0; v < voices; ++v) {
        const float pitch = rng.range(95.0f, 240.0f);
        size_t at = samplesOf(rng.range(0.0f, seconds));
        for (int word = 0; word < 12; ++word) {
            const float len = rng.range(0.12f, 0.35f);
            const float f0 = pitch * rng.range(0.9f, 1.2f);
            // The pitch bends by up to 15 percent. In the longest syllable, 0.35 s, the sine
            // covers 3.15 radians, about half a cycle, so the pitch rises and comes back.
            Buffer syllable = tone(len, [=](float t) { return f0 * (1.0f + 0.15f * std::sin(t * 9.0f)); }, 8, 0.03f, len * 0.7f);
            const float vowel = rng.range(400.0f, 900.0f);
            // Two resonances give the buzz a vowel's colour. The second follows the first at 2.3
            // times its frequency: 500 Hz pairs with 1150 Hz.
            syllable = formants(syllable, {{vowel, 4.0f}, {vowel * 2.3f, 5.0f}});
            addAt(out, syllable, at, gain * rng.range(0.3f, 1.0f));
            at += samplesOf(len + rng.range(0.05f, 0.4f));
        }
    }
    return out;
}

// Sum of five sines, most of them not whole multiples of `hz`, which makes the sound metallic. The
// frequency is fixed, so the phase comes straight from t, without tone()'s running sum.
Buffer bell(float hz, float seconds, float decay) {
    Buffer out(samplesOf(seconds), 0.0f);
    const float partials[][2] = {{1.0f, 1.0f}, {2.0f, 0.6f}, {2.76f, 0.45f}, {5.4f, 0.25f}, {8.93f, 0.12f}};
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = static_cast<float>(i) / kRate;
        float s = 0;
        // Higher partials die sooner. With decay 1.2 the first falls to 1/e after 1.2 s and the
        // one at twice the frequency after 0.6 s, so the ring grows duller as it fades.
        for (const auto& p : partials) s += p[1] * std::sin(2 * kPi * hz * p[0] * t) * std::exp(-t * p[0] / decay);
        // A 3 ms ramp softens the strike, where the exponentials all start at full strength.
        out[i] = s * std::min(t / 0.003f, 1.0f);
    }
    return out;
}

Buffer silence(float seconds) { return Buffer(samplesOf(seconds), 0.0f); }

// An `in` longer than `out` wraps and is layered over its own start; callers pass equal lengths.
void mixInto(Buffer& out, const Buffer& in, float gain) { addAt(out, in, 0, gain); }

// Scatters `count` copies of what `make` returns over the buffer (wrapping round: loops).
void scatter(Buffer& out, Rng& rng, int count, float gain, const std::function<Buffer(Rng&)>& make) {
    for (int i = 0; i < count; ++i) addAt(out, make(rng), samplesOf(rng.range(0.0f, static_cast<float>(out.size()) / kRate)), gain * rng.range(0.5f, 1.0f));
}

// --- the sounds ------------------------------------------------------------------------------

constexpr float kLoop = 8.0f;
// Extra material for loopify() to fold back: loopOf() hands out 8.5 s and keeps 8 s.
const size_t kFade = samplesOf(0.5f);

// `fill` gets a zeroed buffer, tail included, and should cover all of it, since the tail becomes
// part of the loop's opening. Levels are set after the crossfade because the fade can itself raise
// a peak. Gains inside a fill therefore matter only relative to one another.
Buffer loopOf(const std::function<void(Buffer&, Rng&)>& fill, uint32_t seed) {
    Rng rng(seed);
    Buffer out(samplesOf(kLoop) + kFade, 0.0f);
    fill(out, rng);
    out = loopify(std::move(out), kFade);
    normalize(out, 0.7f);
    return out;
}

Buffer waves(Rng& rng, size_t n) {
    Buffer out(n, 0.0f);
    Biquad lp = Biquad::lowpass(900.0f), lp2 = Biquad::lowpass(300.0f);
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        // Two breakers a loop, each a swell and a hiss running up the sand.
        const float w = std::pow(std::max(std::sin(2 * kPi * 2 * t), 0.0f), 3.0f);
        const float surf = 0.25f + 0.75f * w;
        out[i] = lp(rng.noise()) * surf + lp2(rng.noise()) * 0.6f;
    }
    return out;
}

// Built on the first call and kept until the program ends, so references to it stay valid. Each
// recipe takes a seed; those with an unnamed parameter ignore it and sound the same for every
// seed.
const std::map<std::string, std::function<Buffer(uint32_t)>>& recipes() {
    static const std::map<std::string, std::function<Buffer(uint32_t)>> table = {
        // Loops.
        {"farm_loop", [](uint32_t s) { return loopOf([](Buffer& b, Rng& r) {
             mixInto(b, wind(r, static_cast<float>(b.size()) / kRate, 500.0f, 0.6f), 1.0f);
             scatter(b, r, 5, 0.25f, birdPhrase);
         }, s); }},
        {"forest_loop", [](uint32_t s) { return loopOf([](Buffer& b, Rng& r) {
             mixInto(b, wind(r, static_cast<float>(b.size()) / kRate, 700.0f, 0.5f), 1.0f);
             scatter(b, r, 10, 0.35f, birdPhrase);
         }, s); }},
        {"sea_loop", [](uint32_t s) { return loopOf([](Buffer& b, Rng& r) { mixInto(b, waves(r, b.size()), 1.0f); }, s); }},
        {"city_loop", [](uint32_t s) { return loopOf([](Buffer& b, Rng& r) {
             Biquad lp = Biquad::lowpass(220.0f);
             for (size_t i = 0; i < b.size(); ++i) {
                 const float t = static_cast<float>(i) / kRate;
                 // The 55 Hz hum makes 440 whole cycles in the 8 s kept, so it is in phase with
                 // itself at the seam.
                 b[i] += lp(r.noise()) * 1.4f + 0.08f * std::sin(2 * kPi * 55.0f * t) * (0.6f + 0.4f * std::sin(t * 0.9f));
             }
             scatter(b, r, 4, 0.5f, [](Rng& rr) {  // cars passing by
                 // The decay overtakes the slow attack before it is complete: the envelope peaks
                 // at 0.9 s, at 0.9 / 1.1 * exp(-1), about 0.30, so the car swells and recedes.
                 Buffer car = noiseBurst(rr, 2.5f, 80.0f, 700.0f, 1.1f, 0.9f);
                 return car;
             });
         }, s); }},
        {"kitchen_loop", [](uint32_t s) { return loopOf([](Buffer& b, Rng& r) {
             for (size_t i = 0; i < b.size(); ++i) {
                 const float t = static_cast<float>(i) / kRate;
                 b[i] += 0.05f * std::sin(2 * kPi * 60.0f * t) + 0.03f * std::sin(2 * kPi * 120.0f * t);
             }
             scatter(b, r, 90, 0.25f, [](Rng& rr) {  // a pot simmering: bubbles
                 const float f = rr.range(250.0f, 700.0f), len = rr.range(0.02f, 0.06f);
                 // The pitch rises as the bubble sounds, by 24 percent over the longest one (4 *
                 // 0.06).
                 return tone(len, [=](float t) { return f * (1.0f + 4.0f * t); }, 1, 0.002f, len * 0.4f);
             });
             mixInto(b, babble(r, static_cast<float>(b.size()) / kRate, 2, 0.05f), 1.0f);
         }, s); }},
        {"stadium_loop", [](uint32_t s) { return loopOf([](Buffer& b, Rng& r) {
             Biquad bp = Biquad::bandpass(700.0f, 0.6f);
             for (size_t i = 0; i < b.size(); ++i) b[i] += bp(r.noise()) * 0.8f;
             mixInto(b, babble(r, static_cast<float>(b.size()) / kRate, 24, 0.12f), 1.0f);
         }, s); }},
        {"shop_loop", [](uint32_t s) { return loopOf([](Buffer& b, Rng& r) {
             mixInto(b, babble(r, static_cast<float>(b.size()) / kRate, 5, 0.15f), 1.0f);
             Biquad lp = Biquad::lowpass(400.0f);
             for (float& x : b) x += lp(r.noise()) * 0.15f;
         }, s); }},
        {"market_loop", [](uint32_t s) { return loopOf([](Buffer& b, Rng& r) {
             mixInto(b, babble(r, static_cast<float>(b.size()) / kRate, 10, 0.15f), 1.0f);
             Biquad lp = Biquad::lowpass(600.0f);
             for (float& x : b) x += lp(r.noise()) * 0.25f;
         }, s); }},
        {"boutique_loop", [](uint32_t s) { return loopOf([](Buffer& b, Rng& r) {
             // Soft chords over a quiet room: the shop's music.
             const float chords[4][3] = {{261.6f, 329.6f, 392.0f}, {220.0f, 261.6f, 329.6f}, {174.6f, 220.0f, 261.6f}, {196.0f, 246.9f, 293.7f}};
             for (int c = 0; c < 4; ++c) {
                 // Chords start every 2 s but last 2.2 s, so each overlaps the next a little. The
                 // last ends at 8.2 s, and its tail past 8 s is folded into the loop's start by
                 // the crossfade.
                 for (float hz : chords[c]) addAt(b, tone(2.2f, [=](float) { return hz; }, 3, 0.3f, 1.6f), samplesOf(2.0f * static_cast<float>(c)), 0.15f);
             }
             mixInto(b, babble(r, static_cast<float>(b.size()) / kRate, 2, 0.05f), 1.0f);
         }, s); }},
        {"space_loop", [](uint32_t s) { return loopOf([](Buffer& b, Rng& r) {
             Biquad lp = Biquad::lowpass(300.0f);
             for (size_t i = 0; i < b.size(); ++i) {
                 const float t = static_cast<float>(i) / kRate;
                 const float u = static_cast<float>(i) / static_cast<float>(b.size());
                 b[i] += 0.3f * std::sin(2 * kPi * 55.0f * t) * (0.7f + 0.3f * std::sin(2 * kPi * u)) + 0.2f * std::sin(2 * kPi * 82.5f * t + 0.5f) +
                         0.12f * std::sin(2 * kPi * 110.4f * t) + lp(r.noise()) * 0.5f;
             }
         }, s); }},
        {"grassland_loop", [](uint32_t s) { return loopOf([](Buffer& b, Rng& r) {
             mixInto(b, wind(r, static_cast<float>(b.size()) / kRate, 400.0f, 0.7f), 1.0f);
             scatter(b, r, 40, 0.05f, [](Rng& rr) {  // crickets
                 const float f = rr.range(4200.0f, 4800.0f);
                 // Three pulses fill the first 0.15 s and the rest stays silent. The pitch is
                 // drawn once, so a cricket keeps its note.
                 Buffer c = silence(0.25f);
                 for (int k = 0; k < 3; ++k) addAt(c, tone(0.03f, [=](float) { return f; }, 1, 0.003f, 0.02f), samplesOf(0.06f * static_cast<float>(k)), 1.0f);
                 return c;
             });
             scatter(b, r, 2, 0.2f, birdPhrase);
         }, s); }},
        {"lake_loop", [](uint32_t s) { return loopOf([](Buffer& b, Rng& r) {
             Biquad lp = Biquad::lowpass(500.0f);
             for (size_t i = 0; i < b.size(); ++i) {
                 const float u = static_cast<float>(i) / static_cast<float>(b.size());
                 b[i] += lp(r.noise()) * (0.5f + 0.3f * std::sin(2 * kPi * 4 * u));
             }
             scatter(b, r, 30, 0.1f, [](Rng& rr) {  // lapping
                 const float f = rr.range(500.0f, 1200.0f);
                 return tone(0.05f, [=](float t) { return f * (1.0f - 3.0f * t); }, 1, 0.005f, 0.03f);
             });
             scatter(b, r, 4, 0.25f, birdPhrase);
         }, s); }},
        {"park_loop", [](uint32_t s) { return loopOf([](Buffer& b, Rng& r) {
             mixInto(b, babble(r, static_cast<float>(b.size()) / kRate, 6, 0.08f), 1.0f);
             Biquad lp = Biquad::lowpass(250.0f);
             for (float& x : b) x += lp(r.noise()) * 0.6f;
             scatter(b, r, 4, 0.2f, birdPhrase);
         }, s); }},
        {"room_loop", [](uint32_t s) { return loopOf([](Buffer& b, Rng& r) {
             Biquad lp = Biquad::lowpass(200.0f);
             for (float& x : b) x += lp(r.noise()) * 0.15f;
             for (int tick = 0; tick < 8; ++tick) addAt(b, noiseBurst(r, 0.02f, 2000.0f, 6000.0f, 0.001f, 0.004f), samplesOf(static_cast<float>(tick)), 0.25f);
         }, s); }},
        {"bedroom_loop", [](uint32_t s) { return loopOf([](Buffer& b, Rng& r) {
             Biquad lp = Biquad::lowpass(180.0f);
             for (float& x : b) x += lp(r.noise()) * 0.12f;
             scatter(b, r, 3, 0.08f, birdPhrase);  // birds outside the window
         }, s); }},
        {"jungle_loop", [](uint32_t s) { return loopOf([](Buffer& b, Rng& r) {
             Biquad bp = Biquad::bandpass(5200.0f, 3.0f);
             for (size_t i = 0; i < b.size(); ++i) {
                 const float t = static_cast<float>(i) / kRate;
                 // The tremolo swings between 0 and full level 31 times a second, turning a steady
                 // hiss into a rattle.
                 b[i] += bp(r.noise()) * (0.5f + 0.5f * std::sin(2 * kPi * 31.0f * t)) * 0.5f;  // cicadas
             }
             Biquad lp = Biquad::lowpass(120.0f);
             for (float& x : b) x += lp(r.noise()) * 0.8f;
             scatter(b, r, 3, 0.2f, birdPhrase);
         }, s); }},
        {"garden_loop", [](uint32_t s) { return loopOf([](Buffer& b, Rng& r) {
             mixInto(b, wind(r, static_cast<float>(b.size()) / kRate, 350.0f, 0.35f), 1.0f);
             scatter(b, r, 8, 0.35f, birdPhrase);
         }, s); }},

        // Clips.
        {"bird", [](uint32_t s) { Rng r(s); Buffer b = birdPhrase(r); normalize(b, 0.8f); return b; }},
        {"bird2", [](uint32_t s) { Rng r(s + 5); Buffer b = birdPhrase(r); normalize(b, 0.8f); return b; }},
        {"cow", [](uint32_t) {
             // The pitch starts at 125 Hz, peaks near 135 Hz a little after half a second and
             // sinks to about 94 Hz at the end.
             Buffer b = tone(1.6f, [](float t) { return 125.0f + 20.0f * std::sin(t * 2.2f) - 15.0f * t; }, 14, 0.15f, 1.2f);
             b = formants(b, {{320.0f, 5.0f}, {700.0f, 6.0f}, {2300.0f, 8.0f}});
             normalize(b, 0.8f);
             return b;
         }},
        {"sheep", [](uint32_t) {
             Buffer b = tone(1.0f, [](float t) { return 310.0f * (1.0f + 0.04f * std::sin(2 * kPi * 7.0f * t)); }, 12, 0.05f, 0.7f);
             // A tremolo at twice the vibrato's rate, between 0.2 and 1.0. It precedes the
             // formants, whose ringing rounds it off.
             for (size_t i = 0; i < b.size(); ++i) b[i] *= 0.6f + 0.4f * std::sin(2 * kPi * 14.0f * static_cast<float>(i) / kRate);
             b = formants(b, {{750.0f, 5.0f}, {1250.0f, 6.0f}, {2600.0f, 8.0f}});
             normalize(b, 0.8f);
             return b;
         }},
        {"rooster", [](uint32_t) {
             Buffer b = silence(1.8f);
             // Each row is start in seconds, length in seconds and pitch in Hz. The length also
             // serves as the note's decay.
             const float notes[][3] = {{0.0f, 0.18f, 560.0f}, {0.22f, 0.18f, 720.0f}, {0.45f, 0.6f, 860.0f}, {1.1f, 0.5f, 620.0f}};
             for (const auto& n : notes) {
                 Buffer note = tone(n[1], [=](float t) { return n[2] * (1.0f + 0.1f * t); }, 10, 0.02f, n[1]);
                 addAt(b, formants(note, {{900.0f, 4.0f}, {1800.0f, 5.0f}}), samplesOf(n[0]), 1.0f);
             }
             normalize(b, 0.8f);
             return b;
         }},
        {"woodpecker", [](uint32_t s) {
             Rng r(s);
             Buffer b = silence(1.0f);
             // Fourteen knocks 60 ms apart, weakening from 1.0 to 0.48. The last ends at 0.81 s;
             // more knocks would need a longer buffer or they would wrap to the front.
             for (int k = 0; k < 14; ++k) addAt(b, noiseBurst(r, 0.03f, 500.0f, 2500.0f, 0.001f, 0.008f), samplesOf(0.06f * static_cast<float>(k)), 1.0f - 0.04f * static_cast<float>(k));
             normalize(b, 0.8f);
             return b;
         }},
        {"owl", [](uint32_t) {
             Buffer b = silence(1.6f);
             for (float at : {0.0f, 0.5f, 0.8f}) addAt(b, tone(0.35f, [](float t) { return 390.0f - 30.0f * t; }, 2, 0.06f, 0.25f), samplesOf(at), 1.0f);
             normalize(b, 0.7f);
             return b;
         }},
        {"gull", [](uint32_t) {
             Buffer b = silence(1.4f);
             for (int k = 0; k < 3; ++k) {
                 Buffer cry = tone(0.32f, [](float t) { return 1500.0f - 1500.0f * t; }, 9, 0.02f, 0.25f);
                 addAt(b, formants(cry, {{1800.0f, 3.0f}, {3000.0f, 4.0f}}), samplesOf(0.4f * static_cast<float>(k)), 1.0f - 0.2f * static_cast<float>(k));
             }
             normalize(b, 0.8f);
             return b;
         }},
        {"buoy_bell", [](uint32_t) { Buffer b = bell(520.0f, 2.5f, 1.2f); normalize(b, 0.6f); return b; }},
        {"horn", [](uint32_t) {
             // A decay of 3 s against 0.6 s of sound keeps the note nearly level: about 0.82 is
             // left at the end.
             Buffer b = tone(0.6f, [](float) { return 410.0f; }, 9, 0.01f, 3.0f);
             mixInto(b, tone(0.6f, [](float) { return 512.0f; }, 9, 0.01f, 3.0f), 1.0f);
             normalize(b, 0.6f);
             return b;
         }},
        {"bike_bell", [](uint32_t) {
             Buffer b = silence(0.8f);
             addAt(b, bell(2100.0f, 0.4f, 0.3f), 0, 1.0f);
             addAt(b, bell(2100.0f, 0.4f, 0.3f), samplesOf(0.18f), 1.0f);
             normalize(b, 0.6f);
             return b;
         }},
        {"clink", [](uint32_t) { Buffer b = bell(2600.0f, 0.6f, 0.15f); normalize(b, 0.5f); return b; }},
        {"timer", [](uint32_t) {
             Buffer b = silence(1.2f);
             for (int k = 0; k < 3; ++k) addAt(b, bell(1760.0f, 0.3f, 0.2f), samplesOf(0.35f * static_cast<float>(k)), 1.0f);
             normalize(b, 0.5f);
             return b;
         }},
        {"whistle", [](uint32_t) {
             Buffer b = tone(0.7f, [](float t) { return 2900.0f + 180.0f * std::sin(2 * kPi * 28.0f * t); }, 2, 0.01f, 2.0f);
             normalize(b, 0.6f);
             return b;
         }},
        {"cheer", [](uint32_t s) {
             Rng r(s);
             Buffer b = noiseBurst(r, 2.5f, 300.0f, 2500.0f, 0.4f, 1.0f);
             mixInto(b, babble(r, 2.5f, 20, 0.3f), 1.0f);
             normalize(b, 0.8f);
             return b;
         }},
        {"door_bell", [](uint32_t) {
             Buffer b = silence(1.6f);
             addAt(b, bell(660.0f, 1.2f, 0.6f), 0, 1.0f);
             addAt(b, bell(524.0f, 1.2f, 0.6f), samplesOf(0.4f), 1.0f);
             normalize(b, 0.6f);
             return b;
         }},
        {"register", [](uint32_t) { Buffer b = bell(1320.0f, 1.0f, 0.4f); normalize(b, 0.5f); return b; }},
        {"hangers", [](uint32_t s) {
             Rng r(s);
             Buffer b = silence(0.8f);
             // Starts below 0.5 s plus 0.2 s of ringing stay inside the 0.8 s buffer, so nothing
             // wraps.
             for (int k = 0; k < 4; ++k) addAt(b, bell(r.range(3000.0f, 4200.0f), 0.2f, 0.05f), samplesOf(r.range(0.0f, 0.5f)), 1.0f);
             normalize(b, 0.4f);
             return b;
         }},
        {"beep", [](uint32_t) {
             Buffer b = silence(0.8f);
             for (int k = 0; k < 3; ++k) {
                 // Each beep is 1.5 times as high as the last: 880, 1320 and 1980 Hz.
                 const float f = 880.0f * std::pow(1.5f, static_cast<float>(k));
                 addAt(b, tone(0.1f, [=](float) { return f; }, 1, 0.005f, 0.3f), samplesOf(0.15f * static_cast<float>(k)), 1.0f);
             }
             normalize(b, 0.5f);
             return b;
         }},
        {"whoosh", [](uint32_t s) { Rng r(s); Buffer b = noiseBurst(r, 1.5f, 200.0f, 1800.0f, 0.6f, 0.5f); normalize(b, 0.6f); return b; }},
        {"frog", [](uint32_t) {
             Buffer b = silence(0.9f);
             for (int k = 0; k < 2; ++k) {
                 Buffer croak = tone(0.25f, [](float) { return 210.0f; }, 12, 0.01f, 0.2f);
                 // Chops the croak into pulses 18 times a second. The quiet half keeps a level of
                 // 0.2, so the voice pulses without breaking off.
                 for (size_t i = 0; i < croak.size(); ++i) croak[i] *= std::sin(2 * kPi * 18.0f * static_cast<float>(i) / kRate) > 0 ? 1.0f : 0.2f;
                 addAt(b, formants(croak, {{600.0f, 3.0f}, {1400.0f, 4.0f}}), samplesOf(0.4f * static_cast<float>(k)), 1.0f);
             }
             normalize(b, 0.7f);
             return b;
         }},
        {"duck", [](uint32_t) {
             Buffer b = silence(0.9f);
             for (int k = 0; k < 3; ++k) {
                 Buffer quack = tone(0.16f, [](float t) { return 260.0f - 200.0f * t; }, 14, 0.005f, 0.12f);
                 addAt(b, formants(quack, {{1000.0f, 3.0f}, {2400.0f, 4.0f}}), samplesOf(0.25f * static_cast<float>(k)), 1.0f);
             }
             normalize(b, 0.7f);
             return b;
         }},
        {"splash", [](uint32_t s) { Rng r(s); Buffer b = noiseBurst(r, 0.9f, 400.0f, 5000.0f, 0.01f, 0.25f); normalize(b, 0.6f); return b; }},
        {"church_bell", [](uint32_t) {
             Buffer b = silence(3.5f);
             addAt(b, bell(330.0f, 3.0f, 1.8f), 0, 1.0f);
             addAt(b, bell(330.0f, 2.0f, 1.8f), samplesOf(1.4f), 0.8f);
             normalize(b, 0.6f);
             return b;
         }},
        {"pigeon", [](uint32_t) {
             Buffer b = silence(1.2f);
             for (float at : {0.0f, 0.35f, 0.6f}) addAt(b, tone(0.25f, [](float t) { return 420.0f + 80.0f * std::sin(t * 20.0f); }, 3, 0.05f, 0.2f), samplesOf(at), 1.0f);
             normalize(b, 0.6f);
             return b;
         }},
        {"clock_chime", [](uint32_t) {
             Buffer b = silence(2.6f);
             const float melody[] = {659.3f, 523.3f, 587.3f, 392.0f};
             for (int k = 0; k < 4; ++k) addAt(b, bell(melody[k], 1.2f, 0.7f), samplesOf(0.45f * static_cast<float>(k)), 1.0f);
             normalize(b, 0.5f);
             return b;
         }},
        {"roar", [](uint32_t s) {
             Rng r(s);
             Buffer b = tone(2.2f, [](float t) { return 70.0f + 25.0f * std::sin(t * 3.0f) - 10.0f * t; }, 24, 0.25f, 1.4f);
             // Must have the same length as `b`, because the next loop indexes both with one
             // counter.
             Buffer growl = noiseBurst(r, 2.2f, 60.0f, 900.0f, 0.25f, 1.4f);
             for (size_t i = 0; i < b.size(); ++i) b[i] = b[i] * (0.7f + 0.3f * std::sin(2 * kPi * 23.0f * static_cast<float>(i) / kRate)) + growl[i] * 2.0f;
             b = formants(b, {{350.0f, 2.0f}, {800.0f, 3.0f}, {1600.0f, 4.0f}});
             normalize(b, 0.85f);
             return b;
         }},
        {"screech", [](uint32_t) {
             Buffer b = tone(0.9f, [](float t) { return 2600.0f - 1400.0f * t + 200.0f * std::sin(t * 60.0f); }, 6, 0.02f, 0.5f);
             b = formants(b, {{2200.0f, 2.0f}, {3500.0f, 3.0f}});
             normalize(b, 0.7f);
             return b;
         }},
    };
    return table;
}

}  // namespace

// An unknown name gives an empty buffer, which callers can tell from a sound, not an error.
std::vector<float> synthesize(const std::string& name, uint32_t seed) {
    const auto& table = recipes();
    auto it = table.find(name);
    if (it == table.end()) return {};
    // The name's length and first letter shift the seed, so recipes given one seed need not draw
    // the same numbers; names alike in both still share it. front() has a character to read here
    // because every key in the table is non-empty.
    return it->second(seed + hash32(static_cast<uint32_t>(name.size()), static_cast<uint32_t>(name.front())));
}

// Copied once from the recipe table, so the names come in the map's sorted order, not the order
// written above.
const std::vector<std::string>& soundNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& [name, recipe] : recipes()) out.push_back(name);
        return out;
    }();
    return names;
}

// Encodes mono samples at kSampleRate at variable bitrate, with `quality` handed to the encoder as
// it is. It fails if the encoder rejects these settings; only `info` exists by then, so only that
// is cleared.
velmo::Result<std::vector<uint8_t>> encodeOgg(const std::vector<float>& samples, float quality, uint32_t serial) {
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 1, kSampleRate, quality) != 0) {
        vorbis_info_clear(&info);
        return velmo::fail("the Vorbis encoder refused mono at ", std::to_string(kSampleRate), " Hz");
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "velmo-worldgen");
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // `serial` labels the stream inside Ogg. The mask drops the top bit so that the int is never
    // negative: 0x80000001 becomes 1.
    ogg_stream_init(&stream, static_cast<int>(serial & 0x7fffffff));

    std::vector<uint8_t> out;
    ogg_page page;
    // A page points into memory owned by the stream, which later calls reuse, so its bytes are
    // copied out at once.
    auto writePage = [&out](const ogg_page& p) {
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };
    ogg_packet header, headerComment, headerCode;
    // A decoder needs these three packets first and in this order. They are flushed, not merely
    // paged out, so that the audio begins on a page of its own.
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    while (ogg_stream_flush(&stream, &page) != 0) writePage(page);

    // Moves whatever the encoder has ready through block, packet and page. It must run after each
    // write; an incomplete block or page stays inside the library until more data or the end
    // arrives.
    auto drain = [&] {
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) writePage(page);
            }
        }
    };
    const size_t chunk = 1024;
    for (size_t at = 0; at < samples.size(); at += chunk) {
        // The last chunk takes what remains: 2500 samples go as 1024, 1024 and 452. It is never 0
        // here, which matters because writing 0 samples means the end.
        const size_t count = std::min(chunk, samples.size() - at);
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
        // Samples beyond full scale are cut to -1..1, so a caller who skips normalize() gets
        // clipping, not an error.
        for (size_t i = 0; i < count; ++i) buffer[0][i] = std::clamp(samples[at + i], -1.0f, 1.0f);
        vorbis_analysis_wrote(&dsp, static_cast<int>(count));
        drain();
    }
    // Lets the encoder finish its held-back samples and mark the last packet. The drain() after it
    // collects them, and the flush writes the final, partly filled page.
    vorbis_analysis_wrote(&dsp, 0);  // the end of the stream
    drain();
    while (ogg_stream_flush(&stream, &page) != 0) writePage(page);
    // The block and the encoder state go before `info`, which they were set up from. `out` holds
    // its own copies and is not affected.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

}  // namespace worldgen

/*
 * Lattice noise in which randomness comes from hashing integer cell coordinates with a seed, so no
 * state is kept between calls. The gradient noises pick a direction at the corners of the cell
 * around a point and blend the corners' contributions; cells2 hashes a point into the cells around
 * it and takes the nearest distance. The fractal sums call the gradient noises at rising
 * frequencies with a different seed per octave. Tiling works by wrapping cell coordinates before
 * they are hashed, so the period must grow with the frequency.
 */
#include "noise.h"

#include <cmath>

namespace worldgen {
namespace {

// The first and second derivatives are zero at 0 and 1, so neighbouring cells join without visible
// creases.
float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

int wrap(int i, int period) {
    if (period <= 0) return i;
    // C++'s remainder keeps the sign of i: with period 8, -1 gives -1 and needs the added 8 to
    // become 7. A period of 0 or less means no wrapping.
    const int m = i % period;
    return m < 0 ? m + period : m;
}

glm::vec2 gradient2(int x, int y, uint32_t seed) {
    const float a = hashUnit(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed) * 6.2831853f;
    return {std::cos(a), std::sin(a)};
}

glm::vec3 gradient3(int x, int y, int z, uint32_t seed) {
    // One of the 12 cube-edge directions, as in improved Perlin noise.
    static const glm::vec3 g[12] = {{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {1, 0, 1}, {-1, 0, 1},
                                    {1, 0, -1}, {-1, 0, -1}, {0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1}};
    return g[hash32(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z), seed) % 12];
}

}  // namespace

uint32_t hash32(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // The inputs are folded in one after another, so their order matters. Unsigned overflow wraps
    // by definition, and changing a constant here changes all generated content.
    uint32_t h = 0x9E3779B9u ^ a;
    auto mix = [&h](uint32_t v) {
        h ^= v + 0x7F4A7C15u + (h << 6) + (h >> 2);
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
        h *= 0xC2B2AE35u;
        h ^= h >> 16;
    };
    mix(b);
    mix(c);
    mix(d);
    mix(a * 0x27D4EB2Du);
    return h;
}

float hashUnit(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // A float holds 24 bits exactly, so the top 24 give at most 16777215 / 16777216. Converting
    // all 32 could round up to 1.0.
    return static_cast<float>(hash32(a, b, c, d) >> 8) * (1.0f / 16777216.0f);
}

float noise2(glm::vec2 p, uint32_t seed, int period) { return noise2(p, seed, glm::ivec2(period)); }

float noise2(glm::vec2 p, uint32_t seed, glm::ivec2 period) {
    // floor rather than a cast, which would round toward zero: -0.25 belongs to cell -1 with
    // fraction 0.75.
    const int x0 = static_cast<int>(std::floor(p.x)), y0 = static_cast<int>(std::floor(p.y));
    const float fx = p.x - static_cast<float>(x0), fy = p.y - static_cast<float>(y0);
    auto dot = [&](int dx, int dy) {
        const glm::vec2 g = gradient2(wrap(x0 + dx, period.x), wrap(y0 + dy, period.y), seed);
        return g.x * (fx - static_cast<float>(dx)) + g.y * (fy - static_cast<float>(dy));
    };
    const float u = fade(fx), v = fade(fy);
    const float a = dot(0, 0) + (dot(1, 0) - dot(0, 0)) * u;
    const float b = dot(0, 1) + (dot(1, 1) - dot(0, 1)) * u;
    // With unit gradients the blend peaks near 0.707, in the middle of a cell, and this factor
    // stretches it to about 1.
    return (a + (b - a) * v) * 1.41f;
}

float noise3(glm::vec3 p, uint32_t seed) {
    const int x0 = static_cast<int>(std::floor(p.x)), y0 = static_cast<int>(std::floor(p.y)), z0 = static_cast<int>(std::floor(p.z));
    const glm::vec3 f = p - glm::vec3(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(z0));
    auto dot = [&](int dx, int dy, int dz) {
        return glm::dot(gradient3(x0 + dx, y0 + dy, z0 + dz, seed), f - glm::vec3(static_cast<float>(dx), static_cast<float>(dy), static_cast<float>(dz)));
    };
    const float u = fade(f.x), v = fade(f.y), w = fade(f.z);
    auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    const float x00 = lerp(dot(0, 0, 0), dot(1, 0, 0), u), x10 = lerp(dot(0, 1, 0), dot(1, 1, 0), u);
    const float x01 = lerp(dot(0, 0, 1), dot(1, 0, 1), u), x11 = lerp(dot(0, 1, 1), dot(1, 1, 1), u);
    return lerp(lerp(x00, x10, v), lerp(x01, x11, v), w);
}

float fbm2(glm::vec2 p, uint32_t seed, int octaves, int period, float gain) {
    float sum = 0.0f, amplitude = 1.0f, norm = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        // The period doubles together with p, so the octaves tile over the same stretch. The sum
        // is divided by the amplitudes used, 1.75 for three octaves at gain 0.5; octaves must be
        // at least 1, or this is 0 / 0.
        sum += amplitude * noise2(p, seed + static_cast<uint32_t>(o) * 101u, period);
        norm += amplitude;
        amplitude *= gain;
        p *= 2.0f;
        period *= 2;
    }
    return sum / norm;
}

float fbm3(glm::vec3 p, uint32_t seed, int octaves, float gain) {
    float sum = 0.0f, amplitude = 1.0f, norm = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * noise3(p, seed + static_cast<uint32_t>(o) * 101u);
        norm += amplitude;
        amplitude *= gain;
        // Without a period to keep, the factor may be off 2 and the offset moves the octaves'
        // lattices apart, so their zeros at lattice points do not line up.
        p = p * 2.03f + glm::vec3(1.7f, 9.2f, 3.1f);
    }
    return sum / norm;
}

float cells2(glm::vec2 p, uint32_t seed, int period) {
    const int x0 = static_cast<int>(std::floor(p.x)), y0 = static_cast<int>(std::floor(p.y));
    float best = 9.0f;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int cx = x0 + dx, cy = y0 + dy;
            const uint32_t hx = static_cast<uint32_t>(wrap(cx, period)), hy = static_cast<uint32_t>(wrap(cy, period));
            // The hash uses the wrapped cell but the position the unwrapped one, so a point across
            // the seam is the same point at its true distance.
            const glm::vec2 point(static_cast<float>(cx) + hashUnit(hx, hy, seed, 1), static_cast<float>(cy) + hashUnit(hx, hy, seed, 2));
            best = std::min(best, glm::length(point - p));
        }
    }
    return best;
}

}  // namespace worldgen

#include "platform/random.h"

#include <algorithm>

namespace velmo {
namespace {

uint64_t splitmix64(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

constexpr uint32_t rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

}  // namespace

Random::Random(uint64_t seed) {
    uint64_t mix = seed;
    const uint64_t a = splitmix64(mix);
    const uint64_t b = splitmix64(mix);
    state_[0] = static_cast<uint32_t>(a);
    state_[1] = static_cast<uint32_t>(a >> 32);
    state_[2] = static_cast<uint32_t>(b);
    state_[3] = static_cast<uint32_t>(b >> 32);
    // splitmix64 is a bijection of its counter, so two consecutive outputs are never both
    // zero; the all-zero state (which xoshiro never leaves) cannot occur.
}

uint32_t Random::nextU32() {
    const uint32_t result = rotl(state_[1] * 5, 7) * 9;
    const uint32_t t = state_[1] << 9;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 11);
    return result;
}

float Random::value() {
    // The top 24 bits over 2^24 - 1: both 0 and 1 are reachable. One correctly rounded
    // double division and one conversion, identical under any IEEE implementation.
    const uint32_t bits = nextU32() >> 8;
    return static_cast<float>(static_cast<double>(bits) / 16777215.0);
}

float Random::range(float min, float max) {
    const double t = value();
    // Separate statements: a compiler may not fuse them into one multiply-add, whose
    // rounding would differ between targets.
    const double span = static_cast<double>(max) - static_cast<double>(min);
    const double offset = span * t;
    const auto result = static_cast<float>(static_cast<double>(min) + offset);
    return std::clamp(result, std::min(min, max), std::max(min, max));
}

int Random::range(int min, int maxExclusive) {
    if (maxExclusive <= min) return min;
    const auto span = static_cast<uint32_t>(static_cast<int64_t>(maxExclusive) - min);
    // Lemire's multiply-and-reject: unbiased, usually one draw.
    uint64_t product = static_cast<uint64_t>(nextU32()) * span;
    auto low = static_cast<uint32_t>(product);
    if (low < span) {
        const uint32_t threshold = (0u - span) % span;
        while (low < threshold) {
            product = static_cast<uint64_t>(nextU32()) * span;
            low = static_cast<uint32_t>(product);
        }
    }
    return static_cast<int>(static_cast<int64_t>(min) + static_cast<int64_t>(product >> 32));
}

glm::vec3 Random::insideUnitSphere() {
    for (;;) {
        const float x = range(-1.0f, 1.0f);
        const float y = range(-1.0f, 1.0f);
        const float z = range(-1.0f, 1.0f);
        const float xx = x * x;
        const float yy = y * y;
        const float zz = z * z;
        const float lengthSquared = xx + yy + zz;
        if (lengthSquared <= 1.0f) return {x, y, z};
    }
}

}  // namespace velmo

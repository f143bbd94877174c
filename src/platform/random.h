// Random: seedable uniform random numbers that come out the same for a seed on every
// platform and standard library. The generator is xoshiro128** (Blackman and Vigna),
// its 128-bit state filled from the 64-bit seed with splitmix64; every mapping to a range
// is done here in plain integer and IEEE arithmetic (no std::uniform_*_distribution,
// whose results differ between standard libraries).
//
// A Random is a value: copy it to fork a sequence. Not thread-safe; give each thread its
// own. Nothing fails.
#pragma once

#include <cstdint>

#include <glm/glm.hpp>

namespace velmo {

class Random {
public:
    explicit Random(uint64_t seed);

    // The next raw 32-bit output of the generator.
    uint32_t nextU32();

    // A float in [0, 1], both ends included (2^24 evenly spaced values).
    float value();
    // A float between min and max, both included. With min > max the roles swap;
    // with min == max the answer is min.
    float range(float min, float max);
    // An int in [min, maxExclusive), without bias; min when maxExclusive <= min.
    int range(int min, int maxExclusive);
    // A point uniformly distributed inside the ball of radius 1 (length <= 1).
    glm::vec3 insideUnitSphere();

private:
    uint32_t state_[4];
};

}  // namespace velmo

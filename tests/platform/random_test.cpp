/*
 * Checks the random number generator: exact raw output for given seeds, repeatability, and the
 * limits and spread of float, integer and sphere draws. The generators are seeded with constants,
 * so the statistical bounds face the same draws on each run.
 */
#include "platform/random.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(Random, RawSequenceIsFixedPerSeedOnEveryPlatform) {
    // xoshiro128** seeded with splitmix64, computed with an independent reference (which
    // reproduces the published vector 11520, 0, 5927040, 70819200 for the state 1, 2, 3, 4).
    struct Case {
        uint64_t seed;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {0, {0xdec9045du, 0x9a089d75u, 0xab77d362u, 0xc3e16405u}},
        {42, {0x69e85a2au, 0xf843fad0u, 0x0105185fu, 0x8a1f1ea6u}},
    };
    for (const Case& c : cases) {
        Random random(c.seed);
        for (uint32_t expected : c.expected) EXPECT_EQ(random.nextU32(), expected) << "seed " << c.seed;
    }
}

TEST(Random, SameSeedSameNumbersDifferentSeedDifferentNumbers) {
    Random a(7), b(7), c(8);
    int differences = 0;
    for (int i = 0; i < 100; ++i) {
        const float x = a.value();
        EXPECT_EQ(x, b.value());
        EXPECT_EQ(a.range(-5, 5), b.range(-5, 5));
        if (x != c.value()) ++differences;
        // The value is not needed; the draw keeps c at the same step of its sequence as a and b.
        c.range(-5, 5);
    }
    EXPECT_GT(differences, 90);
}

TEST(Random, FloatRangesStayInsideBothEndsAndCoverThem) {
    struct Case {
        float min, max;
    };
    // The rows include equal ends, which can give just 2.5, and reversed ends, which must work
    // like ordered ones.
    const Case cases[] = {{0.0f, 1.0f}, {-3.0f, -1.0f}, {-1e-7f, 1e-7f}, {2.5f, 2.5f}, {10.0f, -10.0f}, {-1e30f, 1e30f}};
    for (const Case& c : cases) {
        Random random(99);
        const float low = std::fmin(c.min, c.max), high = std::fmax(c.min, c.max);
        // Each starts at the opposite end, so the draws have to pull it across the range.
        float seenLow = high, seenHigh = low;
        for (int i = 0; i < 20'000; ++i) {
            const float v = random.range(c.min, c.max);
            ASSERT_GE(v, low) << c.min << ".." << c.max;
            ASSERT_LE(v, high) << c.min << ".." << c.max;
            seenLow = std::fmin(seenLow, v);
            seenHigh = std::fmax(seenHigh, v);
        }
        // For -3 to -1 a tenth is 0.2: the smallest draw must be at most -2.8 and the largest at
        // least -1.2.
        const float tenth = (high - low) / 10.0f;
        EXPECT_LE(seenLow, low + tenth) << "the low end is reached";
        EXPECT_GE(seenHigh, high - tenth) << "the high end is reached";
    }
}

TEST(Random, ValueReachesExactlyZeroAndOne) {
    // value() has 2^24 outcomes, so each end turns up after about 17 million draws.
    Random random(1);
    bool sawOne = false, sawZero = false;
    // The cap is about twelve times the expected wait for one end, so missing an end by bad luck
    // is very unlikely.
    for (int i = 0; i < 200'000'000 && !(sawOne && sawZero); ++i) {
        const float v = random.value();
        ASSERT_LE(v, 1.0f);
        ASSERT_GE(v, 0.0f);
        sawOne |= v == 1.0f;
        sawZero |= v == 0.0f;
    }
    EXPECT_TRUE(sawOne);
    EXPECT_TRUE(sawZero);
}

TEST(Random, IntRangesExcludeTheTopAndHitEveryValue) {
    struct Case {
        int min, maxExclusive;
    };
    const Case cases[] = {{0, 1}, {0, 10}, {-5, 5}, {-20, -17}, {INT32_MIN, INT32_MIN + 3}, {INT32_MAX - 2, INT32_MAX}};
    for (const Case& c : cases) {
        Random random(5);
        // One counter per possible value. The difference is taken in int, so rows must stay
        // narrow: INT32_MIN to INT32_MIN + 3 gives 3.
        std::vector<int> hits(static_cast<size_t>(c.maxExclusive - c.min), 0);
        for (int i = 0; i < 5'000; ++i) {
            const int v = random.range(c.min, c.maxExclusive);
            ASSERT_GE(v, c.min);
            ASSERT_LT(v, c.maxExclusive);
            ++hits[static_cast<size_t>(v - c.min)];
        }
        for (size_t k = 0; k < hits.size(); ++k) EXPECT_GT(hits[k], 0) << c.min << "+" << k;
    }
    Random random(5);
    // An empty or reversed range returns its first argument.
    EXPECT_EQ(random.range(3, 3), 3);
    EXPECT_EQ(random.range(3, -10), 3);
    // The whole int range: no overflow in the span.
    for (int i = 0; i < 1000; ++i) {
        // The span here is 2^32 - 1, which does not fit a signed int. The lower limit needs no
        // check, as no int lies below it.
        const int v = random.range(INT32_MIN, INT32_MAX);
        ASSERT_LT(v, INT32_MAX);
    }
}

TEST(Random, InsideUnitSphereFillsTheBall) {
    Random random(3);
    int octants[8] = {};
    int nearSurface = 0;
    for (int i = 0; i < 8'000; ++i) {
        const glm::vec3 p = random.insideUnitSphere();
        const float length = glm::length(p);
        ASSERT_LE(length, 1.0f + 1e-6f);
        nearSurface += length > 0.9f;
        // Each sign supplies one bit of the index: (0.5, -0.2, 0.1) gives 1 + 0 + 4 = 5. An even
        // spread puts 8000 / 8 = 1000 points in each octant.
        ++octants[(p.x > 0) | ((p.y > 0) << 1) | ((p.z > 0) << 2)];
    }
    for (int count : octants) EXPECT_NEAR(count, 1000, 150);
    // Uniform in volume: 1 - 0.9^3 = 27.1% of the points lie in the outer shell.
    EXPECT_NEAR(nearSurface / 8000.0, 0.271, 0.03);
}

}  // namespace
}  // namespace velmo

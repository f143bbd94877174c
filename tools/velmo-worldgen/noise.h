// Noise for generated content: gradient noise in 2D (optionally periodic, for tileable
// textures) and 3D (for panoramas, sampled on directions, and for displacing meshes), and
// fractal sums of it. Pure integer hashing and IEEE arithmetic: the same seed gives the same
// values on every run.
//
// Thread safety: pure functions.
#pragma once

#include <glm/glm.hpp>

#include <cstdint>

namespace worldgen {

uint32_t hash32(uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0);
// A float in [0, 1) from a hash of the inputs.
float hashUnit(uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0);

// Gradient noise, about -1..1. With period > 0 the 2D noise repeats every `period` units
// in x and y.
float noise2(glm::vec2 p, uint32_t seed, int period = 0);
// The same with its own period along each axis (stretched patterns that still tile).
float noise2(glm::vec2 p, uint32_t seed, glm::ivec2 period);
float noise3(glm::vec3 p, uint32_t seed);

// Fractal sums: octaves of noise, each at twice the frequency and `gain` times the
// amplitude of the one before, normalised back to about -1..1.
float fbm2(glm::vec2 p, uint32_t seed, int octaves, int period = 0, float gain = 0.5f);
float fbm3(glm::vec3 p, uint32_t seed, int octaves, float gain = 0.5f);

// Distance to the nearest of jittered cell points (Worley), 0..~1, periodic like noise2.
float cells2(glm::vec2 p, uint32_t seed, int period = 0);

}  // namespace worldgen

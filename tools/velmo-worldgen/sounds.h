// Sounds for generated environments, synthesised: ambient loops (wind, waves, traffic,
// crowds, rooms, insects) that repeat without a seam, and short clips (animal calls,
// birdsong, bells, whistles) made from filtered noise, FM and formant-filtered tones with
// envelopes. Mono, 22 050 Hz, written as Ogg Vorbis.
//
// Each sound is a pure function of its name and seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace worldgen {

inline constexpr int kSampleRate = 22050;

// The sound named `name` (see kSoundNames), samples in -1..1.
std::vector<float> synthesize(const std::string& name, uint32_t seed);
// Every name synthesize knows.
const std::vector<std::string>& soundNames();

// Ogg Vorbis bytes of mono samples at kSampleRate (quality -0.1 .. 1).
velmo::Result<std::vector<uint8_t>> encodeOgg(const std::vector<float>& samples, float quality, uint32_t serial);

}  // namespace worldgen

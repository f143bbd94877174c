// Hostile pictures made in code, for the tests of every picture reader: a progressive JPEG
// whose few bytes ask the decoder to pass over a large picture once per scan.
#pragma once

#include <cstdint>
#include <vector>

namespace velmo::test {

// A well-formed grey progressive JPEG of width x height (each at most 65535) whose
// coefficients are all zero (a flat mid-grey picture once decoded), written as one DC scan
// (when `withDc`) and then `acScans` AC scans of a valid progression (each coefficient band
// first at the lowest precision, then refined one bit at a time: up to 63 x 14 scans). Each
// AC scan codes its blocks as runs of empty blocks, a few dozen bytes however large the
// picture; the DC scan costs one bit a block.
std::vector<uint8_t> progressiveJpeg(uint32_t width, uint32_t height, int acScans, bool withDc = true);

}  // namespace velmo::test

// The benchmark model package: content of the kinds and sizes a real model package holds, so
// that load figures measure what a user's load costs.
//
// generateBenchPackage(dir, megabytes, sourceDir) writes
//   dir/folder/            the package's source folder:
//     Bench.objt           the template: the model under a root, imported from Bench.glb
//     Bench.glb            a glTF 2.0 binary: tiles of a terrain mesh (positions, normals,
//                          texture coordinates, 32-bit indices; heights from the photograph's
//                          brightness), each tile with its own material and embedded
//                          photographic base colour picture (JPEG and PNG in turn) and one
//                          shared normal map (PNG) made from the heights
//     BGImage.png          a photographic PNG background
//     Bench.mp3            the information clip: synthesised music (plucked chords and a
//                          bass line), 3 minutes per 50 MB of package, by `lame -b 128`
//     Bench_voice.mp3      a 4-second synthesised voice (vowel formants), by `lame`
//     Sounds/Ambient.ogg   a 20-second ambience (filtered noise and a tone), by `oggenc`;
//                          not on the model load's path
//   dir/Bench.dat          the folder packed and scrambled for the name Bench.dat
//   dir/Bench.asset        the folder packed plainly
// The photographs are the Mondello beach panorama (tests/data/pictures/mondello.jpg, CC0)
// resampled to the sizes needed from random crops, mirrored and tinted, with a little noise
// of the strength a camera's sensor leaves, so that they compress like camera pictures of
// that size. Pictures scale with the package up to 16 tiles (about 67 M pixels decoded, within
// the package picture budget); above that, the mesh takes the rest. Deterministic for a
// given size (fixed seeds; lame is deterministic, oggenc with a fixed stream serial).
//
// Needs `lame` and `oggenc` on PATH (scripts/setup installs them).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace velmo::bench {

struct BenchPackage {
    std::filesystem::path folder, dat, asset;
    size_t pictures = 0;       // pictures the model load decodes
    size_t meshVertices = 0;
};

Result<BenchPackage> generateBenchPackage(const std::filesystem::path& dir, size_t megabytes,
                                          const std::filesystem::path& sourceDir);

}  // namespace velmo::bench

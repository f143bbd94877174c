// The preview's sky: "--sky FILE" before the first frame and the directive "@sky FILE" at
// its place in a script. FILE is an equirectangular panorama (2:1 is best): a Radiance
// .hdr (linear light, told by its "#?" signature), a PNG or a JPEG (sRGB); it becomes the
// scene's sky (the RenderSettings skybox texture "_Tex"), which every camera that clears
// to the sky shows and which lights every lit model. The module may later set a sky of its
// own (an environment's), which then takes its place.
//
// Orientation: row 0 is straight up, the middle row the horizon, the last row straight
// down; column 0.5 (the picture's centre) faces +Z, the way the model view's camera looks,
// column 0.75 faces +X (to its right), 0.25 faces -X and the left and right edges -Z
// (behind the camera). Seen from inside, the picture is not mirrored.
//
// Failure: a file that cannot be read, is larger than kMaxSkyFileBytes, or does not decode
// (also above 8192 pixels a side) is an error naming the file; the sky stays as it was.
//
// Thread safety: the preview's main thread (the module's).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "platform/render/texture.h"
#include "platform/result.h"
#include "platform/scene.h"

namespace velmo::preview {

inline constexpr std::string_view kSkyHelp = R"(Sky:
  @sky FILE                  makes FILE (an equirectangular panorama: Radiance .hdr, PNG or
      JPEG; the rest of the line, blanks included) the sky and its light from the next
      frame on, as --sky FILE does before the first frame. Row 0 is straight up, the
      picture's centre faces +Z (where the camera looks), three quarters across faces +X.
)";

inline constexpr uint64_t kMaxSkyFileBytes = uint64_t{256} << 20;

// Reads and decodes a panorama file.
Result<std::shared_ptr<const Texture>> loadSkyPanorama(const std::string& path);

// Puts the panorama in `path` into the scene's sky.
Status setSky(Scene& scene, const std::string& path);

// Registers --sky FILE.
void addSkyOption(CLI::App& app, std::string& path);

// nullopt: not a @sky line. An error: a @sky line without a file. Else the file name.
std::optional<Result<std::string>> parseSkyLine(std::string_view line);

}  // namespace velmo::preview

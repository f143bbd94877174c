// The preview's camera: --camera SOURCE feeds the AR view's image-target tracker instead of
// the host's pushed frames, so the whole AR flow runs headless from a script.
//
//   --camera clip.mp4           a video file (anything OpenCV's video input reads), a frame
//                               per module frame
//   --camera frames/            the PNG and JPEG pictures of a folder in name order, one a
//                               module frame
//   --camera synthetic:PICTURE  the picture moved through a 640x480 frame over a plain table
//                               top, one step a module frame: 0.5 s empty, in from the right
//                               (0.5 s), held seen from its lower edge (1.5 s), tilted
//                               (1 s), out to the left (0.5 s); then no more frames
//
// A source that has ended delivers no more frames: the last one stays behind the AR view
// and targets are lost after the tracker's grace period.
//
// Thread safety: the preview's main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "module/module.h"
#include "platform/result.h"

namespace velmo::tracking {
class FrameSource;
}

namespace velmo::preview {

inline constexpr std::string_view kCameraHelp = R"(Camera (the AR view's frames):
  --camera SOURCE            a video file, a folder of pictures, or synthetic:PICTURE (the
      picture moved through the frame: in, held, tilted, out); without it the AR view
      waits for frames pushed by a host.
)";

void addCameraOption(CLI::App& app, std::string& source);

// The frames of a synthetic:PICTURE run, by module frame.
inline constexpr int kSyntheticFrames = 240;

Result<std::shared_ptr<tracking::FrameSource>> openCameraSource(const std::string& source);

// Feeds the module's AR tracker from `source`.
void attachCamera(Module& module, std::shared_ptr<tracking::FrameSource> source);

}  // namespace velmo::preview

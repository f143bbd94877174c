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

#include "preview.h"
#include "platform/result.h"

namespace velmo::tracking {
class FrameSource;
}

namespace velmo::preview {

// The frames of a synthetic:PICTURE run, by module frame.
inline constexpr int kSyntheticFrames = 240;

Result<std::shared_ptr<tracking::FrameSource>> openCameraSource(const std::string& source);

// The option group (preview.h): --camera SOURCE, opened and handed to the module's AR
// tracker before the script's first line; a source that does not open is an error.
void addCameraOptions(CLI::App& app);
Status applyCameraOptions(Preview& preview);

}  // namespace velmo::preview

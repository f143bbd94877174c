// The preview's "@download URL FILE" directive: runs one download through a
// DownloadingPanel into the module's download folder (persistent data folder +
// "/DownLoads/"), stepping frames until the panel's callback has run or the download has
// ended without completing, and reports the outcome in one line on standard error:
//   download complete: FILE, N bytes
//   download incomplete: FILE, N bytes on disk
//   download failed: FILE: REASON
// Frames step module time as usual (one step per frame) while the download runs in real
// time; between frames the preview waits 2 ms so that it does not spin.
//
// Thread safety: the preview's main thread (the module's), like the module itself.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "module/module.h"

namespace velmo::preview {

inline constexpr std::string_view kDownloadHelp = R"(Downloads:
  @download URL FILE         fetches URL into the download folder (DATA/DownLoads/FILE)
      through the download progress panel, running frames until it is complete or has
      ended without completing; one line on standard error tells the outcome, and the
      exit status is 1 when a download did not complete. A later loadAsset line can
      load the file.
)";

struct DownloadDirective {
    std::string url;
    std::string file;
};

// nullopt: not a @download line. An error: a @download line without exactly URL and FILE.
std::optional<Result<DownloadDirective>> parseDownloadLine(std::string_view line);

// Runs the download; true when it completed. `stepFrame` runs one frame of the module.
bool runDownload(Module& module, const DownloadDirective& directive, const std::function<void()>& stepFrame);

}  // namespace velmo::preview

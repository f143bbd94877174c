// The preview's start-up timing, for benchmarks: "--first-frame-clock" prints, once the first
// frame has been drawn and finished on the GPU (one of its pixels read back),
//   first_frame_clock_ns N
// on standard error, N being CLOCK_REALTIME in nanoseconds (what `date +%s%N` counts), so a
// script that notes the clock before starting the process gets its start-up to the first
// frame, without the process's exit (bench/startup_ratios.sh).
//
// Thread safety: the preview's main thread.
#pragma once

#include <CLI/CLI.hpp>

#include "platform/result.h"
#include "preview.h"

namespace velmo::preview {

void addTimingOptions(CLI::App& app);
Status applyTimingOptions(Preview& preview);

}  // namespace velmo::preview

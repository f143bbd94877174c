/*
 * Prints the wall clock once, after frame 0, when the flag asks for it. Parsing sets a file-wide
 * flag, so applyTimingOptions must run after the command line is parsed; it then takes the
 * preview's single frame listener slot.
 */
#include "timing_option.h"

#include <ctime>
#include <iostream>

namespace velmo::preview {
namespace {

bool firstFrameClock = false;

}  // namespace

void addTimingOptions(CLI::App& app) {
    app.add_flag("--first-frame-clock", firstFrameClock,
                 "print first_frame_clock_ns (CLOCK_REALTIME, as date +%s%N) on standard error once the first frame "
                 "is finished, for start-up benchmarks");
}

Status applyTimingOptions(Preview& preview) {
    if (!firstFrameClock) return {};
    preview.setFrameListener([&preview](int64_t frame) {
        if (frame != 0) return;
        // Without the readback the clock could be read while the GPU is still drawing. A device
        // that draws no pixels has nothing to wait for.
        if (render::RenderDevice* device = preview.view().device(); device != nullptr && device->drawsPixels()) {
            (void)device->readFrame({0, 0, 1, 1});  // waits for the frame to be finished
        }
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::cerr << "first_frame_clock_ns " << static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec << std::endl;
    });
    return {};
}

}  // namespace velmo::preview

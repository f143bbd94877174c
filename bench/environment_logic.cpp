// environment_logic TYPE FRAMES: the scene's logic with one environment shown (flocks spawned
// and steering, bobbing props, the ambient sound chain), nothing drawn, for FRAMES frames of
// 1/60 s inside measuredFrames(). Made for callgrind, whose instruction count is the stable
// figure of that logic on a busy machine:
//   valgrind --tool=callgrind --toggle-collect='*measuredFrames*' build/bench/environment_logic Sea 600
// (instructions / FRAMES = instructions a frame). Prints the wall time a frame as well.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "module/module.h"

namespace {

constexpr double kFrame = 1.0 / 60;

__attribute__((noinline)) void measuredFrames(velmo::Module& module, velmo::ManualClock& clock, int frames) {
    for (int i = 0; i < frames; ++i) {
        clock.advanceSeconds(kFrame);
        module.frame(kFrame);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: environment_logic TYPE FRAMES (TYPE as setEnviromentType takes it)\n");
        return 2;
    }
    const int frames = std::atoi(argv[2]);
    if (frames <= 0) {
        std::fprintf(stderr, "environment_logic: FRAMES must be a positive number\n");
        return 2;
    }
    velmo::ManualClock clock;
    velmo::Module module(velmo::ModuleOptions{"/tmp/velmo-bench-data", 1280, 720}, clock);
    module.run({"JavaAPI", "setEnviromentType", std::string(argv[1])});
    // Every flock member is out after a fraction of a second; two seconds settle them.
    for (int i = 0; i < 120; ++i) {
        clock.advanceSeconds(kFrame);
        module.frame(kFrame);
    }
    const auto start = std::chrono::steady_clock::now();
    measuredFrames(module, clock, frames);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %.3f ms a frame (%d frames, %zu scene objects)\n", argv[1], seconds * 1e3 / frames, frames, module.scene().objectCount());
    return 0;
}

// The environments' costs in the module's own scene (Google Benchmark):
//   EnvironmentLogic/<type>     one frame of the scene's logic with the environment shown and
//                               its flocks spawned (members steering, bobbing props, the ambient
//                               chain), nothing drawn: Scene::step alone
//   EnvironmentFrame/<type>     one 1280 x 720 frame with the sample Fox in the environment,
//                               headless GLES through EGL, waited for (a one-pixel read back)
//   FoxAlone                    the same frame of the Fox on the plain sky: the peer of the above
//   FoxOnSky                    the Fox before sky 0's panorama (drawn and lighting it), no
//                               environment: how much of an environment's frame the sky is
//   SwitchToFirstFrame/<type>   setEnviromentType in a fresh module (first use: template, glTF,
//                               sky and ground decoded, the sky's lighting prefiltered) until
//                               the first frame drawn with it
//   SwitchFromFarm/<type>       the same after the farm was shown (sky 0 already there: for
//                               the types under sky 0 no sky change, its first use still)
// Draw calls a frame are reported as the "draws" counter. Run the frame figures interleaved:
//   build/bench/environments_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// bench/environments_ratios.sh runs it and callgrind's instruction count of the logic.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/render/components.h"
#include "platform/render/device.h"
#include "platform/render/renderer.h"
#include "module/module.h"
#include "viewer/ModelController.h"

namespace velmo {
namespace {

constexpr double kFrame = 1.0 / 60;

struct Rig {
    ManualClock clock;
    Module module;
    std::unique_ptr<render::RenderDevice> device;
    std::unique_ptr<render::Renderer> renderer;

    Rig(bool draw, int width = 1280, int height = 720) : module(ModuleOptions{"/tmp/velmo-bench-data", width, height}, clock) {
        if (draw) {
            render::DeviceOptions options;
            options.width = width;
            options.height = height;
            if (auto headless = render::createHeadlessDevice(options)) device = std::move(headless.value());
            if (device) {
                if (auto made = render::Renderer::create(*device, module.scene())) renderer = std::move(made.value());
            }
        }
        module.run({"JavaAPI", "setMessageActivity", std::string("com.example.Receiver")});
        frame();
    }
    void frame() {
        clock.advanceSeconds(kFrame);
        module.frame(kFrame);
        // Wait for the GPU: the frame counts when it is finished.
        if (renderer) benchmark::DoNotOptimize(renderer->readFrame({0, 0, 1, 1}));
    }
    void loadFox() {
        module.run({"JavaAPI", "loadAsset", std::string(VELMO_SAMPLE_DAT)});
        while (!ModelController::Instance()->shownObject()) frame();
    }
};

const char* const kTypes[] = {"Farm", "Forest", "Sea", "City", "Lake", "Landmark", "Grassland", "Dinosaur", "Table", "Galaxy", "Stadium", "Kitchen", "Fruitshop"};

void EnvironmentLogic(benchmark::State& state, const char* type) {
    Rig rig(false);
    rig.module.run({"JavaAPI", "setEnviromentType", std::string(type)});
    for (int i = 0; i < 120; ++i) rig.frame();  // every flock member spawned
    for (auto _ : state) {
        rig.clock.advanceSeconds(kFrame);
        rig.module.frame(kFrame);
    }
}

void EnvironmentFrame(benchmark::State& state, const char* type) {
    Rig rig(true);
    if (!rig.renderer) {
        state.SkipWithError("no headless GLES");
        return;
    }
    rig.loadFox();
    rig.module.run({"JavaAPI", "setEnviromentType", std::string(type)});
    for (int i = 0; i < 30; ++i) rig.frame();
    for (auto _ : state) rig.frame();
    state.counters["draws"] = rig.renderer->lastFrame().drawCalls;
}

void FoxAlone(benchmark::State& state) {
    Rig rig(true);
    if (!rig.renderer) {
        state.SkipWithError("no headless GLES");
        return;
    }
    rig.loadFox();
    for (int i = 0; i < 30; ++i) rig.frame();
    for (auto _ : state) rig.frame();
    state.counters["draws"] = rig.renderer->lastFrame().drawCalls;
}
BENCHMARK(FoxAlone)->Unit(benchmark::kMillisecond);

void FoxOnSky(benchmark::State& state) {
    Rig rig(true);
    if (!rig.renderer) {
        state.SkipWithError("no headless GLES");
        return;
    }
    rig.loadFox();
    RenderSettings::find(rig.module.scene())->skybox->setTexture("_Tex", ModelController::Instance()->skyboxTextures.at(0).get());
    for (int i = 0; i < 30; ++i) rig.frame();
    for (auto _ : state) rig.frame();
    state.counters["draws"] = rig.renderer->lastFrame().drawCalls;
}
BENCHMARK(FoxOnSky)->Unit(benchmark::kMillisecond);

void SwitchToFirstFrame(benchmark::State& state, const char* type) {
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>(true);
        if (!rig->renderer) {
            state.SkipWithError("no headless GLES");
            return;
        }
        rig->loadFox();
        rig->frame();
        state.ResumeTiming();
        rig->module.run({"JavaAPI", "setEnviromentType", std::string(type)});
        rig->frame();
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
}

void SwitchFromFarm(benchmark::State& state, const char* type) {
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>(true);
        if (!rig->renderer) {
            state.SkipWithError("no headless GLES");
            return;
        }
        rig->loadFox();
        rig->module.run({"JavaAPI", "setEnviromentType", std::string("Farm")});
        for (int i = 0; i < 10; ++i) rig->frame();
        state.ResumeTiming();
        rig->module.run({"JavaAPI", "setEnviromentType", std::string(type)});
        rig->frame();
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
}

const bool registered = [] {
    // The module's log lines would bury the table.
    setLogSink([](std::string_view) {});
    for (const char* type : kTypes) {
        benchmark::RegisterBenchmark((std::string("EnvironmentLogic/") + type).c_str(), EnvironmentLogic, type)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("EnvironmentFrame/") + type).c_str(), EnvironmentFrame, type)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("SwitchToFirstFrame/") + type).c_str(), SwitchToFirstFrame, type)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark((std::string("SwitchFromFarm/") + type).c_str(), SwitchFromFarm, type)->Unit(benchmark::kMillisecond)->Iterations(3);
    }
    return true;
}();

}  // namespace
}  // namespace velmo

BENCHMARK_MAIN();

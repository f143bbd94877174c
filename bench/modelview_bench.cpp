// The model view's costs, in process (Google Benchmark):
//   LoadAssetToFirstFrame          loadAsset of the sample .dat through the bridge until the
//                                  first frame drawn with the model (headless GLES through
//                                  EGL when there is one, else the null device): read and
//                                  unscramble, open, template and glTF parse, copy, clip
//                                  decoding, GPU upload, placement, one frame
//   PackageOpenAndTemplateParse    the same package's open (mapped, unscrambled) and the
//                                  template parse (with its glTF) alone
//   AnimationSampling/50           one frame of 50 skinned Fox copies playing their clips:
//                                  the update phase's sampling and writing of every joint
// Run with interleaved repetitions so both load figures see the same machine state:
//   build/bench/modelview_bench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/animation/animation_players.h"
#include "platform/assets/asset_package.h"
#include "platform/assets/scrambled_package.h"
#include "platform/clock.h"
#include "platform/render/device.h"
#include "platform/render/renderer.h"
#include "module/module.h"
#include "module/module_view.h"
#include "viewer/ModelController.h"

namespace velmo {
namespace {

// The module as a host runs it (ModuleView), drawing headless.
struct RenderedModule {
    ManualClock clock;
    ModuleView view{ModuleOptions{"/tmp/velmo-bench-data", 640, 360}, clock, nullptr};
    Module& module = view.module();

    RenderedModule() {
        render::DeviceOptions options;
        options.width = 640;
        options.height = 360;
        if (auto headless = render::createHeadlessDevice(options)) {
            (void)view.attachDevice(std::move(headless.value()));
        } else {
            (void)view.attachDevice(render::createNullDevice(640, 360));
        }
        frame();
    }
    void frame() {
        clock.advanceSeconds(1.0 / 60);
        view.frame(1.0 / 60);
    }
};

void LoadAssetToFirstFrame(benchmark::State& state) {
    RenderedModule rig;
    for (auto _ : state) {
        rig.module.run({"JavaAPI", "loadAsset", std::string(VELMO_SAMPLE_DAT)});
        // The routine places the model in the routine phase of the next frame; the render
        // phase of that same frame draws it.
        while (!ModelController::Instance()->shownObject()) rig.frame();
        state.PauseTiming();
        rig.module.run({"JavaAPI", "unloadAsset", std::nullopt});
        rig.frame();
        state.ResumeTiming();
    }
    state.SetLabel(rig.view.device() && rig.view.device()->kind() == render::DeviceKind::headless ? "headless GLES"
                                                                                         : "null device");
}
BENCHMARK(LoadAssetToFirstFrame)->Unit(benchmark::kMillisecond);

void PackageOpenAndTemplateParse(benchmark::State& state) {
    for (auto _ : state) {
        scrambled::Opened opened = scrambled::openScrambledPackage(VELMO_SAMPLE_DAT);
        if (!opened) {
            state.SkipWithError(opened.error.c_str());
            return;
        }
        auto made = opened.package->loadObjectTemplate("Fox.objt");
        benchmark::DoNotOptimize(made);
        opened.package->unload();
    }
}
BENCHMARK(PackageOpenAndTemplateParse)->Unit(benchmark::kMillisecond);

void AnimationSampling(benchmark::State& state) {
    const auto copies = static_cast<int>(state.range(0));
    scrambled::Opened opened = scrambled::openScrambledPackage(VELMO_SAMPLE_DAT);
    if (!opened) {
        state.SkipWithError(opened.error.c_str());
        return;
    }
    auto fox = opened.package->loadObjectTemplate("Fox.objt");
    if (!fox) {
        state.SkipWithError(fox.message().c_str());
        return;
    }
    ManualClock clock;
    Scene scene(SceneRole::live, clock);
    for (int i = 0; i < copies; ++i) {
        SceneObject& copy = scene.instantiate(*fox.value());
        attachAnimationPlayers(copy);
    }
    scene.step(1.0 / 60);
    for (auto _ : state) scene.step(1.0 / 60);
    // items_per_second counts model frames: 1e6 / items_per_second is µs per model per frame.
    state.SetItemsProcessed(state.iterations() * copies);
}
BENCHMARK(AnimationSampling)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmo

BENCHMARK_MAIN();

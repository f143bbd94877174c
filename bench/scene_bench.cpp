// Baselines for the scene core: one frame step over many updating components, and the deep
// copy of a large template. Reported per object so later work can be held to them.
#include <benchmark/benchmark.h>

#include "platform/scene.h"

namespace velmo {
namespace {

class Spinner : public CopyableComponent<Spinner> {
public:
    void update() override {
        angle += 0.5f;
        if (angle > 360.0f) angle -= 360.0f;
    }
    float angle = 0.0f;
};

class Linked : public CopyableComponent<Linked> {
public:
    Ref<SceneObject> target;
    void remapRefs(const RefRemapper& remapper) override { remapper.remap(target); }
};

void frameStep(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    ManualClock clock;
    Scene scene(SceneRole::live, clock);
    for (int i = 0; i < count; ++i) scene.createObject("o").addComponent<Spinner>();
    scene.step(0.016);  // runs the starts
    for (auto _ : state) scene.step(0.016);
    state.counters["ns_per_object"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(frameStep)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// A template of `count` objects: a root with groups of ten children, each with two
// components, one of them pointing at a sibling (so every copy remaps a Ref).
void copyTemplate(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    Scene templates(SceneRole::templates);
    SceneObject& root = templates.createObject("root");
    SceneObject* group = nullptr;
    for (int i = 1; i < count; ++i) {
        if (i % 10 == 1) group = &templates.createObject("group", &root);
        SceneObject& node = templates.createObject("node", group);
        node.addComponent<Spinner>();
        node.addComponent<Linked>().target = group->ref();
    }
    ManualClock clock;
    Scene scene(SceneRole::live, clock);
    for (auto _ : state) {
        SceneObject& copy = scene.instantiate(root);
        benchmark::DoNotOptimize(&copy);
        state.PauseTiming();
        scene.destroy(copy);
        scene.step(0.016);
        state.ResumeTiming();
    }
    state.counters["ns_per_object"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(copyTemplate)->Arg(1'000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmo

BENCHMARK_MAIN();

// Sky change figures on the headless EGL device (llvmpipe here), glFinish included:
//  - skyChange/first/<width>: a new renderer's first frame under a new sky of that width
//    (2:1): the panorama's upload and mipmaps, the lighting programs built and first run,
//    the cube, its specular levels and SH, one 64x64 frame; less the same renderer's frame
//    without a sky change.
//  - skyChange/warm/<width>: a renderer that has lit skies before switches between two
//    panoramas already on the GPU: the cube, the levels and the SH alone, less a frame.
//  - skyChange/newPicture/<width>: a warm renderer gets a sky it has never drawn (upload,
//    mipmaps and lighting), less a frame.
//  - skyChange/firstParts/<width>: the first change's two parts on a fresh context, apart:
//    upload_ms, the panorama's upload with its mipmaps (the texture path's work), and
//    lighting_ms, ImageLighting::usePanorama (its program built and first run, the levels,
//    the SH).
//  - defaultDome/create: the lighting a renderer starts with (split-sum table, the studio
//    dome's cube and SH, on the CPU, uploaded).
// Run: build/bench/sky_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// For a cold shader cache: MESA_SHADER_CACHE_DISABLE=true build/bench/sky_bench ...
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/render/components.h"
#include "platform/render/device.h"
#include "platform/render/gl.h"
#include "platform/render/gpu_resources.h"
#include "platform/render/ibl.h"
#include "platform/render/renderer.h"
#include "platform/render/shaders.h"
#include "platform/render/texture.h"
#include "platform/scene.h"

namespace velmo::render {
namespace {

constexpr int kFrame = 64;

// A sky with some structure (a gradient and a small bright sun) at width x width/2.
std::shared_ptr<const Texture> panorama(int width, float hue) {
    const int height = width / 2;
    std::vector<float> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
            const float up = 1.0f - 2.0f * static_cast<float>(y) / static_cast<float>(height);
            const float dx = static_cast<float>(x - width / 3), dy = static_cast<float>(y - height / 4);
            const float sun = dx * dx + dy * dy < static_cast<float>(width * width) / 10000.0f ? 5000.0f : 0.0f;
            p[0] = 0.3f + 0.2f * up + sun;
            p[1] = 0.4f + hue * up + sun;
            p[2] = 0.6f + 0.3f * up + sun;
        }
    }
    return Texture::fromFloatRgb(width, height, std::move(rgb),
                                 TextureSampling{TextureWrap::repeat, TextureWrap::clamp, TextureFilter::trilinear})
        .value();
}

struct SkyScene {
    ManualClock clock;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<Renderer> renderer;
    RenderSettings* settings = nullptr;

    bool start() {
        DeviceOptions options;
        options.width = kFrame;
        options.height = kFrame;
        auto made = createHeadlessDevice(options);
        if (!made) return false;
        device = std::move(made.value());
        scene = std::make_unique<Scene>(SceneRole::live, clock);
        scene->screen() = ScreenSize{kFrame, kFrame};
        settings = &scene->createObject("RenderSettings").addComponent<RenderSettings>();
        SceneObject& camera = scene->createObject("Camera");
        camera.setPosition({0, 0, -3});
        camera.lookAt({0, 0, 0});
        camera.addComponent<Camera>().clearFlags = CameraClear::sky;
        auto renderer_ = Renderer::create(*device, *scene);
        if (!renderer_) return false;
        renderer = std::move(renderer_.value());
        return true;
    }
    ~SkyScene() {
        renderer.reset();
        scene.reset();
    }
    // One frame, glFinish included, in milliseconds.
    double frame() {
        const auto t0 = std::chrono::steady_clock::now();
        renderer->renderFrame();
        glFinish();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
};

// A frame that changes the sky, then one that does not; the change's cost is their difference.
struct ChangeTimes {
    double change = 0.0, plain = 0.0;
    int64_t runs = 0;
    void measure(SkyScene& s, const std::shared_ptr<const Texture>& sky) {
        s.settings->skybox->setTexture("_Tex", sky);
        change += s.frame();
        plain += s.frame();
        ++runs;
    }
    void report(benchmark::State& state) const {
        state.counters["change_ms"] = change / static_cast<double>(runs);
        state.counters["frame_ms"] = plain / static_cast<double>(runs);
        state.counters["sky_change_ms"] = (change - plain) / static_cast<double>(runs);
    }
};

void first(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    ChangeTimes times;
    for (auto _ : state) {
        state.PauseTiming();
        const std::shared_ptr<const Texture> sky = panorama(width, 0.1f);
        SkyScene s;
        if (!s.start()) {
            state.SkipWithError("no headless EGL device");
            return;
        }
        s.frame();  // the start-up frame under the default dome
        state.ResumeTiming();
        times.measure(s, sky);
    }
    times.report(state);
}

void warm(benchmark::State& state, bool newPictures) {
    const int width = static_cast<int>(state.range(0));
    SkyScene s;
    if (!s.start()) {
        state.SkipWithError("no headless EGL device");
        return;
    }
    std::shared_ptr<const Texture> skies[2] = {panorama(width, 0.1f), panorama(width, 0.3f)};
    for (const auto& sky : skies) {
        s.settings->skybox->setTexture("_Tex", sky);
        s.frame();
    }
    ChangeTimes times;
    for (auto _ : state) {
        if (newPictures) {
            state.PauseTiming();
            skies[times.runs % 2] = panorama(width, 0.1f + 0.01f * static_cast<float>(times.runs % 7));
            state.ResumeTiming();
        }
        times.measure(s, skies[times.runs % 2]);
    }
    times.report(state);
}

Result<gl::Program> buildProgram(const std::string& defines, const char* vertex, const char* fragment) {
    const std::string head = "#version 300 es\nprecision highp float;\nprecision highp int;\n" + defines + shaders::kCommon;
    auto compile = [](GLenum stage, const std::string& source) {
        gl::Shader shader = gl::Shader::adopt(glCreateShader(stage));
        const char* text = source.c_str();
        glShaderSource(shader.get(), 1, &text, nullptr);
        glCompileShader(shader.get());
        return shader;
    };
    const gl::Shader vs = compile(GL_VERTEX_SHADER, head + vertex), fs = compile(GL_FRAGMENT_SHADER, head + fragment);
    gl::Program program = gl::Program::make();
    glAttachShader(program.get(), vs.get());
    glAttachShader(program.get(), fs.get());
    glLinkProgram(program.get());
    GLint linked = 0;
    glGetProgramiv(program.get(), GL_LINK_STATUS, &linked);
    if (!linked) return fail("the program does not link");
    return program;
}

void firstParts(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    double upload = 0.0, lighting = 0.0;
    int64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::shared_ptr<const Texture> sky = panorama(width, 0.1f);
        SkyScene s;
        if (!s.start()) {
            state.SkipWithError("no headless EGL device");
            return;
        }
        s.frame();
        Result<ImageLighting> made = ImageLighting::create(true, buildProgram);
        if (!made) {
            state.SkipWithError(made.message().c_str());
            return;
        }
        glFinish();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const GpuTexture gpu = uploadTexture(*sky);
        glFinish();
        const auto t1 = std::chrono::steady_clock::now();
        const Status lit = made->usePanorama(gpu.texture.get(), gpu.width, gpu.height);
        glFinish();
        const auto t2 = std::chrono::steady_clock::now();
        if (!lit) {
            state.SkipWithError(lit.message().c_str());
            return;
        }
        upload += std::chrono::duration<double, std::milli>(t1 - t0).count();
        lighting += std::chrono::duration<double, std::milli>(t2 - t1).count();
        ++runs;
    }
    state.counters["upload_ms"] = upload / static_cast<double>(runs);
    state.counters["lighting_ms"] = lighting / static_cast<double>(runs);
}

// The default lighting's cost at start-up: the split-sum table and the studio dome's cube
// and SH, computed on the CPU and uploaded.
void defaultDome(benchmark::State& state) {
    SkyScene s;
    if (!s.start()) {
        state.SkipWithError("no headless EGL device");
        return;
    }
    for (auto _ : state) {
        Result<ImageLighting> lighting = ImageLighting::create(true, nullptr);
        glFinish();
        benchmark::DoNotOptimize(lighting);
    }
}

BENCHMARK(defaultDome)->Name("defaultDome/create")->Unit(benchmark::kMillisecond);
BENCHMARK(firstParts)->Name("skyChange/firstParts")->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(first)->Name("skyChange/first")->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(warm, warm, false)->Name("skyChange/warm")->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(warm, newPicture, true)->Name("skyChange/newPicture")->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace velmo::render

BENCHMARK_MAIN();

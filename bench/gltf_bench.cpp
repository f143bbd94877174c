// glTF load benchmarks: our loader against tinygltf's parse of the same bytes.
//
//   gltf_bench ratios ROUNDS FILE...   per file, in one process: rounds of (a batch of tinygltf
//                                      parses, a batch of our loads), interleaved so the machine's
//                                      drift hits both alike; prints each side's fastest batch, the
//                                      median of the per-round ratios ours/tinygltf, and our MB/s
//                                      (the file and its external buffers and images)
//   gltf_bench once ours|tinygltf FILE one load in a fresh process; prints "seconds S", the load's
//                                      own time (bench/gltf_ratios.sh runs the two in turn)
//   gltf_bench frames FILE N [WxH]     the model drawn N times on headless EGL (default 1280x720),
//                                      framed as bench/gltf_frame_ratios.sh frames it for the
//                                      reference renderer (from the model's front, its bounding
//                                      sphere touching the picture's narrower edges, field of view
//                                      60 degrees, the grey studio dome, no light), each frame
//                                      read back and encoded as PNG as the reference's are; prints
//                                      "frame_ms M" for each frame after the first
//   gltf_bench memory ours|tinygltf FILE
//                                      prints "private_extra_bytes N" and "per_file_byte R": the
//                                      process's anonymous resident memory after the load (the model
//                                      kept) minus before it, against the bytes of the file and of
//                                      the buffers and images beside it
//
// Both sides get the file and its siblings from memory read beforehand (`once` and `memory`
// map the file for ours, as a package does, and read it for tinygltf, which needs its bytes
// in its own buffer); ours runs the module's path (loadGltfShared: views into the bytes),
// tinygltf its parse with pictures handed to a callback that keeps nothing (so neither side
// copies pictures). Our load does more than the parse: it brings everything into this
// world's axes, shades flat and makes tangents where a file needs them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "platform/assets/gltf_model.h"
#include "platform/assets/mapped_file.h"
#include "platform/assets/model_components.h"
#include "platform/assets/object_template.h"
#include "platform/clock.h"
#include "platform/render/components.h"
#include "platform/render/device.h"
#include "platform/render/renderer.h"
#include "platform/scene.h"
#include "platform/entry_name.h"
#include "platform/log.h"
#include "support/tinygltf_oracle.h"

namespace fs = std::filesystem;
using namespace velmo;
using namespace velmo::render;

namespace {

std::vector<uint8_t> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file and every sibling it names, in memory.
struct Sample {
    fs::path path;
    SharedBytes bytes;
    std::map<std::string, SharedBytes> siblings;
    uint64_t totalBytes = 0;
};

Sample readSample(const fs::path& path) {
    Sample sample{path, SharedBytes(fileBytes(path)), {}, 0};
    sample.totalBytes = sample.bytes.size();
    GltfSharedResolver collect = [&](const std::string& uri) -> Result<SharedBytes> {
        SharedBytes bytes(fileBytes(path.parent_path() / uri));
        sample.totalBytes += bytes.size();
        sample.siblings[uri] = bytes;
        return bytes;
    };
    auto model = loadGltfShared(sample.bytes, path.filename().string(), collect);
    if (!model) {
        std::cerr << model.message() << "\n";
        std::exit(1);
    }
    return sample;
}

bool ours(const Sample& sample) {
    GltfSharedResolver resolver = [&](const std::string& uri) -> Result<SharedBytes> { return sample.siblings.at(uri); };
    auto model = loadGltfShared(sample.bytes, sample.path.filename().string(), resolver);
    return static_cast<bool>(model);
}

bool tinygltf(const Sample& sample) {
    ::tinygltf::Model model;
    std::string error;
    const auto fetch = [&](const std::string& uri, std::vector<unsigned char>& out) {
        auto it = sample.siblings.find(uri);
        if (it == sample.siblings.end()) return false;
        out.assign(it->second.begin(), it->second.end());
        return true;
    };
    return test::parseWithTinygltf(sample.bytes, hasExtension(sample.path.string(), ".glb"), fetch, model, error, false);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int ratios(int rounds, const std::vector<std::string>& files) {
    LogCapture quiet;  // a file's skipped-extension line once per load would drown the table
    std::printf("%-40s %10s %10s %8s %8s %9s\n", "file", "tinygltf", "ours", "median", "fastest", "ours MB/s");
    for (const std::string& file : files) {
        const Sample sample = readSample(file);
        const bool tinyOk = tinygltf(sample);
        // Batches of about 20 ms, so that small files are timed over many loads.
        const auto time = [&](auto&& one, int n) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < n; ++i) one(sample);
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
        };
        const double single = std::max(time(ours, 1), 1e-6);
        const int n = std::clamp(static_cast<int>(0.02 / single), 1, 2000);
        std::vector<double> ratio;
        double bestTiny = 1e9, bestOurs = 1e9;
        for (int r = 0; r < rounds; ++r) {
            const double tiny = tinyOk ? time(tinygltf, n) : 0;
            const double our = time(ours, n);
            bestTiny = std::min(bestTiny, tiny);
            bestOurs = std::min(bestOurs, our);
            if (tinyOk) ratio.push_back(our / tiny);
        }
        const std::string name = fs::path(file).parent_path().filename().string() + "/" + fs::path(file).filename().string();
        if (tinyOk) {
            std::printf("%-40s %8.1fus %8.1fus %8.2f %8.2f %9.0f\n", name.c_str(), bestTiny * 1e6, bestOurs * 1e6, median(ratio),
                        bestOurs / bestTiny, sample.totalBytes / bestOurs / 1e6);
        } else {
            std::printf("%-40s %10s %8.1fus %8s %8s %9.0f\n", name.c_str(), "(fails)", bestOurs * 1e6, "-", "-", sample.totalBytes / bestOurs / 1e6);
        }
        std::fflush(stdout);
    }
    return 0;
}

long anonymousKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
    }
    return 0;
}

// One load the way the module does it: the file mapped, its siblings mapped, views kept.
// `inputBytes` receives the size of the file and of every sibling it read.
Result<std::shared_ptr<const GltfModel>> mappedLoad(const fs::path& path, uint64_t* inputBytes = nullptr) {
    auto mapped = MappedFile::open(path.string());
    if (!mapped) return mapped.error();
    const SharedBytes bytes(mapped.value()->bytes(), mapped.value());
    uint64_t total = bytes.size();
    GltfSharedResolver resolver = [&](const std::string& uri) -> Result<SharedBytes> {
        auto sibling = MappedFile::open((path.parent_path() / uri).string());
        if (!sibling) return sibling.error();
        total += sibling.value()->size();
        return SharedBytes(sibling.value()->bytes(), sibling.value());
    };
    auto model = loadGltfShared(bytes, path.filename().string(), resolver);
    if (inputBytes) *inputBytes = total;
    return model;
}

bool tinygltfFromFile(const fs::path& path, ::tinygltf::Model& model, uint64_t* inputBytes = nullptr) {
    const std::vector<uint8_t> bytes = fileBytes(path);
    uint64_t total = bytes.size();
    std::string error;
    const auto fetch = [&](const std::string& uri, std::vector<unsigned char>& out) {
        out = fileBytes(path.parent_path() / uri);
        total += out.size();
        return !out.empty();
    };
    const bool ok = test::parseWithTinygltf(bytes, hasExtension(path.string(), ".glb"), fetch, model, error, false);
    if (inputBytes) *inputBytes = total;
    return ok;
}

// The load's own time, in a process that has loaded nothing before: cold allocator, cold
// caches, the file's pages in the page cache.
int once(const std::string& side, const fs::path& path) {
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    if (side == "ours") {
        ok = static_cast<bool>(mappedLoad(path));
    } else {
        ::tinygltf::Model model;
        ok = tinygltfFromFile(path, model);
    }
    if (!ok) return 1;
    std::printf("seconds %.6f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}

int memory(const std::string& side, const fs::path& path) {
    uint64_t inputBytes = 0;
    const long before = anonymousKilobytes();
    std::shared_ptr<const GltfModel> kept;
    ::tinygltf::Model model;
    if (side == "ours") {
        auto loaded = mappedLoad(path, &inputBytes);
        if (!loaded) {
            std::cerr << loaded.message() << "\n";
            return 1;
        }
        kept = loaded.value();
    } else if (!tinygltfFromFile(path, model, &inputBytes)) {
        return 1;
    }
    const long extra = (anonymousKilobytes() - before) * 1024;
    std::printf("private_extra_bytes %ld\nper_file_byte %.3f\n", extra, static_cast<double>(extra) / static_cast<double>(inputBytes));
    return 0;
}

int frames(const fs::path& path, int count, int width, int height) {
    auto model = mappedLoad(path);
    if (!model) {
        std::cerr << model.message() << "\n";
        return 1;
    }
    DeviceOptions options;
    options.width = width;
    options.height = height;
    auto device = createHeadlessDevice(options);
    if (!device) {
        std::cerr << device.message() << "\n";
        return 1;
    }
    ManualClock clock;
    Scene scene(SceneRole::live, clock);
    scene.screen() = ScreenSize{width, height};
    auto renderer = Renderer::create(*device.value(), scene);
    if (!renderer) {
        std::cerr << renderer.message() << "\n";
        return 1;
    }
    TemplateSources sources;
    sources.gltf = [&](std::string_view) -> Result<std::shared_ptr<const GltfModel>> { return model.value(); };
    Scene store(SceneRole::templates);
    auto root = readObjectTemplate(R"({"gltf": "model"})", "model.objt", store, sources);
    if (!root) {
        std::cerr << root.message() << "\n";
        return 1;
    }
    SceneObject& shown = scene.instantiate(**root);
    // The bounding sphere of the model as loaded (this world's axes: its front faces -z).
    glm::vec3 low(1e30f), high(-1e30f);
    for (const MeshFilter* filter : shown.getComponentsInChildren<MeshFilter>(true)) {
        const glm::mat4 world = filter->object().localToWorld();
        for (const MeshPrimitive& p : filter->mesh->primitives) {
            for (const glm::vec3& v : p.positions) {
                const glm::vec3 w(world * glm::vec4(v, 1.0f));
                low = glm::min(low, w);
                high = glm::max(high, w);
            }
        }
    }
    const glm::vec3 centre = (low + high) * 0.5f;
    const float radius = glm::length(high - low) * 0.5f;
    const float vertical = glm::radians(60.0f);
    const float horizontal = 2.0f * std::atan(std::tan(vertical / 2) * static_cast<float>(width) / static_cast<float>(height));
    const float d = radius / std::sin(std::min(vertical, horizontal) / 2);
    SceneObject& eye = scene.createObject("Camera");
    eye.setPosition(centre - glm::vec3(0.0f, 0.0f, d));
    eye.lookAt(centre);
    Camera& camera = eye.addComponent<Camera>();
    camera.clearFlags = CameraClear::solidColor;
    camera.backgroundColor = {0x30 / 255.0f, 0x4c / 255.0f, 0x78 / 255.0f, 1.0f};
    camera.nearClipPlane = std::max((d - radius) / 4, radius / 1000);
    camera.farClipPlane = 10 * (d + radius);
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        scene.step(1.0 / 60.0);
        auto picture = renderer.value()->readFrame();
        if (!picture) {
            std::cerr << picture.message() << "\n";
            return 1;
        }
        auto png = encodePng(picture.value());
        benchmark::DoNotOptimize(png);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (i > 0) std::printf("frame_ms %.2f\n", ms);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "ratios" && argc >= 4) return ratios(std::stoi(argv[2]), std::vector<std::string>(argv + 3, argv + argc));
    if (command == "once" && argc == 4) return once(argv[2], argv[3]);
    if (command == "memory" && argc == 4) return memory(argv[2], argv[3]);
    if (command == "frames" && (argc == 4 || argc == 5)) {
        int width = 1280, height = 720;
        if (argc == 5 && std::sscanf(argv[4], "%dx%d", &width, &height) != 2) return 2;
        return frames(argv[2], std::stoi(argv[3]), width, height);
    }
    std::cerr << "usage: gltf_bench ratios ROUNDS FILE... | once ours|tinygltf FILE | memory ours|tinygltf FILE | frames FILE N [WxH]\n";
    return 2;
}

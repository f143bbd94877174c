// Asset package and glTF benchmarks.
//
//   assets_bench                       Google Benchmark: glTF load against tinygltf's own parse
//                                      of every sample in tests/data/gltf (both from memory,
//                                      same resolver), opening alone
//   assets_bench generate DIR MB       writes the benchmark model package of about MB megabytes
//                                      (bench_content.h): DIR/folder/ (template, glTF with its
//                                      photographic pictures and mesh, background, clips),
//                                      DIR/Bench.dat (scrambled) and DIR/Bench.asset (plain); prints DIR
//   assets_bench gltf-ratios ROUNDS    the glTF comparison as ratios, finely interleaved
//   assets_bench vs RUNS 'A' 'B'       runs the shell commands A and B in turn (A B A B ..., one
//                                      warm-up each), the same way (/bin/sh -c), and prints the
//                                      median wall time and peak resident memory of each and the
//                                      median of the per-pair ratios A/B
// bench/assets_ratios.sh runs these and prints the figures the README quotes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_FS
#include <tiny_gltf.h>

#include "platform/assets/asset_package.h"
#include "platform/assets/gltf_model.h"
#include "platform/assets/scrambled_package.h"
#include "platform/entry_name.h"
#include "platform/files.h"

#include "bench_content.h"

namespace fs = std::filesystem;
using namespace velmo;

namespace {

std::vector<uint8_t> fileBytes(const fs::path& path) {
    auto bytes = readAll(path.string());
    if (!bytes) {
        std::cerr << bytes.message() << "\n";
        std::exit(1);
    }
    return std::move(bytes).value();
}

int generate(const fs::path& dir, size_t megabytes) {
    auto made = velmo::bench::generateBenchPackage(dir, megabytes, VELMO_SOURCE_DIR);
    if (!made) {
        std::cerr << made.message() << "\n";
        return 1;
    }
    std::cout << dir.string() << "\n";
    return 0;
}

// --- whole processes, side by side -------------------------------------------------------

struct Run {
    double seconds = 0;
    long maxResidentKb = 0;
};

Run runShell(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.maxResidentKb = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "failed: " << command << "\n";
        std::exit(1);
    }
    return run;
}

template <class T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int versus(int runs, const std::string& a, const std::string& b) {
    runShell(a);
    runShell(b);
    std::vector<double> timeA, timeB, ratio;
    std::vector<long> memoryA, memoryB;
    for (int i = 0; i < runs; ++i) {
        const Run ra = runShell(a);
        const Run rb = runShell(b);
        timeA.push_back(ra.seconds);
        timeB.push_back(rb.seconds);
        memoryA.push_back(ra.maxResidentKb);
        memoryB.push_back(rb.maxResidentKb);
        ratio.push_back(ra.seconds / rb.seconds);
    }
    std::printf("A %.4f s, peak %ld kB\nB %.4f s, peak %ld kB\nratio A/B (median of %d pairs) %.2f (min %.2f, max %.2f)\n", median(timeA),
                median(memoryA), median(timeB), median(memoryB), runs, median(ratio), *std::min_element(ratio.begin(), ratio.end()),
                *std::max_element(ratio.begin(), ratio.end()));
    return 0;
}

// --- Google Benchmark --------------------------------------------------------------------

const fs::path& benchDir() {
    static const fs::path dir = fs::temp_directory_path() / ("velmo-assets-bench-" + std::to_string(::getpid()));
    return dir;
}

const fs::path& generated() {
    static const fs::path dir = [] {
        if (generate(benchDir(), 50) != 0) std::exit(1);
        return benchDir();
    }();
    return dir;
}

void openAlone(benchmark::State& state) {
    const std::string path = (generated() / "Bench.dat").string();
    for (auto _ : state) benchmark::DoNotOptimize(scrambled::openScrambledPackage(path).package);
}
BENCHMARK(openAlone)->Unit(benchmark::kMicrosecond);


// A sample and the files beside it, in memory, for both parsers alike.
struct Sample {
    std::string name;
    std::vector<uint8_t> bytes;
    fs::path folder;
};

std::vector<Sample> samples() {
    std::vector<Sample> out;
    const fs::path root = fs::path(VELMO_SOURCE_DIR) / "tests/data/gltf";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        if (relative.rfind("invalid", 0) == 0 || !(hasExtension(relative, ".glb") || hasExtension(relative, ".gltf"))) continue;
        out.push_back({relative, fileBytes(entry.path()), entry.path().parent_path()});
    }
    std::sort(out.begin(), out.end(), [](const Sample& a, const Sample& b) { return a.name < b.name; });
    return out;
}

bool keepImageBytes(tinygltf::Image* image, int, std::string*, std::string*, int, int, const unsigned char* bytes, int size, void*) {
    image->image.assign(bytes, bytes + size);
    return true;
}
bool anyFileExists(const std::string&, void*) { return true; }
std::string sameFilePath(const std::string& path, void*) { return path; }
bool readBeside(std::vector<unsigned char>* out, std::string*, const std::string& path, void* folder) {
    *out = fileBytes(*static_cast<const fs::path*>(folder) / path);
    return true;
}
bool refuseWrite(std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; }

bool tinygltfParse(const Sample& sample, std::string& error) {
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(keepImageBytes, nullptr);
    loader.SetFsCallbacks({anyFileExists, sameFilePath, readBeside, refuseWrite, const_cast<fs::path*>(&sample.folder)});
    tinygltf::Model model;
    std::string warning;
    const bool ok = hasExtension(sample.name, ".glb")
                        ? loader.LoadBinaryFromMemory(&model, &error, &warning, sample.bytes.data(), static_cast<unsigned>(sample.bytes.size()))
                        : loader.LoadASCIIFromString(&model, &error, &warning, reinterpret_cast<const char*>(sample.bytes.data()),
                                                     static_cast<unsigned>(sample.bytes.size()), "");
    benchmark::DoNotOptimize(model);
    return ok;
}

bool ourLoad(const Sample& sample, std::string& error) {
    GltfResolver resolver = [&sample](const std::string& uri) -> Result<std::vector<uint8_t>> { return fileBytes(sample.folder / uri); };
    auto model = loadGltf(sample.bytes, sample.name, resolver);
    if (!model) error = model.message();
    benchmark::DoNotOptimize(model);
    return static_cast<bool>(model);
}

// Per sample: rounds of (a batch of tinygltf parses, then a batch of our loads), the two
// interleaved finely so that the machine's drift hits both alike; prints the median of the
// per-round ratios ours/tinygltf and the ratio of the fastest batches.
int gltfRatios(int rounds) {
    for (const Sample& sample : samples()) {
        std::string error;
        if (!tinygltfParse(sample, error) || !ourLoad(sample, error)) {
            std::cerr << sample.name << ": " << error << "\n";
            return 1;
        }
        auto batch = [&](auto&& one) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < 20; ++i) one(sample, error);
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 20;
        };
        std::vector<double> ratios;
        double bestTiny = 1e9, bestOurs = 1e9;
        for (int r = 0; r < rounds; ++r) {
            const double tiny = batch(tinygltfParse);
            const double ours = batch(ourLoad);
            ratios.push_back(ours / tiny);
            bestTiny = std::min(bestTiny, tiny);
            bestOurs = std::min(bestOurs, ours);
        }
        std::printf("%-44s tinygltf %8.1f us  ours %8.1f us  ratio median %.2f  fastest %.2f\n", sample.name.c_str(), bestTiny * 1e6,
                    bestOurs * 1e6, median(ratios), bestOurs / bestTiny);
    }
    return 0;
}

void registerGltfBenchmarks() {
    static const std::vector<Sample> all = samples();
    for (const Sample& sample : all) {
        benchmark::RegisterBenchmark(("gltf/tinygltf/" + sample.name).c_str(), [&sample](benchmark::State& state) {
            std::string error;
            for (auto _ : state) {
                if (!tinygltfParse(sample, error)) state.SkipWithError(error.c_str());
            }
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("gltf/ours/" + sample.name).c_str(), [&sample](benchmark::State& state) {
            std::string error;
            for (auto _ : state) {
                if (!ourLoad(sample, error)) state.SkipWithError(error.c_str());
            }
        })->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "generate" && argc == 4) return generate(argv[2], std::stoul(argv[3]));
    if (command == "vs" && argc == 5) return versus(std::stoi(argv[2]), argv[3], argv[4]);
    if (command == "gltf-ratios" && argc == 3) return gltfRatios(std::stoi(argv[2]));
    registerGltfBenchmarks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(benchDir(), ignored);
    return 0;
}

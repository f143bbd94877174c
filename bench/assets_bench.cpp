// Asset package and glTF benchmarks.
//
//   assets_bench                       Google Benchmark: glTF load against tinygltf's own parse
//                                      of every sample in tests/data/gltf (both from memory,
//                                      same resolver), opening alone, open + load everything
//   assets_bench generate DIR MB       writes DIR/Bench.dat (scrambled), DIR/Bench.asset (plain,
//                                      every entry stored) and DIR/folder/ (their source: pictures
//                                      and clips of random bytes behind real headers, stored, and
//                                      a few text entries that deflate); prints DIR
//   assets_bench load FILE             the module's path: unscramble (.dat) or map, open, and load
//                                      every entry through the typed loaders (pictures, clips,
//                                      text; every entry CRC-checked, stored ones in place)
//   assets_bench gltf-ratios ROUNDS    the glTF comparison as ratios, finely interleaved
//   assets_bench vs RUNS 'A' 'B'       runs the shell commands A and B in turn (A B A B ..., one
//                                      warm-up each), the same way (/bin/sh -c), and prints the
//                                      median wall time and peak resident memory of each and the
//                                      median of the per-pair ratios A/B
// `load` prints "private_extra_bytes N": the process's anonymous (private) resident memory after
// the load minus before it, i.e. what the load added beyond the shared page cache of the file.
// bench/assets_ratios.sh runs these and prints the figures the README quotes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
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

#include "package_load.h"

namespace fs = std::filesystem;
using namespace velmo;

namespace {

constexpr size_t entryCount = 32;

std::vector<uint8_t> fileBytes(const fs::path& path) {
    auto bytes = readAll(path.string());
    if (!bytes) {
        std::cerr << bytes.message() << "\n";
        std::exit(1);
    }
    return std::move(bytes).value();
}

void writeFile(const fs::path& path, std::span<const uint8_t> bytes) {
    fs::create_directories(path.parent_path());
    if (auto s = writeAllAtomic(path.string(), bytes); !s) {
        std::cerr << s.message() << "\n";
        std::exit(1);
    }
}

// An entry of `size` bytes that its loader accepts: a real header, then random bytes (like
// compressed picture and sound data, which do not deflate).
std::vector<uint8_t> mediaEntry(const std::string& name, size_t size, std::mt19937_64& random) {
    std::vector<uint8_t> data(size);
    for (size_t j = 0; j + 8 <= data.size(); j += 8) {
        const uint64_t value = random();
        std::memcpy(data.data() + j, &value, 8);
    }
    if (hasExtension(name, ".png")) {
        static const uint8_t header[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 4, 0, 0, 0, 4, 0, 8, 6, 0, 0, 0};
        std::copy(std::begin(header), std::end(header), data.begin());
    } else {
        std::copy_n("OggS", 4, data.begin());
    }
    return data;
}

// Text that deflates about 4:1, like template JSON.
std::vector<uint8_t> textEntry(size_t size, std::mt19937_64& random) {
    static const char* words[] = {"\"name\": ", "\"position\": [0, 1, 2], ", "\"children\": [], ", "{\"type\": \"MeshFilter\"}, "};
    std::string text;
    while (text.size() < size) text += words[random() % 4] + std::to_string(random() % 1000) + "\n";
    text.resize(size);
    return {text.begin(), text.end()};
}

// DIR/folder with ~`bytes` bytes in 32 files (28 media, stored; 4 text, deflated), and the
// two packages built from it.
void generate(const fs::path& dir, size_t bytes) {
    std::mt19937_64 random(42);
    PackageWriter plain;
    plain.setName("Bench");
    const size_t textBytes = bytes / 20 / 4;  // 5% of the package is text
    const size_t mediaBytes = (bytes - 4 * textBytes) / (entryCount - 4);
    for (size_t i = 0; i < entryCount; ++i) {
        std::string name;
        std::vector<uint8_t> data;
        if (i < 4) {
            name = "Text/notes_" + std::to_string(i) + ".txt";
            data = textEntry(textBytes, random);
        } else {
            name = i % 2 ? "Clips/clip_" + std::to_string(i) + ".ogg" : "Pictures/picture_" + std::to_string(i) + ".png";
            data = mediaEntry(name, mediaBytes, random);
        }
        writeFile(dir / "folder" / name, data);
        (void)plain.add(name, std::move(data));
    }
    auto archive = plain.finish();
    writeFile(dir / "Bench.dat", scrambled::pack(archive.value(), scrambled::nameLength("Bench.dat")).value());
    // The plain package for `velmo-pack check`: every entry stored.
    PackageWriter stored;
    stored.setName("Bench");
    for (size_t i = 4; i < entryCount; ++i) {
        const std::string name = i % 2 ? "Clips/clip_" + std::to_string(i) + ".ogg" : "Pictures/picture_" + std::to_string(i) + ".png";
        (void)stored.add(name, fileBytes(dir / "folder" / name));
    }
    writeFile(dir / "Bench.asset", stored.finish().value());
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
        generate(benchDir(), size_t{50} << 20);
        return benchDir();
    }();
    return dir;
}

void openAlone(benchmark::State& state) {
    const std::string path = (generated() / "Bench.dat").string();
    for (auto _ : state) benchmark::DoNotOptimize(scrambled::openScrambledPackage(path).package);
}
BENCHMARK(openAlone)->Unit(benchmark::kMicrosecond);

void openAndLoadAll(benchmark::State& state) {
    const std::string path = (generated() / "Bench.dat").string();
    for (auto _ : state) {
        auto opened = scrambled::openScrambledPackage(path);
        uint64_t total = 0;
        benchmark::DoNotOptimize(velmo::bench::loadEverything(*opened.package, total));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (int64_t{50} << 20));
}
BENCHMARK(openAndLoadAll)->Unit(benchmark::kMillisecond);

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
    if (command == "generate" && argc == 4) {
        generate(argv[2], std::stoul(argv[3]) << 20);
        std::cout << argv[2] << "\n";
        return 0;
    }
    if (command == "load" && argc == 3) return velmo::bench::loadAndReport(argv[2]);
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

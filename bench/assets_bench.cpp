// Asset package benchmarks.
//
//   assets_bench                      Google Benchmark: opening alone at 1, 10 and 50 MB,
//                                     open + read everything, glTF load vs tinygltf's parse
//   assets_bench generate DIR MB      writes DIR/Bench.dat (MB megabytes, 32 stored entries)
//   assets_bench load FILE            unscramble + open + read every entry (mapped, in place,
//                                     stored entries shared without a copy)
//   assets_bench load-checked FILE    the same, every entry copied out and CRC-checked
//   assets_bench load-copy FILE       the same the plain way: whole file in a buffer, package
//                                     copied out, opened from the copy
//   assets_bench idle                 start-up only (the baseline for peak memory)
// The load commands print "peak_extra_bytes N": the rise of peak resident memory over the
// process's resident memory before the load. bench/assets_ratios.sh runs them side by side.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <unistd.h>
#include <string>

#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_FS
#include <tiny_gltf.h>

#include "platform/assets/asset_package.h"
#include "platform/assets/gltf_model.h"
#include "platform/assets/scrambled_package.h"

namespace fs = std::filesystem;
using namespace velmo;

namespace {

constexpr size_t entryCount = 32;

std::vector<uint8_t> readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A scrambled package of about `bytes` bytes: 32 stored entries of random bytes (like
// pictures and clips, which do not compress).
fs::path generate(const fs::path& dir, size_t bytes, const std::string& name = "Bench.dat") {
    PackageWriter writer;
    writer.setName("Bench");
    std::mt19937_64 random(42);
    for (size_t i = 0; i < entryCount; ++i) {
        std::vector<uint8_t> data(bytes / entryCount);
        for (size_t j = 0; j + 8 <= data.size(); j += 8) {
            const uint64_t value = random();
            std::memcpy(data.data() + j, &value, 8);
        }
        (void)writer.add("Clips/clip_" + std::to_string(i) + ".ogg", std::move(data));
    }
    auto archive = writer.finish();
    auto file = scrambled::pack(archive.value(), scrambled::nameLength(name));
    fs::create_directories(dir);
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file->data()), static_cast<std::streamsize>(file->size()));
    return path;
}

long residentKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    }
    return 0;
}

// Every entry's bytes in hand (in place for stored entries) and read through once.
size_t shareEverything(AssetPackage& package) {
    uint64_t sum = 0;
    for (const auto& entry : package.entries()) {
        auto shared = package.shareBytes(entry.name);
        if (!shared) {
            std::cerr << shared.message() << "\n";
            std::exit(1);
        }
        const std::span<const uint8_t> b = shared->bytes;
        size_t i = 0;
        for (; i + 8 <= b.size(); i += 8) {
            uint64_t word;
            std::memcpy(&word, b.data() + i, 8);
            sum += word;
        }
        for (; i < b.size(); ++i) sum += b[i];
    }
    benchmark::DoNotOptimize(sum);
    size_t total = 0;
    for (const auto& entry : package.entries()) total += entry.size;
    return total;
}

// Every entry copied out and checked against its CRC.
size_t readEverything(AssetPackage& package) {
    size_t total = 0;
    for (const auto& entry : package.entries()) {
        auto bytes = package.readBytes(entry.name);
        if (!bytes) {
            std::cerr << bytes.message() << "\n";
            std::exit(1);
        }
        total += bytes->size();
    }
    return total;
}

int loadMapped(const std::string& path, bool checked) {
    const long before = residentKilobytes("VmRSS:");
    auto opened = scrambled::openScrambledPackage(path);
    if (!opened) {
        std::cerr << opened.error << "\n";
        return 1;
    }
    const size_t total = checked ? readEverything(*opened.package) : shareEverything(*opened.package);
    std::cout << "read_bytes " << total << "\npeak_extra_bytes " << (residentKilobytes("VmHWM:") - before) * 1024 << "\n";
    return 0;
}

int loadCopy(const std::string& path) {
    const long before = residentKilobytes("VmRSS:");
    std::vector<uint8_t> file = readWhole(path);
    const size_t units = scrambled::nameLength(path);
    auto unscrambled = scrambled::unscrambleInPlace(file, units);
    if (unscrambled.failure != scrambled::Failure::none) return 1;
    std::vector<uint8_t> package(unscrambled.package.begin(), unscrambled.package.end());
    auto opened = AssetPackage::openMemory(std::move(package), path);
    if (!opened) return 1;
    const size_t total = readEverything(*opened.value());
    std::cout << "read_bytes " << total << "\npeak_extra_bytes " << (residentKilobytes("VmHWM:") - before) * 1024 << "\n";
    return 0;
}

// --- Google Benchmark --------------------------------------------------------------------

const fs::path& benchDir() {
    static const fs::path dir = fs::temp_directory_path() / ("velmo-assets-bench-" + std::to_string(::getpid()));
    return dir;
}

void openAlone(benchmark::State& state) {
    const size_t megabytes = static_cast<size_t>(state.range(0));
    const fs::path path = generate(benchDir() / std::to_string(megabytes), megabytes << 20);
    for (auto _ : state) {
        auto opened = scrambled::openScrambledPackage(path.string());
        benchmark::DoNotOptimize(opened.package);
    }
}
BENCHMARK(openAlone)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

void openAndShareAll(benchmark::State& state) {
    const fs::path path = generate(benchDir() / "all", size_t{50} << 20);
    for (auto _ : state) {
        auto opened = scrambled::openScrambledPackage(path.string());
        benchmark::DoNotOptimize(shareEverything(*opened.package));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (int64_t{50} << 20));
}
BENCHMARK(openAndShareAll)->Unit(benchmark::kMillisecond);

void openAndReadAllChecked(benchmark::State& state) {
    const fs::path path = generate(benchDir() / "all", size_t{50} << 20);
    for (auto _ : state) {
        auto opened = scrambled::openScrambledPackage(path.string());
        benchmark::DoNotOptimize(readEverything(*opened.package));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (int64_t{50} << 20));
}
BENCHMARK(openAndReadAllChecked)->Unit(benchmark::kMillisecond);

void readFileLikeCat(benchmark::State& state) {
    const fs::path path = generate(benchDir() / "all", size_t{50} << 20);
    std::vector<char> buffer(128 << 10);
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        size_t total = 0;
        size_t got = 0;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) total += got;
        std::fclose(file);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (int64_t{50} << 20));
}
BENCHMARK(readFileLikeCat)->Unit(benchmark::kMillisecond);

const std::vector<uint8_t>& largestSample() {
    static const std::vector<uint8_t> bytes = readWhole(fs::path(VELMO_SOURCE_DIR) / "samples/Fox/Fox.glb");
    return bytes;
}

void gltfOurLoad(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(loadGltf(largestSample(), "Fox.glb"));
}
BENCHMARK(gltfOurLoad)->Unit(benchmark::kMicrosecond);

bool keepImageBytes(tinygltf::Image* image, int, std::string*, std::string*, int, int, const unsigned char* bytes, int size, void*) {
    image->image.assign(bytes, bytes + size);
    return true;
}

void gltfTinygltfParse(benchmark::State& state) {
    for (auto _ : state) {
        tinygltf::TinyGLTF loader;
        loader.SetImageLoader(keepImageBytes, nullptr);
        tinygltf::Model model;
        std::string error;
        std::string warning;
        benchmark::DoNotOptimize(loader.LoadBinaryFromMemory(&model, &error, &warning, largestSample().data(),
                                                             static_cast<unsigned>(largestSample().size())));
    }
}
BENCHMARK(gltfTinygltfParse)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "generate" && argc == 4) {
        std::cout << generate(argv[2], std::stoul(argv[3]) << 20).string() << "\n";
        return 0;
    }
    if (command == "load" && argc == 3) return loadMapped(argv[2], false);
    if (command == "load-checked" && argc == 3) return loadMapped(argv[2], true);
    if (command == "load-copy" && argc == 3) return loadCopy(argv[2]);
    if (command == "idle") return 0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(benchDir(), ignored);
    return 0;
}

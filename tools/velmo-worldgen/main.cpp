// velmo-worldgen: generates the module's built-in environments into a folder that the build
// packs with the rest of resources/: the sky panoramas and ground textures the model viewer
// picks by index, every environment and Lite variant as an object template with its glTF
// meshes, the flock members, and the ambient sounds. Everything comes from one seed: two
// runs with the same seed write byte-identical files.
#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/tool_cli.h"
#include "noise.h"
#include "pictures.h"
#include "platform/assets/picture.h"
#include "sounds.h"
#include "world.h"

namespace {

namespace fs = std::filesystem;
using worldgen::GroundKind;

// Writes go through here one at a time: the two totals are plain numbers without a lock, so main
// produces data on several threads but calls write() from its own thread. Files that failed are
// not counted.
struct Output {
    fs::path root;
    uint64_t bytes = 0;
    int files = 0;

    // Writes through a temporary file and a rename, so a reader never sees half a file.
    bool write(const std::string& entry, const std::vector<uint8_t>& data) {
        const fs::path path = root / entry;
        std::error_code error;
        // A folder that could not be made shows up just below, when the stream fails to open; the
        // same error variable is then reused by the rename.
        fs::create_directories(path.parent_path(), error);
        const fs::path temporary = path.string() + ".part";
        {
            // The inner block ends the stream's life, and so flushes and closes it, before the
            // rename. Renaming earlier could publish a file whose tail is still in the buffer.
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
            if (!out) {
                std::cerr << "velmo-worldgen: cannot write " << temporary << '\n';
                return false;
            }
        }
        fs::rename(temporary, path, error);
        if (error) {
            std::cerr << "velmo-worldgen: cannot move " << temporary << " to " << path << ": " << error.message() << '\n';
            return false;
        }
        bytes += data.size();
        ++files;
        return true;
    }
    bool write(const std::string& entry, const std::string& text) { return write(entry, std::vector<uint8_t>(text.begin(), text.end())); }
    template <class R>
    bool write(const std::string& entry, const R& result, const char* what) {
        // The result is tested before value() is touched, so a failed encoder yields a message and
        // false, and no file is created for that entry.
        if (!result) {
            std::cerr << "velmo-worldgen: " << entry << ": " << what << ": " << result.message() << '\n';
            return false;
        }
        return write(entry, result.value());
    }
};

// Half the size, each pixel the mean of four (normal maps at a quarter of the bytes).
velmo::PixelImage halve(const velmo::PixelImage& in) {
    // An odd width or height loses its last column or row: 5 pixels become 2, and the reads stop
    // at index 3. That bound keeps 2 * x + 1 inside the input.
    velmo::PixelImage out;
    out.width = in.width / 2;
    out.height = in.height / 2;
    out.channels = in.channels;
    out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * static_cast<size_t>(out.channels));
    const auto at = [&](int x, int y, int c) { return static_cast<int>(in.pixels[(static_cast<size_t>(y) * static_cast<size_t>(in.width) + static_cast<size_t>(x)) * static_cast<size_t>(in.channels) + static_cast<size_t>(c)]); };
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            for (int c = 0; c < out.channels; ++c) {
                const int sum = at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) + at(2 * x + 1, 2 * y + 1, c);
                // Adding 2 before the division rounds to nearest: samples 1, 2, 2, 2 sum to 7 and
                // give 9 / 4 = 2, where plain truncation would give 1.
                out.pixels[(static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x)) * static_cast<size_t>(out.channels) + static_cast<size_t>(c)] = static_cast<uint8_t>((sum + 2) / 4);
            }
        }
    }
    return out;
}

// Runs make(i) for i in [0, count) on `threads` threads; results in index order.
template <class T>
std::vector<T> parallelMap(size_t count, int threads, const std::function<T(size_t)>& make) {
    // The vector has its final size before any thread starts, so workers write to separate slots
    // and nothing reallocates. T must be default-constructible, and not bool, whose packed vector
    // shares bytes between slots.
    std::vector<T> out(count);
    std::atomic<size_t> next{0};
    auto work = [&] {
        // The shared counter hands out an index once, to whichever thread is free, so slow items
        // do not hold up a fixed share. A thread stops at its first index past the end.
        for (size_t i = next++; i < count; i = next++) out[i] = make(i);
    };
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) workers.emplace_back(work);
    // The calling thread works too, which is why the loop above starts at 1; with threads at 1 or
    // below everything runs here. An exception from make in a worker would end the program.
    work();
    for (auto& w : workers) w.join();
    return out;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

// The stages run in sequence, and a failed write or encode clears `ok` without stopping the rest,
// so one run reports the failures of all stages and still exits with 1.
int main(int argc, char** argv) {
    CLI::App app{"velmo-worldgen: writes the built-in environments (templates, glTF meshes, sky panoramas, ground textures and "
                 "ambient sounds) into a folder for velmo-pack. Deterministic: the same seed gives the same bytes.",
                 "velmo-worldgen"};
    std::string out;
    uint64_t seed = 1;
    int threads = 2;
    int skyWidth = 2048;
    bool quiet = false;
    app.add_option("--out", out, "folder to write into (created; files of the same names are replaced)")->required();
    app.add_option("--seed", seed, "seed of everything random")->capture_default_str();
    app.add_option("--threads", threads, "threads for the panoramas (the output does not depend on it)")->capture_default_str();
    app.add_option("--sky-width", skyWidth, "panorama width in pixels (height is half)")->capture_default_str()->check(CLI::Range(64, 8192));
    app.add_flag("--quiet", quiet, "print only errors");
    velmo::tools::describeTool(app, "  velmo-worldgen --out world                   the built-in world (seed 1)\n"
                                    "  velmo-worldgen --out world --seed 7          another one, for a look\n"
                                    "  velmo-worldgen --out world --sky-width 512   smaller panoramas, quicker\n");
    // A status here means the command line has already settled the outcome; it is returned before
    // anything is written.
    if (const std::optional<int> status = velmo::tools::parseCommandLine(app, argc, argv)) return *status;

    const auto start = std::chrono::steady_clock::now();
    Output output{out};
    bool ok = true;
    // The product is cut to its low 32 bits: seed 1 gives 2654435761, seed 2 gives 1013904226.
    // Skies, grounds and sounds use this salt, while the environments take the full seed.
    const auto salt = static_cast<uint32_t>(seed * 2654435761u);

    // Skies.
    for (int i = 0; i < 6; ++i) {
        worldgen::SkyLook look = worldgen::skyLook(i);
        // Hashing the look's own seed with the salt lets the run's seed change the sky while the
        // look still contributes its part.
        look.seed = worldgen::hash32(look.seed, salt);
        const velmo::PixelImage sky = worldgen::renderSky(look, skyWidth, skyWidth / 2, threads);
        // `&=` evaluates its right side even when ok is already false; `ok = ok && ...` would skip
        // the remaining files after one failure.
        ok &= output.write("Skies/Sky" + std::to_string(i) + ".jpg", velmo::encodeJpeg(sky, 88), "JPEG");
    }
    const double skyTime = seconds(start);

    // Grounds, by the viewer's indices.
    const GroundKind grounds[6] = {GroundKind::forestFloor, GroundKind::asphalt, GroundKind::meadow, GroundKind::sand, GroundKind::ash, GroundKind::grass};
    // The position in `grounds` is the file number, so meadow at index 2 becomes Ground2.jpg, and
    // reordering the array changes what an index shows. The index also enters the hash, giving the
    // textures different seeds.
    const std::vector<worldgen::GroundTexture> groundTextures = parallelMap<worldgen::GroundTexture>(6, threads, [&](size_t i) {
        return worldgen::groundTexture(grounds[i], 512, worldgen::hash32(static_cast<uint32_t>(i), salt, 3));
    });
    for (int i = 0; i < 6; ++i) {
        const worldgen::GroundTexture& ground = groundTextures[static_cast<size_t>(i)];
        ok &= output.write("Grounds/Ground" + std::to_string(i) + ".jpg", velmo::encodeJpeg(ground.albedo, 90), "JPEG");
        // The 512-pixel normal map is written at 256. PNG is lossless, so the encoded directions
        // are free of JPEG's block artefacts, which lighting would show as bumps.
        ok &= output.write("Grounds/Ground" + std::to_string(i) + "_normal.png", velmo::encodePng(halve(ground.normal)), "PNG");
    }
    const double groundTime = seconds(start) - skyTime;
    // Flock members.
    worldgen::Kit life(worldgen::kLifeEntry);
    std::map<std::string, std::string> memberTemplates;
    // This fills both the kit and the map, so it has to come before glb() and the loop over the
    // templates.
    worldgen::buildLife(life, memberTemplates);
    ok &= output.write(worldgen::kLifeEntry, life.glb());
    for (const auto& [entry, text] : memberTemplates) ok &= output.write(entry, text);

    // Environments.
    std::set<std::string> sounds;
    size_t props = 0;
    // The set gathers sound names over all environments, so a sound that several of them use is
    // synthesized and written once.
    for (const auto& world : worldgen::buildEnvironments(seed)) {
        ok &= output.write(world->kit().entry(), world->kit().glb());
        const std::string base = "Enviroments/Enviroment_" + world->name();
        ok &= output.write(base + ".objt", world->layout().build(false).dump(1));
        // The total covers the full variants; the Lite templates repeat a part of the same props
        // and are left out.
        props += world->layout().propCount(false);
        if (worldgen::hasLite(world->name())) ok &= output.write(base + "_Lite.objt", world->layout().build(true).dump(1));
        sounds.insert(world->sounds().begin(), world->sounds().end());
    }

    // seconds(start) is cumulative, so the earlier stages are subtracted. The flock members fall
    // into this figure as well.
    const double meshTime = seconds(start) - skyTime - groundTime;
    // Sounds.
    const std::vector<std::string> soundList(sounds.begin(), sounds.end());
    // The list comes sorted from the set, so index i, and with it the number i + 1 given to
    // encodeOgg, is the same on every run. A new name that sorts earlier shifts the numbers of
    // those after it.
    const auto encoded = parallelMap<std::optional<velmo::Result<std::vector<uint8_t>>>>(soundList.size(), threads, [&](size_t i) {
        const std::vector<float> samples = worldgen::synthesize(soundList[i], salt);
        // No samples means the name has no recipe. The empty optional carries that back to the
        // main thread, which reports it in list order below.
        if (samples.empty()) return std::optional<velmo::Result<std::vector<uint8_t>>>();
        return std::optional<velmo::Result<std::vector<uint8_t>>>(worldgen::encodeOgg(samples, 0.1f, static_cast<uint32_t>(i + 1)));
    });
    for (size_t i = 0; i < soundList.size(); ++i) {
        if (!encoded[i]) {
            std::cerr << "velmo-worldgen: no recipe for the sound " << soundList[i] << '\n';
            ok = false;
            continue;
        }
        ok &= output.write(std::string(worldgen::kSoundFolder) + soundList[i] + ".ogg", *encoded[i], "Ogg Vorbis");
    }

    if (!quiet) {
        const double total = seconds(start);
        std::printf("velmo-worldgen: %d files, %.2f MB, %zu props in 17 environments, %zu sounds; %.2f s (skies %.2f, grounds %.2f, "
                    "meshes %.2f, sounds %.2f)\n",
                    output.files, static_cast<double>(output.bytes) / 1e6, props, sounds.size(), total, skyTime, groundTime, meshTime,
                    total - skyTime - groundTime - meshTime);
    }
    return ok ? 0 : 1;
}

/*
 * Builds a reproducible benchmark package of roughly a requested size: synthesized sounds,
 * pictures cut from one sample photograph, and a glTF terrain. generateBenchPackage drives it all,
 * writing each entry into a folder while a running byte count is kept. The sounds, background and
 * model pictures come first, because the terrain's grid is then sized to fill what is left.
 * GlbBuilder gathers JSON and binary data in step, and its finish() must come last. The finished
 * folder is finally packed twice, once as a .asset and once as a .dat file.
 */
#include "bench_content.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#include "platform/assets/asset_package.h"
#include "platform/assets/package_file_writer.h"
#include "platform/assets/picture.h"
#include "platform/assets/scrambled_package.h"
#include "platform/files.h"

namespace velmo::bench {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr double kPi = 3.14159265358979323846;

// A failure to create the folders is not reported by itself; the write that follows then fails and
// its status reaches the caller.
Status writeFile(const fs::path& path, std::span<const uint8_t> bytes) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    return writeAllAtomic(path.string(), bytes);
}

// --- pictures ------------------------------------------------------------------------------

// A photograph of w x h from a random crop of `source` (mirrored, tinted), resampled
// bilinearly, with sensor-like noise.
PixelImage photograph(const PixelImage& source, int w, int h, std::mt19937_64& random) {
    // The crop is 55 to 100 percent of the source's height and takes the width that the output's
    // shape asks for. If that is too wide, the full width is used and the height follows: for a
    // 1000x800 source and a 2:1 output, a height of 600 would need 1200 columns, so the crop
    // becomes 1000x500.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double aspect = static_cast<double>(w) / h;
    double cropH = source.height * (0.55 + 0.45 * unit(random));
    double cropW = cropH * aspect;
    if (cropW > source.width) {
        cropW = source.width;
        cropH = cropW / aspect;
    }
    // The crop is no larger than the source in either direction, so these offsets are never
    // negative and the crop stays inside the picture.
    const double x0 = unit(random) * (source.width - cropW);
    const double y0 = unit(random) * (source.height - cropH);
    const bool mirror = random() % 2 == 1;
    const double tint[3] = {0.85 + 0.3 * unit(random), 0.85 + 0.3 * unit(random), 0.85 + 0.3 * unit(random)};
    PixelImage out;
    out.width = w;
    out.height = h;
    out.channels = 3;
    out.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    std::normal_distribution<float> noise(0.0f, 2.5f);
    const int sc = source.channels;
    for (int y = 0; y < h; ++y) {
        // Samples are taken at pixel centres, hence the + 0.5 and - 0.5. Where the crop has half
        // the output's resolution, row 0 reads at y0 + 0.25 - 0.5 = y0 - 0.25.
        const double sy = y0 + (y + 0.5) * cropH / h - 0.5;
        // Stopping at height - 2 guarantees a row below for the blend, and the clamped fraction
        // prevents extrapolation at the borders. The source must therefore be at least 2x2 pixels,
        // and its first three channels are read.
        const int iy = std::clamp(static_cast<int>(std::floor(sy)), 0, source.height - 2);
        const double fy = std::clamp(sy - iy, 0.0, 1.0);
        for (int x = 0; x < w; ++x) {
            const int xm = mirror ? w - 1 - x : x;
            const double sx = x0 + (xm + 0.5) * cropW / w - 0.5;
            const int ix = std::clamp(static_cast<int>(std::floor(sx)), 0, source.width - 2);
            const double fx = std::clamp(sx - ix, 0.0, 1.0);
            const uint8_t* p00 = &source.pixels[(static_cast<size_t>(iy) * source.width + ix) * sc];
            const uint8_t* p10 = p00 + sc;
            const uint8_t* p01 = p00 + static_cast<size_t>(source.width) * sc;
            const uint8_t* p11 = p01 + sc;
            uint8_t* o = &out.pixels[(static_cast<size_t>(y) * w + x) * 3];
            for (int c = 0; c < 3; ++c) {
                const double top = p00[c] * (1 - fx) + p10[c] * fx;
                const double bottom = p01[c] * (1 - fx) + p11[c] * fx;
                // Tint and noise can push the value out of range, so it is clamped before the
                // cast; a wrapped byte would show as a bright or dark speck. The noise draws from
                // the shared generator, so one more or one fewer pixel changes everything
                // generated afterwards.
                const double v = (top * (1 - fy) + bottom * fy) * tint[c] + noise(random);
                o[c] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
            }
        }
    }
    return out;
}

// Coordinates outside the picture are moved to its edge, which lets heightAt ask for neighbours of
// border pixels. The result is the weighted brightness of the first three channels, from 0 to 1.
double luma(const PixelImage& image, int x, int y) {
    x = std::clamp(x, 0, image.width - 1);
    y = std::clamp(y, 0, image.height - 1);
    const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * image.channels];
    return (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / 255.0;
}

// The terrain's height at (u, v) in 0..1: the photograph's brightness, smoothed.
double heightAt(const PixelImage& photo, double u, double v) {
    // The position is truncated to a pixel: in a 1024 wide photo, u = 0.5 gives 511.5 and so
    // column 511. The four direct neighbours are averaged and the pixel itself is left out.
    const int x = static_cast<int>(u * (photo.width - 1));
    const int y = static_cast<int>(v * (photo.height - 1));
    return 0.25 * (luma(photo, x - 1, y) + luma(photo, x + 1, y) + luma(photo, x, y - 1) + luma(photo, x, y + 1));
}

// A tangent-space normal map of the heights (RGB, +Z out of the surface).
PixelImage normalMap(const PixelImage& photo, int side) {
    PixelImage out;
    out.width = out.height = side;
    out.channels = 3;
    out.pixels.resize(static_cast<size_t>(side) * side * 3);
    const double step = 1.0 / side;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double u = (x + 0.5) * step, v = (y + 0.5) * step;
            // The height difference between the two neighbouring samples serves as the slope, with
            // 8 as the strength of the relief. At the border one of them is clamped to the edge.
            const double dx = (heightAt(photo, std::min(u + step, 1.0), v) - heightAt(photo, std::max(u - step, 0.0), v)) * 8;
            const double dy = (heightAt(photo, u, std::min(v + step, 1.0)) - heightAt(photo, u, std::max(v - step, 0.0))) * 8;
            const double length = std::sqrt(dx * dx + dy * dy + 1);
            uint8_t* o = &out.pixels[(static_cast<size_t>(y) * side + x) * 3];
            // Each component is mapped from -1..1 to 0..255. Level ground gives (128, 128, 255); a
            // slope of dx = 1 has length 1.414 and gives red 37, green 128 and blue 218.
            o[0] = static_cast<uint8_t>(std::lround((-dx / length * 0.5 + 0.5) * 255));
            o[1] = static_cast<uint8_t>(std::lround((-dy / length * 0.5 + 0.5) * 255));
            o[2] = static_cast<uint8_t>(std::lround((1 / length * 0.5 + 0.5) * 255));
        }
    }
    return out;
}

// --- the glTF binary -------------------------------------------------------------------------

struct GlbBuilder {
    // The JSON part and the binary chunk grow together: indices and byte offsets written into root
    // refer to the order in which data was added, so nothing may be removed or reordered later.
    json root;
    std::vector<uint8_t> bin;

    GlbBuilder() {
        root["asset"] = {{"version", "2.0"}, {"generator", "velmo bench content"}};
        root["buffers"] = json::array();
        root["bufferViews"] = json::array();
        root["accessors"] = json::array();
    }
    size_t view(std::span<const uint8_t> bytes, int target = 0) {
        while (bin.size() % 4) bin.push_back(0);
        // The offset is read after the padding, so each view starts on a multiple of four, as the
        // 4-byte floats and indices need: with 10 bytes present, two zeros are added and the view
        // starts at 12. A target of 0 leaves the key out, as for pictures.
        json v = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}};
        if (target) v["target"] = target;
        bin.insert(bin.end(), bytes.begin(), bytes.end());
        root["bufferViews"].push_back(v);
        return root["bufferViews"].size() - 1;
    }
    template <class T>
    size_t accessor(const std::vector<T>& values, int components, const char* type, int componentType, int target,
                    json extra = json::object()) {
        // The values are stored exactly as they lie in memory, so T has to agree with
        // componentType, and components with type. The count is in elements: 12 floats as VEC3
        // make 4.
        const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
        const size_t v = view({bytes, values.size() * sizeof(T)}, target);
        json a = {{"bufferView", v}, {"componentType", componentType}, {"count", values.size() / components}, {"type", type}};
        // Extra keys are merged into the accessor; addTile passes the bounds this way, which glTF
        // demands for positions.
        a.update(extra);
        root["accessors"].push_back(a);
        return root["accessors"].size() - 1;
    }
    // Call this once, after everything has been added: it appends the single buffer that all views
    // refer to. The buffer's length is taken before the final padding, which belongs to the chunk
    // and not to the data.
    std::vector<uint8_t> finish() {
        root["buffers"].push_back({{"byteLength", bin.size()}});
        std::string text = root.dump();
        while (text.size() % 4) text += ' ';
        while (bin.size() % 4) bin.push_back(0);
        std::vector<uint8_t> out;
        auto put32 = [&out](uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        // A 12-byte header, then two chunks with 8 bytes of header each. Both chunks are already
        // padded, so 1000 bytes of JSON and 4000 of binary data make 5028.
        const uint32_t total = static_cast<uint32_t>(12 + 8 + text.size() + 8 + bin.size());
        put32(0x46546C67);  // "glTF"
        put32(2);
        put32(total);
        put32(static_cast<uint32_t>(text.size()));
        put32(0x4E4F534A);  // "JSON"
        out.insert(out.end(), text.begin(), text.end());
        put32(static_cast<uint32_t>(bin.size()));
        put32(0x004E4942);  // "BIN\0"
        out.insert(out.end(), bin.begin(), bin.end());
        return out;
    }
};

// One tile of the terrain: an n x n grid over [x0, x0 + size] x [z0, z0 + size].
void addTile(GlbBuilder& glb, const PixelImage& photo, int n, double x0, double z0, double size, int material) {
    std::vector<float> positions, normals, tangents, uvs;
    positions.reserve(static_cast<size_t>(n) * n * 3);
    normals.reserve(positions.capacity());
    tangents.reserve(static_cast<size_t>(n) * n * 4);
    uvs.reserve(static_cast<size_t>(n) * n * 2);
    // The step needs n to be at least 2, since a grid with one point per side would divide by
    // zero; the caller enforces this minimum.
    const double step = 1.0 / (n - 1);
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const double u = i * step, v = j * step;
            const float p[3] = {static_cast<float>(x0 + u * size), static_cast<float>(0.4 * heightAt(photo, u, v)),
                                static_cast<float>(z0 + v * size)};
            // The slope is in world units: the height is scaled by 0.4 as in the position above,
            // and the run is two grid steps times the tile's size. Changing the height scale in
            // one place only would make the normals disagree with the surface.
            const double dx = 0.4 * (heightAt(photo, std::min(u + step, 1.0), v) - heightAt(photo, std::max(u - step, 0.0), v)) /
                              (2 * step * size);
            const double dz = 0.4 * (heightAt(photo, u, std::min(v + step, 1.0)) - heightAt(photo, u, std::max(v - step, 0.0))) /
                              (2 * step * size);
            const double length = std::sqrt(dx * dx + dz * dz + 1);
            for (int c = 0; c < 3; ++c) {
                positions.push_back(p[c]);
                lo[c] = std::min(lo[c], p[c]);
                hi[c] = std::max(hi[c], p[c]);
            }
            // The upward normal of a height field is (-dx, 1, -dz) scaled to unit length, so level
            // ground gives (0, 1, 0).
            normals.push_back(static_cast<float>(-dx / length));
            normals.push_back(static_cast<float>(1 / length));
            normals.push_back(static_cast<float>(-dz / length));
            // Along +u (+X), tilted with the slope; the bitangent (+v) is +Z.
            const double tangentLength = std::sqrt(1 + dx * dx);
            // The tangent (1, dx, 0) is perpendicular to the normal (-dx, 1, -dz), as their
            // product is -dx + dx = 0. The fourth value gives the bitangent its sign: on level
            // ground normal cross tangent is (0, 0, -1), and times -1 this points along +Z, where
            // v grows.
            tangents.insert(tangents.end(), {static_cast<float>(1 / tangentLength), static_cast<float>(dx / tangentLength), 0.0f, -1.0f});
            uvs.push_back(static_cast<float>(u));
            uvs.push_back(static_cast<float>(v));
        }
    }
    std::vector<uint32_t> indices;
    indices.reserve(static_cast<size_t>(n - 1) * (n - 1) * 6);
    for (int j = 0; j + 1 < n; ++j) {
        for (int i = 0; i + 1 < n; ++i) {
            // The corners of one cell: a and b on this row, c and d on the next. With n = 3 the
            // first cell has 0, 1, 3, 4 and yields the triangles 0 3 1 and 1 3 4. Indices are 32
            // bits wide because a grid of 257 x 257 already has more vertices than 16 bits can
            // number.
            const uint32_t a = static_cast<uint32_t>(j * n + i), b = a + 1, c = a + static_cast<uint32_t>(n), d = c + 1;
            // Counter-clockwise seen from above (+Y).
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    }
    const size_t pos = glb.accessor(positions, 3, "VEC3", 5126, 34962,
                                    {{"min", {lo[0], lo[1], lo[2]}}, {"max", {hi[0], hi[1], hi[2]}}});
    const size_t nor = glb.accessor(normals, 3, "VEC3", 5126, 34962);
    const size_t tan = glb.accessor(tangents, 4, "VEC4", 5126, 34962);
    const size_t uv = glb.accessor(uvs, 2, "VEC2", 5126, 34962);
    const size_t idx = glb.accessor(indices, 1, "SCALAR", 5125, 34963);
    json primitive = {{"attributes", {{"POSITION", pos}, {"NORMAL", nor}, {"TANGENT", tan}, {"TEXCOORD_0", uv}}}, {"indices", idx}, {"material", material}};
    // The first push_back turns the missing key into an array. Mesh and node are added in pairs,
    // one of each per tile.
    glb.root["meshes"].push_back({{"name", "tile" + std::to_string(material)}, {"primitives", {primitive}}});
    const size_t mesh = glb.root["meshes"].size() - 1;
    glb.root["nodes"].push_back({{"name", "tile" + std::to_string(material)}, {"mesh", mesh}});
}

// Returns the index of the texture, not of the image, because materials refer to textures. Each
// texture uses sampler 0, so the caller has to define one before the file is finished.
size_t addImage(GlbBuilder& glb, std::span<const uint8_t> encoded, const char* mimeType) {
    const size_t v = glb.view(encoded);
    glb.root["images"].push_back({{"bufferView", v}, {"mimeType", mimeType}});
    glb.root["textures"].push_back({{"source", glb.root["images"].size() - 1}, {"sampler", 0}});
    return glb.root["textures"].size() - 1;
}

// --- sounds ----------------------------------------------------------------------------------

constexpr int kRate = 44100;

// Writes 16-bit PCM WAV; `fill(frames, out)` produces interleaved samples in [-1, 1].
template <class Fill>
Status writeWav(const fs::path& path, int channels, int64_t frames, Fill&& fill) {
    std::ofstream out(path, std::ios::binary);
    if (!out) return fail("cannot write ", path.string());
    auto put = [&out](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(v >> (8 * i)));
    };
    // The size fields hold 32 bits and are written before any sample, so the number of frames must
    // be known in advance. Twenty seconds of stereo are 882000 frames of 4 bytes, 3528000 in all.
    const uint32_t dataBytes = static_cast<uint32_t>(frames * channels * 2);
    out.write("RIFF", 4);
    put(36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    put(16, 4);
    put(1, 2);
    put(static_cast<uint32_t>(channels), 2);
    put(kRate, 4);
    put(static_cast<uint32_t>(kRate * channels * 2), 4);
    put(static_cast<uint32_t>(channels * 2), 2);
    put(16, 2);
    out.write("data", 4);
    put(dataBytes, 4);
    std::vector<float> block;
    std::vector<int16_t> pcm;
    for (int64_t done = 0; done < frames;) {
        // Samples are made and written one second at a time, so a long track needs little memory.
        // The generator is therefore called repeatedly and must carry its position and state from
        // block to block; the last block may be shorter.
        const int64_t n = std::min<int64_t>(frames - done, kRate);
        block.assign(static_cast<size_t>(n * channels), 0.0f);
        fill(n, block);
        pcm.resize(block.size());
        // Values are clamped first so that loud passages flatten instead of wrapping round, and
        // full scale is 32000, a little below the 16-bit limit.
        for (size_t i = 0; i < block.size(); ++i) pcm[i] = static_cast<int16_t>(std::lround(std::clamp(block[i], -1.0f, 1.0f) * 32000));
        out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
        done += n;
    }
    return out ? Status{} : fail("cannot write ", path.string());
}

// Plucked chords over a bass line (Karplus-Strong strings), stereo.
struct Music {
    // One sounding string: a loop of samples holding one period, the read position in it, and its
    // place and loudness in the mix.
    struct String {
        std::vector<float> line;
        size_t at = 0;
        float pan = 0.5f, gain = 1.0f;
        int64_t left = 0;  // frames until it is dropped
    };
    std::mt19937_64 random{7};
    std::vector<String> strings;
    int64_t frame = 0;
    static constexpr int chords[4][3] = {{60, 64, 67}, {67, 71, 74}, {69, 72, 76}, {65, 69, 72}};
    static constexpr int bass[4] = {36, 43, 45, 41};

    void pluck(int midi, float gain, float pan) {
        // MIDI note 69 is 440 Hz and twelve notes double the frequency. Note 60 is 261.6 Hz, so
        // its loop holds 44100 / 261.6 = 168 samples. The loop starts as noise, and repeating it
        // is what creates the pitch.
        const double frequency = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
        String s;
        s.line.resize(static_cast<size_t>(kRate / frequency));
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        for (float& v : s.line) v = noise(random);
        s.gain = gain;
        s.pan = pan;
        s.left = kRate * 3;
        strings.push_back(std::move(s));
    }
    void operator()(int64_t frames, std::vector<float>& out) {
        const int64_t beat = kRate / 2;
        for (int64_t i = 0; i < frames; ++i, ++frame) {
            if (frame % beat == 0) {
                const int64_t b = frame / beat;
                // A chord lasts eight half-second beats, and the last two play an octave higher.
                // Beat 14 falls in chord 1 and takes its note 14 % 3 = 2, which is 74, raised to
                // 86, at pan 0.7.
                const int chord = static_cast<int>((b / 8) % 4);
                const int note = chords[chord][b % 3] + ((b % 8) >= 6 ? 12 : 0);
                pluck(note, 0.35f, 0.3f + 0.4f * static_cast<float>(b % 3) / 2);
                if (b % 4 == 0) pluck(bass[chord], 0.5f, 0.5f);
            }
            float l = 0, r = 0;
            for (String& s : strings) {
                const size_t next = (s.at + 1) % s.line.size();
                const float v = s.line[s.at];
                // Each sample read is replaced by the average of itself and the next one, which
                // dulls the tone as it rings. The factor just below one half makes the string die
                // away; above one half it could grow.
                s.line[s.at] = 0.498f * (v + s.line[next]);
                s.at = next;
                l += v * s.gain * (1 - s.pan);
                r += v * s.gain * s.pan;
                --s.left;
            }
            out[static_cast<size_t>(i) * 2] = 0.5f * l;
            out[static_cast<size_t>(i) * 2 + 1] = 0.5f * r;
        }
        // Strings are dropped only between blocks, so one may ring a little longer than its three
        // seconds. Erasing here also keeps the list unchanged while the loop above walks through
        // it.
        std::erase_if(strings, [](const String& s) { return s.left <= 0; });
    }
};

// A voice: a pulse train at about 140 Hz through three formant resonators, vowel by vowel.
struct Voice {
    // A two-pole filter that rings at one frequency. The pole radius is below 1 for any positive
    // bandwidth, so the ringing fades: 80 Hz gives about 0.9943. Tuning changes the coefficients
    // and keeps the past outputs, so the sound runs on without a reset.
    struct Resonator {
        double a1 = 0, a2 = 0, y1 = 0, y2 = 0;
        void tune(double frequency, double bandwidth) {
            const double r = std::exp(-kPi * bandwidth / kRate);
            a1 = 2 * r * std::cos(2 * kPi * frequency / kRate);
            a2 = -r * r;
        }
        double step(double x) {
            const double y = x + a1 * y1 + a2 * y2;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    Resonator formants[3];
    double phase = 0;
    int64_t frame = 0;
    static constexpr double vowels[5][3] = {{730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240}, {530, 1840, 2480}, {570, 840, 2410}};

    void operator()(int64_t frames, std::vector<float>& out) {
        for (int64_t i = 0; i < frames; ++i, ++frame) {
            const double t = static_cast<double>(frame) / kRate;
            const auto vowel = static_cast<size_t>(t / 0.4) % 5;
            // The filters are tuned fifty times a second, every 882 frames. This includes frame 0,
            // so they are set before the first pulse passes through them.
            if (frame % (kRate / 50) == 0) {
                for (int f = 0; f < 3; ++f) formants[f].tune(vowels[vowel][f], 80 + 40 * f);
            }
            // The pitch wavers by 3 percent five times a second and drifts by 10 percent more
            // slowly. The phase counts periods; at 140 Hz it gains 0.0032 a frame and so fires
            // about every 315 frames. Subtracting 1 and not resetting to 0 keeps the remainder and
            // thus the average pitch.
            const double f0 = 140 * (1 + 0.03 * std::sin(2 * kPi * 5 * t)) * (1 + 0.1 * std::sin(2 * kPi * 0.3 * t));
            phase += f0 / kRate;
            double pulse = 0;
            if (phase >= 1) {
                phase -= 1;
                pulse = 1;
            }
            // Each vowel fades in and out over 0.05 s, which hides the change of formants between
            // vowels: 0.01 s after the start the level is 0.2.
            const double envelope = std::min(1.0, std::fmod(t, 0.4) * 20) * std::min(1.0, (0.4 - std::fmod(t, 0.4)) * 20);
            double y = 0;
            for (Resonator& r : formants) y += r.step(pulse);
            out[static_cast<size_t>(i)] = static_cast<float>(0.02 * y * envelope);
        }
    }
};

// Wind-like filtered noise over a low hum, stereo.
struct Ambience {
    std::mt19937_64 random{11};
    double low[2] = {0, 0};
    int64_t frame = 0;
    void operator()(int64_t frames, std::vector<float>& out) {
        std::normal_distribution<double> noise(0.0, 1.0);
        for (int64_t i = 0; i < frames; ++i, ++frame) {
            const double t = static_cast<double>(frame) / kRate;
            const double gust = 0.6 + 0.4 * std::sin(2 * kPi * 0.13 * t);
            for (int c = 0; c < 2; ++c) {
                // A one-pole low-pass for each channel: the value moves 2 percent of the way
                // towards new noise each frame, leaving mainly what lies below about 140 Hz. The
                // channels draw separate noise, while gusts and hum are common to both.
                low[c] += 0.02 * (noise(random) - low[c]);
                out[static_cast<size_t>(i) * 2 + c] = static_cast<float>(0.5 * gust * low[c] + 0.05 * std::sin(2 * kPi * 110 * t));
            }
        }
    }
};

Status run(const std::string& command) {
    if (std::system(command.c_str()) != 0) return fail("failed: ", command, " (lame and oggenc come with scripts/setup)");
    return {};
}

Result<std::vector<uint8_t>> encodeSound(const fs::path& work, const std::string& name, int channels, double seconds,
                                          const std::string& encoder, auto fill) {
    // `encoder` holds IN and OUT where the two files go.
    const fs::path wav = work / (name + ".wav");
    // Both temporary files lie in the work folder beside the package folder, so they do not become
    // entries of the package.
    const fs::path encoded = work / name;
    // The generator is this function's own copy and is passed on by reference, so its state
    // survives from block to block.
    if (auto s = writeWav(wav, channels, static_cast<int64_t>(seconds * kRate), fill); !s) return s.error();
    std::string command = encoder;
    // The encoder text must contain both markers; replacing one that was not found would throw.
    // The paths are wrapped in single quotes for the shell, so spaces are fine but a single quote
    // inside a path is not.
    command.replace(command.find("IN"), 2, "'" + wav.string() + "'");
    command.replace(command.find("OUT"), 3, "'" + encoded.string() + "'");
    if (auto s = run(command + " >/dev/null 2>&1"); !s) return s.error();
    // The result is kept while both temporary files are deleted, so they go even if reading
    // failed, and that failure is what the caller receives.
    auto bytes = readAll(encoded.string());
    std::error_code ignored;
    fs::remove(wav, ignored);
    fs::remove(encoded, ignored);
    return bytes;
}

}  // namespace

Result<BenchPackage> generateBenchPackage(const fs::path& dir, size_t megabytes, const fs::path& sourceDir) {
    const uint64_t target = static_cast<uint64_t>(megabytes) << 20;
    auto sourceBytes = readAll((sourceDir / "tests/data/pictures/mondello.jpg").string());
    if (!sourceBytes) return sourceBytes.error();
    auto source = decodePicture(sourceBytes.value(), "mondello.jpg", 3);
    if (!source) return source.error();
    // The seed depends on the size alone, so asking for the same size again makes the same random
    // choices. The generator is shared by all pictures, so the order of the photograph calls is
    // part of the result.
    std::mt19937_64 random(megabytes * 1000003u + 17u);
    const fs::path folder = dir / "folder";
    std::error_code error;
    // Files of an earlier run would otherwise be packed as well, since the folder is listed at the
    // end. Creating the Sounds folder also creates dir, which encodeSound needs for its temporary
    // files.
    fs::remove_all(folder, error);
    fs::create_directories(folder / "Sounds", error);
    BenchPackage made;
    made.folder = folder;
    uint64_t used = 0;
    // Entries have to be written through this function: it counts their bytes, and the terrain's
    // size is worked out from that count.
    auto keep = [&](const std::string& entry, std::vector<uint8_t> bytes) -> Status {
        used += bytes.size();
        return writeFile(folder / entry, bytes);
    };

    // Sounds first: their sizes are fixed by their lengths.
    const double musicSeconds = std::max(20.0, 180.0 * static_cast<double>(megabytes) / 50.0);
    // The music grows with the package but lasts at least 20 seconds: 50 MB give 180 s, about 2.9
    // MB at 128 kbit/s, while 5 MB would give 18 s and get 20.
    auto music = encodeSound(dir, "Bench.mp3", 2, musicSeconds, "lame --quiet -b 128 IN OUT", Music{});
    if (!music) return music.error();
    if (auto s = keep("Bench.mp3", std::move(music).value()); !s) return s.error();
    auto voice = encodeSound(dir, "Bench_voice.mp3", 1, 4.0, "lame --quiet -V 4 IN OUT", Voice{});
    if (!voice) return voice.error();
    if (auto s = keep("Bench_voice.mp3", std::move(voice).value()); !s) return s.error();
    auto ambience = encodeSound(dir, "Ambient.ogg", 2, 20.0, "oggenc -Q -q 3 -s 1 -o OUT IN", Ambience{});
    if (!ambience) return ambience.error();
    if (auto s = keep("Sounds/Ambient.ogg", std::move(ambience).value()); !s) return s.error();

    // The background.
    const bool large = megabytes >= 20;
    auto background = encodePng(photograph(source.value(), large ? 2048 : 1024, large ? 1024 : 512, random));
    if (!background) return background.error();
    if (auto s = keep("BGImage.png", std::move(background).value()); !s) return s.error();
    ++made.pictures;

    // The model is referred to by its entry name, so this text has to match the name under which
    // the glTF binary is stored below.
    const std::string objt = R"({"name": "Bench", "children": [{"name": "BenchModel", "gltf": "Bench.glb"}]})";
    if (auto s = keep("Bench.objt", std::vector<uint8_t>(objt.begin(), objt.end())); !s) return s.error();

    // The model: pictures first, then as much mesh as the size has room for.
    GlbBuilder glb;
    // About one tile for each ten megabytes, rounded to the nearest, from 1 to 16: 4 MB give 1, 50
    // MB give 5 and 200 MB give 16.
    const int tiles = static_cast<int>(std::clamp<size_t>((megabytes + 5) / 10, 1, 16));
    const int side = large ? 2048 : 1024;
    // The same picture shapes the normal map and the mesh, so the fine shading follows the relief.
    // All tiles share it; only their colour pictures differ.
    const PixelImage heights = photograph(source.value(), 1024, 1024, random);
    auto normals = encodePng(normalMap(heights, 1024));
    if (!normals) return normals.error();
    glb.root["samplers"] = {{{"magFilter", 9729}, {"minFilter", 9987}, {"wrapS", 10497}, {"wrapT", 10497}}};
    const size_t normalTexture = addImage(glb, normals.value(), "image/png");
    ++made.pictures;
    for (int t = 0; t < tiles; ++t) {
        const PixelImage photo = photograph(source.value(), side, side, random);
        // Even tiles are JPEG and odd ones PNG, so loading a package with several tiles exercises
        // both decoders. The MIME type below must follow the same rule.
        auto encoded = t % 2 == 0 ? encodeJpeg(photo, 90) : encodePng(photo);
        if (!encoded) return encoded.error();
        const size_t texture = addImage(glb, encoded.value(), t % 2 == 0 ? "image/jpeg" : "image/png");
        ++made.pictures;
        // Materials are added in tile order, so material t belongs to tile t, which is the number
        // given to addTile.
        glb.root["materials"].push_back({{"name", "tile" + std::to_string(t)},
                                         {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", texture}}}, {"metallicFactor", 0.0},
                                                                   {"roughnessFactor", 0.8}}},
                                         {"normalTexture", {{"index", normalTexture}}}});
    }
    // What remains after the written entries, the pictures in the binary chunk and 64 KiB for JSON
    // and overhead. The comparison comes first because the unsigned subtraction would wrap. With
    // 30000000 bytes used of 50 MB, 22363264 remain, and five tiles get n = 249. With nothing left
    // the grids shrink to 2 x 2 and the package exceeds the requested size.
    const uint64_t meshBytes = target > used + glb.bin.size() + 65536 ? target - used - glb.bin.size() - 65536 : 0;
    const int columns = static_cast<int>(std::ceil(std::sqrt(tiles)));
    // 48 bytes of vertex streams and about 24 of indices per vertex.
    const int n = std::max(2, static_cast<int>(std::sqrt(static_cast<double>(meshBytes) / 72.0 / tiles)));
    // The tiles fill a square of 4 x 4 units row by row, centred on the origin. Five tiles need
    // three columns of 1.33 units, and tile 4 starts at (-0.67, -0.67); places without a tile stay
    // empty.
    const double size = 4.0 / columns;
    json children = json::array();
    for (int t = 0; t < tiles; ++t) {
        addTile(glb, heights, n, -2.0 + (t % columns) * size, -2.0 + (t / columns) * size, size, t);
        // The tile number doubles as its node index. This holds because no node is added before
        // the tiles; another node ahead of them would shift the children.
        children.push_back(t);
        made.meshVertices += static_cast<size_t>(n) * n;
    }
    // The parent comes after the tiles, so it is the last node, and the scene takes the last index
    // as its only root.
    glb.root["nodes"].push_back({{"name", "Bench"}, {"children", children}});
    glb.root["scenes"] = {{{"nodes", {glb.root["nodes"].size() - 1}}}};
    glb.root["scene"] = 0;
    if (auto s = keep("Bench.glb", glb.finish()); !s) return s.error();

    // The two packages, as velmo-pack builds them (streamed from the folder).
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Directory listings come in no fixed order, so sorting gives both packages the same sequence
    // of entries each time.
    std::sort(files.begin(), files.end());
    made.asset = dir / "Bench.asset";
    made.dat = dir / "Bench.dat";
    for (const fs::path& output : {made.asset, made.dat}) {
        PackageFileOptions options{"Bench", std::nullopt, std::string(scrambled::builtInKey())};
        // Only the .dat output gets this option, with the length taken from its own file name; for
        // the .asset output it stays unset.
        if (output == made.dat) options.scrambledNameUnits = scrambled::nameLength(output.filename().string());
        auto writer = PackageFileWriter::create(output.string(), options);
        if (!writer) return writer.error();
        for (const fs::path& file : files) {
            // Entry names are relative to the folder and use forward slashes on any system, as in
            // Sounds/Ambient.ogg.
            if (auto s = writer->addFile(fs::relative(file, folder).generic_string(), file.string()); !s) return s.error();
        }
        if (auto s = writer->finish(); !s) return s.error();
    }
    return made;
}

}  // namespace velmo::bench

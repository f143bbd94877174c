// Picture benchmarks.
//
//   pictures_bench                           Google Benchmark, in process: PNG decode of a 2048 x 2048
//                                            RGBA texture through decodePicture and through libspng
//                                            called directly; JPEG encode of a 1920 x 1080 frame at
//                                            quality 80 through encodeJpeg and through TurboJPEG directly
//   pictures_bench make-frame SRC OUT.ppm W H
//                                            decodes SRC and scales it (bilinear) to W x H RGB, as PPM
//   pictures_bench make-texture SRC OUT.png SIDE
//                                            decodes SRC as RGBA and tiles it to SIDE x SIDE, as PNG
//   pictures_bench encode-jpeg IN.ppm OUT.jpg QUALITY
//                                            our JPEG encoder as a whole process, the peer of
//                                            `cjpeg -quality Q -outfile OUT.jpg IN.ppm`: the
//                                            PPM is mapped and its pixels encoded in place
//   pictures_bench decode FILE               decodePicture to RGBA (whole process)
//   pictures_bench decode-spng FILE          libspng directly to RGBA8 (whole process), the peer of the above
// bench/pictures_ratios.sh runs the whole-process pairs interleaved and prints the ratios.
#include <benchmark/benchmark.h>

#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/assets/mapped_file.h"
#include "platform/assets/picture.h"

namespace fs = std::filesystem;
using namespace velmo;

namespace {

// One read of the whole file (as a decoder's caller would do), not a byte-wise stream.
std::vector<uint8_t> readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(in ? static_cast<size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

bool writeWhole(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bool(out);
}

// Binary PPM (P6, maxval 255), as cjpeg reads it.
std::vector<uint8_t> toPpm(const PixelImage& image) {
    const std::string header = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), image.pixels.begin(), image.pixels.end());
    return out;
}

// The pixels of a binary 8-bit PPM, where they lie in the mapped file (no copy), as cjpeg
// reads its rows straight from the file.
Result<PixelView> ppmPixels(const MappedFile& file) {
    const std::span<const uint8_t> bytes = file.bytes();
    size_t at = 0;
    const auto skipSpace = [&] {
        while (at < bytes.size() && std::isspace(bytes[at])) ++at;
    };
    const auto number = [&] {
        skipSpace();
        int value = 0;
        while (at < bytes.size() && std::isdigit(bytes[at]) && value < 100000) value = value * 10 + (bytes[at++] - '0');
        return value;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') return fail("not a binary PPM");
    at = 2;
    const int width = number(), height = number(), maxval = number();
    ++at;  // the one white-space character before the pixels
    if (maxval != 255 || width <= 0 || height <= 0) return fail("not an 8-bit PPM");
    const size_t size = size_t(width) * size_t(height) * 3;
    if (at > bytes.size() || bytes.size() - at < size) return fail("truncated PPM");
    return PixelView{width, height, 3, bytes.subspan(at, size)};
}

PixelImage scaled(const PixelImage& src, int width, int height) {
    PixelImage out = makePixelImage(width, height, src.channels).value();
    const int c = src.channels;
    for (int y = 0; y < height; ++y) {
        const float sy = std::clamp((float(y) + 0.5f) * float(src.height) / float(height) - 0.5f, 0.0f, float(src.height - 1));
        const int y0 = int(sy), y1 = std::min(y0 + 1, src.height - 1);
        const float fy = sy - float(y0);
        for (int x = 0; x < width; ++x) {
            const float sx = std::clamp((float(x) + 0.5f) * float(src.width) / float(width) - 0.5f, 0.0f, float(src.width - 1));
            const int x0 = int(sx), x1 = std::min(x0 + 1, src.width - 1);
            const float fx = sx - float(x0);
            for (int k = 0; k < c; ++k) {
                const auto at = [&](int px, int py) { return float(src.pixels[(size_t(py) * size_t(src.width) + size_t(px)) * size_t(c) + size_t(k)]); };
                const float v = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
                out.pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(c) + size_t(k)] = uint8_t(std::lround(v));
            }
        }
    }
    return out;
}

PixelImage tiled(const PixelImage& src, int side) {
    PixelImage out = makePixelImage(side, side, src.channels).value();
    const size_t c = size_t(src.channels);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            std::copy_n(&src.pixels[(size_t(y % src.height) * size_t(src.width) + size_t(x % src.width)) * c], c,
                        &out.pixels[(size_t(y) * size_t(side) + size_t(x)) * c]);
    return out;
}

// The baseline: libspng straight to RGBA8, the way a minimal decoder calls it.
bool spngDecode(const std::vector<uint8_t>& png, std::vector<uint8_t>& out) {
    spng_ctx* ctx = spng_ctx_new(0);
    bool ok = spng_set_png_buffer(ctx, png.data(), png.size()) == 0;
    size_t size = 0;
    ok = ok && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
    if (ok) out.resize(size);
    ok = ok && spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
    spng_ctx_free(ctx);
    return ok;
}

const fs::path dataDir = fs::path(VELMO_SOURCE_DIR) / "tests/data/pictures";

const std::vector<uint8_t>& texturePng() {
    static const std::vector<uint8_t> png = [] {
        auto source = decodePicture(readWhole(dataDir / "alpha_blend_texture.png"), "texture", 4).value();
        return encodePng(tiled(source, 2048)).value();
    }();
    return png;
}

const PixelImage& frame() {
    static const PixelImage image = scaled(decodePicture(readWhole(dataDir / "mondello.jpg"), "frame", 3).value(), 1920, 1080);
    return image;
}

void BM_PngDecode2048_DecodePicture(benchmark::State& state) {
    const auto& png = texturePng();
    for (auto _ : state) {
        auto image = decodePicture(png, "texture.png", 4);
        if (!image) state.SkipWithError(image.message().c_str());
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_PngDecode2048_DecodePicture)->Unit(benchmark::kMillisecond);

void BM_PngDecode2048_SpngDirect(benchmark::State& state) {
    const auto& png = texturePng();
    for (auto _ : state) {
        std::vector<uint8_t> pixels;
        if (!spngDecode(png, pixels)) state.SkipWithError("spng failed");
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_PngDecode2048_SpngDirect)->Unit(benchmark::kMillisecond);

void BM_JpegEncode1080p_EncodeJpeg(benchmark::State& state) {
    for (auto _ : state) {
        auto jpeg = encodeJpeg(frame(), 80);
        benchmark::DoNotOptimize(jpeg);
    }
}
BENCHMARK(BM_JpegEncode1080p_EncodeJpeg)->Unit(benchmark::kMillisecond);

void BM_JpegEncode1080p_TurboJpegDirect(benchmark::State& state) {
    tjhandle tj = tjInitCompress();
    const PixelImage& image = frame();
    for (auto _ : state) {
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        tjCompress2(tj, image.pixels.data(), image.width, 0, image.height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 80, TJFLAG_ACCURATEDCT);
        benchmark::DoNotOptimize(jpeg);
        tjFree(jpeg);
    }
    tjDestroy(tj);
}
BENCHMARK(BM_JpegEncode1080p_TurboJpegDirect)->Unit(benchmark::kMillisecond);

int command(int argc, char** argv) {
    const std::string what = argv[1];
    const auto usage = [] {
        std::cerr << "usage: pictures_bench [make-frame SRC OUT W H | make-texture SRC OUT SIDE | encode-jpeg IN OUT Q | decode FILE | decode-spng FILE]\n";
        return 2;
    };
    if (what == "make-frame" && argc == 6) {
        auto source = decodePicture(readWhole(argv[2]), argv[2], 3);
        if (!source) return std::cerr << source.message() << "\n", 1;
        return writeWhole(argv[3], toPpm(scaled(*source, std::atoi(argv[4]), std::atoi(argv[5])))) ? 0 : 1;
    }
    if (what == "make-texture" && argc == 5) {
        auto source = decodePicture(readWhole(argv[2]), argv[2], 4);
        if (!source) return std::cerr << source.message() << "\n", 1;
        auto png = encodePng(tiled(*source, std::atoi(argv[4])));
        return png && writeWhole(argv[3], *png) ? 0 : 1;
    }
    if (what == "encode-jpeg" && argc == 5) {
        auto file = MappedFile::open(argv[2]);
        if (!file) return std::cerr << file.message() << "\n", 1;
        auto image = ppmPixels(**file);
        if (!image) return std::cerr << argv[2] << ": " << image.message() << "\n", 1;
        auto jpeg = encodeJpeg(*image, std::atoi(argv[4]));
        if (!jpeg) return std::cerr << jpeg.message() << "\n", 1;
        return writeWhole(argv[3], *jpeg) ? 0 : 1;
    }
    if (what == "decode" && argc == 3) {
        auto image = decodePicture(readWhole(argv[2]), argv[2], 4);
        if (!image) return std::cerr << image.message() << "\n", 1;
        std::printf("%dx%dx%d\n", image->width, image->height, image->channels);
        return 0;
    }
    if (what == "decode-spng" && argc == 3) {
        std::vector<uint8_t> pixels;
        if (!spngDecode(readWhole(argv[2]), pixels)) return std::cerr << "spng failed\n", 1;
        std::printf("%zu bytes\n", pixels.size());
        return 0;
    }
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && argv[1][0] != '-') return command(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// model_load FILE: one model load in a fresh process, the way the module runs it: the module's
// scene, headless OpenGL ES through EGL (llvmpipe) at the view size, the renderer, one idle
// frame; then the host's loadAsset of FILE through the bridge and frames until the first frame
// drawn with the model (the whole of it: the renderer holds a model back until its uploads,
// a budget a frame, are all in) has finished on the GPU. Frames are paced like a display's (--fps,
// default 60): a frame starts on the next tick of the display clock, and module time steps
// by the same 1/fps (a manual clock).
//
//   model_load FILE [--size 1280x720] [--fps 60] [--idle 1]
//
// --idle N: the module runs N frames before the load (1: the load follows start-up at once;
// more: a host that lets the module idle before its first load, as a user picking a model
// does, in which the renderer warms up, warm_up.h).
//
// Prints one "name value" line per figure:
//   startup_ms               module, device, renderer and the idle frame, before the load
//   load_to_first_frame_ms   loadAsset until the frame that draws the model has finished
//   frames                   frames stepped meanwhile (the drawing one included)
//   longest_frame_ms         the longest main-thread frame during the load (wall time of
//                            Module::frame, the drawing frame included)
//   longest_frame_cpu_ms     the same in the main thread's CPU time
//   longest_waiting_frame_ms the longest frame before the one that placed the model
//   placing_frame_ms         the frame that placed it (its uploads' first share included)
//   frames_placed_to_drawn   frames after that one until the one that drew it
//   longest_uploading_frame_ms  the longest of those
//   drawing_frame_ms         the frame that first drew it
//   stage_*_ms               the load's stages (see ModelLoadReport): read and check, glTF,
//                            picture decode, sound decode (worker time summed over jobs,
//                            and the wall time until all were done), placement, GPU upload
//                            (the renderer's copies of the model's meshes and pictures, over
//                            every frame they took), first draw (the next frame, same
//                            picture: what the model costs to draw)
//   bytes_read_per_file_byte the package's entries read (and checked) by the load, repeats
//                            counted, over the file's size
//   stage_gltf_parser_ms     tinygltf's own parse of the same .glb bytes afterwards (the
//                            library's part of stage_gltf)
//   own_work_ms, _share      the module's own work (open, checks, glTF stage minus the
//                            parser's part, checksums and mip levels, placement; CPU time
//                            summed over threads) and its share of load_to_first_frame
//   private_bytes            anonymous resident memory the load holds (RssAnon, after the
//                            allocator gave back what was freed); private_untrimmed_bytes
//                            before that
//   decoded_picture_bytes    pixels (all levels) the package holds decoded
//   gpu_buffer_bytes         vertex and index buffers in GL (llvmpipe keeps them in
//                            process memory)
//   gpu_texture_bytes        texture levels uploaded for the model (the same bytes as the
//                            decoded pictures, held again by the driver)
//   private_beyond_bytes     private_bytes minus the three above (and _per_file_byte)
//   gltf_copy_bytes          what the glTF loader keeps of its own: converted vertex streams
//                            and indices, encoded pictures copied out of the file (those
//                            it left in place in the package's mapping do not count)
//   private_beyond_gltf_copies_bytes   private_beyond_bytes minus gltf_copy_bytes
//
// bench/load_ratios.sh runs it in turn with its peers and prints the figures the README
// quotes. Linux only (reads /proc/self/status).
#include <GLES3/gl31.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <malloc.h>
#include <memory>
#include <set>
#include <string>
#include <thread>

#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_FS
#include <tiny_gltf.h>

#include "module/module.h"
#include "platform/assets/model_components.h"
#include "platform/assets/object_template.h"
#include "platform/assets/asset_package.h"
#include "platform/clock.h"
#include "platform/render/device.h"
#include "platform/render/renderer.h"
#include "viewer/ModelController.h"

#include "process_status.h"

namespace {

using namespace velmo;
using Wall = std::chrono::steady_clock;

double msSince(Wall::time_point start) { return std::chrono::duration<double, std::milli>(Wall::now() - start).count(); }

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Sizes of every GL buffer object alive (names are small integers in Mesa).
bool gl = true;  // false on the null device

int64_t glBufferBytes() {
    if (!gl) return 0;
    int64_t total = 0;
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    for (GLuint name = 1; name < 100000; ++name) {
        if (!glIsBuffer(name)) continue;
        glBindBuffer(GL_ARRAY_BUFFER, name);
        GLint64 size = 0;
        glGetBufferParameteri64v(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        total += size;
    }
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(bound));
    return total;
}

// Bytes of every level of every GL texture alive, by its internal format (8-bit formats and
// half floats; others count 4 bytes a pixel).
int64_t glTextureBytes() {
    if (!gl) return 0;
    int64_t total = 0;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    for (GLuint name = 1; name < 100000; ++name) {
        if (!glIsTexture(name)) continue;
        glBindTexture(GL_TEXTURE_2D, name);
        if (glGetError() != GL_NO_ERROR) continue;  // not a 2D texture
        for (GLint level = 0; level < 16; ++level) {
            GLint w = 0, h = 0, format = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_INTERNAL_FORMAT, &format);
            if (w == 0 || h == 0) break;
            int perPixel = 4;
            if (format == GL_R8) perPixel = 1;
            if (format == GL_RGB8 || format == GL_SRGB8) perPixel = 3;
            if (format == GL_RGBA16F) perPixel = 8;
            total += int64_t{w} * h * perPixel;
        }
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    return total;
}

bool keepImageBytes(tinygltf::Image* image, int, std::string*, std::string*, int, int, const unsigned char* bytes, int size, void*) {
    image->image.assign(bytes, bytes + size);
    return true;
}

// tinygltf's own parse of the template's .glb files from the package's bytes, as the load
// does it (pictures kept encoded), in milliseconds: the library's share of the glTF stage.
double parserMs(AssetPackage& package, const std::string& templateEntry) {
    auto text = package.shareBytes(templateEntry);
    if (!text) return 0;
    double total = 0;
    for (const std::string& entry : gltfEntriesOf({reinterpret_cast<const char*>(text->data()), text->size()})) {
        auto bytes = package.shareBytes(entry);
        if (!bytes || !entry.ends_with(".glb")) continue;
        const auto start = Wall::now();
        tinygltf::TinyGLTF loader;
        loader.SetImageLoader(keepImageBytes, nullptr);
        tinygltf::Model model;
        std::string error, warning;
        (void)loader.LoadBinaryFromMemory(&model, &error, &warning, bytes->data(), static_cast<unsigned>(bytes->size()), "");
        total += msSince(start);
    }
    return total;
}

// The bytes the glTF loader keeps of its own: the vertex streams and indices it converted,
// and the encoded pictures it copied out of the files (counted once per model).
// Whether `p` lies in a mapping of a file (/proc/self/maps names one): a picture the glTF
// loader left in place in the package's mapping is not a copy of its own.
bool inFileMapping(const void* p) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto at = reinterpret_cast<uintptr_t>(p);
    while (std::getline(maps, line)) {
        uintptr_t begin = 0, end = 0;
        unsigned long inode = 0;
        char range[64] = {};
        if (std::sscanf(line.c_str(), "%63s %*s %*s %*s %lu", range, &inode) != 2) continue;
        if (std::sscanf(range, "%lx-%lx", &begin, &end) != 2) continue;
        if (at >= begin && at < end) return inode != 0;
    }
    return false;
}

int64_t gltfCopyBytes(const SceneObject& shown) {
    int64_t total = 0;
    std::set<const GltfModel*> seen;
    const auto bytes = [](const auto& v) { return static_cast<int64_t>(v.capacity() * sizeof(v[0])); };
    for (const MeshFilter* filter : shown.getComponentsInChildren<MeshFilter>(true)) {
        if (!filter->model || !seen.insert(filter->model.get()).second) continue;
        for (const Mesh& mesh : filter->model->meshes) {
            for (const MeshPrimitive& p : mesh.primitives) {
                total += bytes(p.positions) + bytes(p.normals) + bytes(p.tangents) + bytes(p.texcoords0) + bytes(p.texcoords1) +
                         bytes(p.colors0) + bytes(p.joints0) + bytes(p.weights0) + bytes(p.indices);
                for (const MorphTarget& t : p.targets) total += bytes(t.positions) + bytes(t.normals) + bytes(t.tangents);
            }
        }
        for (const GltfPicture& picture : filter->model->pictures) {
            if (!inFileMapping(picture.picture.encoded.data())) total += static_cast<int64_t>(picture.picture.encoded.size());
        }
    }
    return total;
}

struct Options {
    std::string file;
    int width = 1280, height = 720;
    double fps = 60;
    int idle = 1;  // frames the module runs before the load
    bool null = false;  // the null device: no GL, for the memory the load holds itself
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &options.width, &options.height) != 2) return false;
        } else if (arg == "--null") {
            options.null = true;
        } else if (arg == "--idle" && i + 1 < argc) {
            options.idle = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--fps" && i + 1 < argc) {
            options.fps = std::atof(argv[++i]);
        } else if (!arg.empty() && arg[0] != '-' && options.file.empty()) {
            options.file = arg;
        } else {
            return false;
        }
    }
    return !options.file.empty() && options.fps > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::cerr << "usage: model_load FILE [--size WxH] [--fps N] [--idle FRAMES] [--null]\n";
        return 2;
    }
    const std::string file = std::filesystem::absolute(options.file).string();
    gl = !options.null;
    const auto started = Wall::now();
    ManualClock clock;
    const std::string data = (std::filesystem::temp_directory_path() / ("velmo-load-bench-" + std::to_string(::getpid()))).string();
    auto module = std::make_unique<Module>(ModuleOptions{data, options.width, options.height}, clock);
    render::DeviceOptions deviceOptions;
    deviceOptions.width = options.width;
    deviceOptions.height = options.height;
    auto device = options.null ? Result<std::unique_ptr<render::RenderDevice>>(render::createNullDevice(options.width, options.height))
                               : render::createHeadlessDevice(deviceOptions);
    if (!device) {
        std::cerr << "no headless GLES device: " << device.message() << "\n";
        return 1;
    }
    auto renderer = render::Renderer::create(*device.value(), module->scene());
    if (!renderer) {
        std::cerr << renderer.message() << "\n";
        return 1;
    }
    const double dt = 1.0 / options.fps;
    const auto tick = std::chrono::duration_cast<Wall::duration>(std::chrono::duration<double>(dt));
    auto frame = [&] {
        clock.advanceSeconds(dt);
        module->frame(dt);
    };
    frame();
    (void)device.value()->readFrame({0, 0, 1, 1});
    std::printf("startup_ms %.2f\n", msSince(started));
    // A host that lets the module run a while before its first load (the user picks a model):
    // more idle frames, paced as the load's.
    for (auto tickAt = Wall::now(); options.idle > 1 && --options.idle > 0;) {
        tickAt += tick;
        std::this_thread::sleep_until(tickAt);
        frame();
    }

    const long anonBefore = bench::statusKilobytes("RssAnon:");
    const int64_t buffersBefore = glBufferBytes();
    const int64_t texturesBefore = glTextureBytes();
    const auto loadStart = Wall::now();
    auto nextTick = loadStart;
    module->run({"JavaAPI", "loadAsset", file});
    int frames = 0, framesToShown = 0;
    double longest = 0, longestCpu = 0, longestBefore = 0, longestUploading = 0, lastFrameMs = 0, placingFrameMs = 0;
    double uploadMs = 0;
    long anonBeforePlacing = 0;
    bool placed = false;
    Ref<ModelController> controller = ModelController::Instance();
    render::Renderer& drawing = *renderer.value();
    while (true) {
        nextTick += tick;
        std::this_thread::sleep_until(nextTick);  // the display's next tick
        const auto frameStart = Wall::now();
        const double cpuStart = threadCpuMs();
        if (!placed) anonBeforePlacing = bench::statusKilobytes("RssAnon:");
        frame();
        ++frames;
        lastFrameMs = msSince(frameStart);
        longest = std::max(longest, lastFrameMs);
        longestCpu = std::max(longestCpu, threadCpuMs() - cpuStart);
        uploadMs += drawing.lastFrame().uploadSeconds * 1e3;
        if (!placed && controller && controller->shownObject()) {
            placed = true;
            placingFrameMs = lastFrameMs;
        }
        // The model is drawn once no part of it is held back for its uploads.
        if (placed && drawing.lastFrame().heldBack == 0) break;
        if (placed) {
            ++framesToShown;
            longestUploading = std::max(longestUploading, lastFrameMs);
        } else {
            longestBefore = std::max(longestBefore, lastFrameMs);
        }
        if (!placed && (!controller || !controller->loading())) {
            std::cerr << "the load ended without a model\n";
            return 1;
        }
        if (msSince(loadStart) > 600000) {
            std::cerr << "no model after 10 minutes\n";
            return 1;
        }
    }
    (void)device.value()->readFrame({0, 0, 1, 1});  // waits for the frame to finish
    const double loadToFirstFrame = msSince(loadStart);
    const long anonAfter = bench::statusKilobytes("RssAnon:");
    // What the allocator keeps of memory freed during the load (glibc keeps freed blocks of
    // worker threads' arenas resident), given back: the rest is what the load holds.
    malloc_trim(0);
    const long anonHeld = bench::statusKilobytes("RssAnon:");
    std::printf("load_to_first_frame_ms %.2f\nframes %d\nlongest_frame_ms %.2f\nlongest_frame_cpu_ms %.2f\n"
                "longest_waiting_frame_ms %.2f\nplacing_frame_ms %.2f\nframes_placed_to_drawn %d\n"
                "longest_uploading_frame_ms %.2f\ndrawing_frame_ms %.2f\n",
                loadToFirstFrame, frames, longest, longestCpu, longestBefore, placingFrameMs, framesToShown, longestUploading,
                lastFrameMs);

    // The same picture again: what a frame costs once everything is uploaded.
    const auto again = Wall::now();
    frame();
    (void)device.value()->readFrame({0, 0, 1, 1});
    const double nextFrame = msSince(again);

    const ModelLoadReport& report = controller->lastLoad();
    const double firstDraw = drawing.lastFrame().drawCalls > 0 ? nextFrame : 0;
    std::printf("stage_open_ms %.2f\nstage_read_and_check_ms %.2f\nstage_gltf_ms %.2f\nstage_picture_decode_ms %.2f\n"
                "stage_sound_decode_ms %.2f\nstage_workers_wall_ms %.2f\nstage_placement_ms %.2f\n"
                "stage_gpu_upload_ms %.2f\nstage_first_draw_ms %.2f\n",
                report.open * 1e3, report.readAndCheck * 1e3, report.gltf * 1e3, report.pictures * 1e3, report.sounds * 1e3,
                report.prepared * 1e3, report.placement * 1e3, uploadMs, firstDraw);

    const auto fileBytes = static_cast<double>(std::filesystem::file_size(file));
    // Every entry the load read, with its repeats: at most 1 when each byte is read once.
    std::printf("bytes_read_per_file_byte %.3f\n", static_cast<double>(controller->openPackage()->costs().bytesRead) / fileBytes);
    // The module's own work: everything but the libraries' decoding and the GL driver
    // (checks, glTF conversion, checksums and mip levels, placement), over the load.
    const std::string modelName = std::filesystem::path(file).filename().string().substr(0, std::filesystem::path(file).filename().string().find('.'));
    const double parser = parserMs(*controller->openPackage(), modelName + ".objt");
    const double own = report.open * 1e3 + report.readAndCheck * 1e3 + std::max(0.0, report.gltf * 1e3 - parser) +
                       report.pictureLevels * 1e3 + report.placement * 1e3;
    std::printf("stage_gltf_parser_ms %.2f\nstage_picture_levels_ms %.2f\nown_work_ms %.2f\nown_work_share %.3f\n", parser,
                report.pictureLevels * 1e3, own, own / loadToFirstFrame);
    const int64_t privateBytes = (anonHeld - anonBefore) * 1024;
    std::printf("private_untrimmed_bytes %lld\nprivate_placing_frame_bytes %lld\n", static_cast<long long>((anonAfter - anonBefore) * 1024),
                static_cast<long long>((anonAfter - anonBeforePlacing) * 1024));
    const int64_t bufferBytes = glBufferBytes() - buffersBefore;
    const int64_t textureBytes = glTextureBytes() - texturesBefore;
    const int64_t decodedBytes = static_cast<int64_t>(controller->openPackage()->pictureStore().bytesHeld());
    const int64_t gltfBytes = gltfCopyBytes(*controller->shownObject());
    const int64_t beyond = privateBytes - decodedBytes - bufferBytes - textureBytes;
    std::printf("private_bytes %lld\ndecoded_picture_bytes %lld\ngpu_buffer_bytes %lld\ngpu_texture_bytes %lld\nprivate_beyond_bytes %lld\n"
                "private_beyond_per_file_byte %.3f\ngltf_copy_bytes %lld\nprivate_beyond_gltf_copies_bytes %lld\n",
                static_cast<long long>(privateBytes), static_cast<long long>(decodedBytes), static_cast<long long>(bufferBytes),
                static_cast<long long>(textureBytes), static_cast<long long>(beyond), static_cast<double>(beyond) / fileBytes,
                static_cast<long long>(gltfBytes), static_cast<long long>(beyond - gltfBytes));
    std::fflush(stdout);
    renderer.value().reset();
    module.reset();
    std::error_code ignored;
    std::filesystem::remove_all(data, ignored);
    return 0;
}

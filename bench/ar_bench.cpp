// The AR view's figures, on the module's own path (a Module on a manual clock, its scene drawn
// by the renderer on headless EGL, the sample AR package):
//
//   recognition  from the frame in which a target picture first appears in 640x480 camera
//                input at 30 frames a second to the frame that sends "MSG_AR_Reg_" with the
//                AR object shown: frames and milliseconds (whole module frames: tracking,
//                scene, drawing), over three pictures in four placements
//   background   one module frame at 1280x720 with a new 1280x720 camera frame each frame,
//                with the camera picture drawn behind the AR view and without it (the AR
//                camera's background switched off), alternating frame by frame
//   photo        takePhoto of a 1920x1080 view, from the end of the frame's drawing (GPU work
//                finished) to the file written (readback, crop, encode, write), against
//                `cjpeg -quality 80` run on the same 1440x1080 pixels as a PPM, in turn;
//                cjpeg's figure is its whole process less that of a 1x1 run (its start-up)
//
// Usage: ar_bench [rounds] [recognition|background|photo]   (default 15 rounds, all three;
// prints a Markdown table)
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ar/ARController.h"
#include "ar/camera_background.h"
#include "module/module.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/host/host_link.h"
#include "platform/log.h"
#include "platform/render/device.h"
#include "platform/render/renderer.h"
#include "platform/tracking/frame_source.h"
#include "platform/tracking/geometry.h"
#include "platform/tracking/image_target.h"
#include "platform/tracking/image_tracker.h"
#include "platform/tracking/synthetic_source.h"

// POSIX leaves the declaration of environ to the program. runCjpeg hands it to posix_spawnp so
// that cjpeg starts with the bench's own environment.
extern char** environ;

namespace velmo {
namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Takes the vector by value, so sorting leaves the caller's samples in measured order. An even
// count yields the upper of the two middle values: four samples give index 4 / 2 = 2, the third
// smallest. No samples give 0, which lets recognition print its row even if no run succeeded.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Frames the bench hands out one by one.
class ScriptedSource final : public tracking::FrameSource {
public:
    // The grey picture is derived from the colour one once and then kept, so repeated calls on the
    // same picture convert nothing. Whoever puts in a new colour picture must release grey as
    // well, or the grey of the previous picture is handed out with it. Without a colour picture
    // the result is nullopt and the index does not move.
    std::optional<tracking::Frame> next() override {
        if (!frame.colour.empty() && frame.grey.empty()) cv::cvtColor(frame.colour, frame.grey, cv::COLOR_BGR2GRAY);
        if (frame.colour.empty()) return std::nullopt;
        // Copying a cv::Mat copies its header and shares the pixels, so this is cheap, but the
        // frame handed out points at the same data as the member. The bench therefore swaps whole
        // pictures and does not draw into them.
        tracking::Frame out = frame;
        out.index = index++;
        return out;
    }
    tracking::Frame frame;
    uint64_t index = 0;
};

// A complete module with its clock, device, renderer and camera source, ready for frame() once
// constructed. The clock is declared before the module because the module's constructor receives
// it.
struct Rig {
    explicit Rig(const std::string& data, int width, int height) : module(makeOptions(data, width, height), clock) {
        auto made = render::createHeadlessDevice({width, height, 4, "ar_bench"});
        if (!made) {
            std::fprintf(stderr, "ar_bench: no headless EGL: %s\n", made.message().c_str());
            std::exit(2);
        }
        device = std::move(made).value();
        renderer = std::move(render::Renderer::create(*device, module.scene()).value());
        // The source exists by now although it is declared last: member initialisers run before
        // the constructor's body. Camera source and message activity are both set before startUp.
        module.objects().arTracker->setFrameSource(source);
        command("setMessageActivity", "ar_bench");
        module.startUp();
    }
    // The renderer was created from the device and the module's scene, so it goes first, while
    // both are still alive.
    ~Rig() { renderer.reset(); }
    static ModuleOptions makeOptions(const std::string& data, int width, int height) {
        ModuleOptions options;
        options.dataDir = data;
        options.width = width;
        options.height = height;
        return options;
    }
    void command(const std::string& method, const std::string& argument) { module.run({"JavaAPI", method, argument}); }
    // Clock and module get the same step, so module time follows dt and not the wall clock: thirty
    // calls with 1/30 advance it by one second however long they take to run.
    void frame(double dt) {
        clock.advanceSeconds(dt);
        module.frame(dt);
    }

    ManualClock clock;
    Module module;
    std::unique_ptr<render::RenderDevice> device;
    std::unique_ptr<render::Renderer> renderer;
    std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
};

cv::Mat loadColour(const std::string& path) {
    Result<cv::Mat> picture = tracking::loadPicture(path, true);
    if (!picture) {
        std::fprintf(stderr, "ar_bench: %s\n", picture.message().c_str());
        std::exit(2);
    }
    return *picture;
}

// The view is added only together with its picture, so an empty picture gives a frame without a
// target. The seed fixes the noise: the same arguments reproduce the same pixels in each run of
// the bench.
cv::Mat syntheticFrame(const cv::Mat& picture, const tracking::SyntheticView& view, cv::Size size, uint64_t seed) {
    tracking::SyntheticScene scene;
    std::vector<cv::Mat> targets;
    if (!picture.empty()) {
        targets.push_back(picture);
        scene.views.push_back(view);
    }
    scene.conditions.noiseSigma = 2.0;
    cv::RNG rng(seed);
    return tracking::renderSynthetic(targets, cv::Mat(), size, scene, rng).colour;
}

// Filled by the message sink that main installs, in the order the module sends, and searched by
// recognition.
std::vector<std::string> g_messages;

// --- recognition ----------------------------------------------------------------------------------

void recognition(const std::string& data) {
    const std::string pictures = VELMO_SOURCE_DIR "/samples/AR/pictures/";
    struct Target {
        const char* picture;
        const char* message;
    };
    const Target targets[] = {{"beach.jpg", "MSG_AR_Reg_fox_beach"}, {"panoramas.jpg", "MSG_AR_Reg_fox_panoramas"},
                              {"box.png", "MSG_AR_Reg_box"}};
    struct Placement {
        const char* name;
        float width, tiltX, tiltY, rotation;
    };
    const Placement placements[] = {{"straight", 300, 0, 0, 0}, {"tilted", 280, -45, 0, 0}, {"small", 170, 0, 0, 0},
                                    {"turned", 260, -20, 25, 30}};
    // The synthetic views use the focal length that the intrinsics give for a 640x480 frame, so
    // tilted pictures get the perspective that belongs to this frame size.
    const double fx = tracking::CameraIntrinsics::forFrame(cv::Size(640, 480)).fx;
    std::vector<double> frames, millis;
    int missed = 0;
    Rig rig(data, 1280, 720);
    for (const Target& target : targets) {
        const cv::Mat picture = loadColour(pictures + target.picture);
        for (const Placement& p : placements) {
            rig.command("loadAR", pictures + "box.png," + VELMO_SAMPLE_AR_DAT);
            rig.source->frame.colour = syntheticFrame(cv::Mat(), {}, cv::Size(640, 480), 1);
            rig.source->frame.grey.release();
            // Five frames without a target, a sixth of a second of module time, run between loadAR
            // and the timed part. They keep the first frames after loading out of the figure.
            for (int i = 0; i < 5; ++i) rig.frame(1.0 / 30);
            tracking::SyntheticView view;
            view.width = p.width;
            view.tiltX = p.tiltX;
            view.tiltY = p.tiltY;
            view.rotation = p.rotation;
            view.focal = fx;
            rig.source->frame.colour = syntheticFrame(picture, view, cv::Size(640, 480), 2);
            rig.source->frame.grey.release();
            // A message left from an earlier placement of the same picture would count as sent at
            // once, so the list is emptied before the clock starts.
            g_messages.clear();
            const auto start = Clock::now();
            int n = 0;
            bool shown = false;
            // Gives up after 60 frames, two seconds of camera input. The message may arrive in an
            // earlier frame than the visible object; since messages accumulate, the loop ends in
            // the first frame where both conditions hold.
            while (n < 60 && !shown) {
                rig.frame(1.0 / 30);
                ++n;
                const Ref<ARController> ar = ARController::Instance();
                const bool sent = std::find(g_messages.begin(), g_messages.end(), target.message) != g_messages.end();
                shown = sent && ar && ar->currentARObject && ar->currentARObject->activeInHierarchy();
            }
            const double ms = msSince(start);
            if (!shown) {
                ++missed;
                std::fprintf(stderr, "ar_bench: %s %s not recognised in 60 frames\n", target.picture, p.name);
                continue;
            }
            // The count includes the frame that first showed the picture, so recognition within
            // that very frame is 1. Missed runs enter neither list; the table reports them
            // separately.
            frames.push_back(n);
            millis.push_back(ms);
            std::fprintf(stderr, "  %s %s: %d frames, %.1f ms\n", target.picture, p.name, n, ms);
        }
    }
    std::printf("| recognition, 640x480 at 30 fps: frames from the picture's first frame to \"MSG_AR_Reg_\" with the object shown (12 runs: 3 pictures x 4 placements) | %.0f median, %.0f max%s | %.1f ms median, %.1f ms max |\n",
                median(frames), frames.empty() ? 0.0 : *std::max_element(frames.begin(), frames.end()),
                missed ? (", " + std::to_string(missed) + " missed").c_str() : "", median(millis),
                millis.empty() ? 0.0 : *std::max_element(millis.begin(), millis.end()));
}

// --- camera background -----------------------------------------------------------------------------

void background(const std::string& data, int rounds) {
    Rig rig(data, 1280, 720);
    rig.command("loadAR", VELMO_SOURCE_DIR "/samples/AR/pictures/box.png");
    const cv::Mat beach = loadColour(VELMO_SOURCE_DIR "/samples/AR/pictures/beach.jpg");
    tracking::SyntheticView view;
    view.centre = {640, 360};
    view.width = 500;
    // Two renderings of the same view that differ only in their noise, so consecutive frames never
    // carry identical pixels.
    const cv::Mat frames[2] = {syntheticFrame(beach, view, cv::Size(1280, 720), 1), syntheticFrame(beach, view, cv::Size(1280, 720), 2)};
    tracking::ImageTracker& tracker = *rig.module.objects().arTracker;
    auto* cameraView = rig.module.objects().arCamera->getComponent<ARCameraView>();
    std::vector<double> with, without;
    // The first 40 frames are warm-up and are not recorded. Each round then adds 20 frames, ten of
    // each kind: 15 rounds make 340 frames and 150 samples per kind.
    const int total = 40 + rounds * 20;
    for (int i = 0; i < total; ++i) {
        const bool draw = i % 2 == 0;
        cameraView->setEnabled(draw);  // off: no upload, and the camera draws no background
        // Assigning the Mat swaps a header without copying pixels. With grey released, the
        // conversion to grey is paid inside the timed frame in both variants, so it cancels out of
        // their difference.
        rig.source->frame.colour = frames[i % 2];
        rig.source->frame.grey.release();
        // The timed span ends after a one-pixel readback, which makes the CPU wait for the
        // drawing. Without it the figure would cover little more than issuing the GPU commands.
        const auto start = Clock::now();
        rig.frame(1.0 / 60);
        (void)rig.renderer->readFrame({0, 0, 1, 1}, 4);  // the frame's GPU work finished
        const double ms = msSince(start);
        if (i >= 40) (draw ? with : without).push_back(ms);
    }
    (void)tracker;
    const double a = median(with), b = median(without);
    std::printf("| camera background at 1280x720, new frame every frame: module frame with / without it (%zu frames each, alternating) | %.2f ms / %.2f ms | +%.2f ms a frame (%.2fx) |\n",
                with.size(), a, b, a - b, b > 0 ? a / b : 0.0);
}

// --- photo -------------------------------------------------------------------------------------------

double runCjpeg(const std::string& input, const std::string& output) {
    const std::string quality = "80";
    std::vector<std::string> args{"cjpeg", "-quality", quality, "-outfile", output, input};
    std::vector<char*> argv;
    // The pointers refer to the strings inside args, so args must be complete before this loop and
    // stay unchanged until the process has been spawned. The list ends with a null pointer, as
    // exec-style calls require.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cjpeg", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "ar_bench: cannot run cjpeg (libjpeg-turbo-progs)\n");
        std::exit(2);
    }
    int status = 0;
    // Waiting for the exit puts the whole process into the time: start-up, reading the PPM,
    // encoding and writing.
    waitpid(pid, &status, 0);
    return msSince(start);
}

// Binary PPM is a short text header followed by packed RGB bytes, so the image must have three
// channels and no padding between rows.
void writePpm(const std::string& path, const PixelImage& rgb) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << rgb.width << " " << rgb.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.pixels.data()), static_cast<std::streamsize>(rgb.pixels.size()));
}

void photo(const std::string& data, int rounds) {
    Rig rig(data, 1920, 1080);
    rig.command("loadAR", VELMO_SOURCE_DIR "/samples/AR/pictures/box.png");
    const cv::Mat beach = loadColour(VELMO_SOURCE_DIR "/samples/AR/pictures/beach.jpg");
    tracking::SyntheticView view;
    view.width = 400;
    rig.source->frame.colour = syntheticFrame(beach, view, cv::Size(640, 480), 1);
    for (int i = 0; i < 3; ++i) rig.frame(1.0 / 60);
    // The end of the frame's drawing, GPU work included: a pass after the renderer's.
    Clock::time_point drawn;
    // From now on each frame stamps drawn once its GPU work is done. The pass captures rig and
    // drawn by reference, so no frame may run after this function's locals are gone.
    rig.module.scene().addRenderPass([&] {
        (void)rig.renderer->readFrame({0, 0, 1, 1}, 4);
        drawn = Clock::now();
    });
    const std::string path = data + "/photo.jpg";
    const std::string ppm = data + "/photo.ppm", tiny = data + "/tiny.ppm";
    {
        rig.frame(1.0 / 60);
        // The crop is the centred 4:3 part of the view: 1080 * 4 / 3 = 1440 columns, with (1920 -
        // 1440) / 2 = 240 left off at each side.
        Result<PixelImage> crop = rig.renderer->readFrame({240, 0, 1440, 1080}, 3);
        writePpm(ppm, crop.value());
        PixelImage one{1, 1, 3, {0, 0, 0}};
        writePpm(tiny, one);
    }
    // Where the time goes: the same steps one by one.
    std::vector<double> readMs, encodeMs, writeMs;
    // No frame is drawn in this loop; each round reads the last drawn frame again, so the three
    // steps work on the same picture and show only their own cost.
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        Result<PixelImage> pixels = rig.renderer->readFrame({240, 0, 1440, 1080}, 4);
        readMs.push_back(msSince(t0));
        t0 = Clock::now();
        Result<std::vector<uint8_t>> jpeg = encodeJpeg(*pixels, 80);
        encodeMs.push_back(msSince(t0));
        t0 = Clock::now();
        (void)writeAllAtomic(path, *jpeg);
        writeMs.push_back(msSince(t0));
    }
    std::vector<double> ours, theirs, ratios;
    // This run's time is dropped; it brings the program and its input into the system's file cache
    // before the comparison starts.
    runCjpeg(ppm, data + "/cjpeg.jpg");
    for (int round = 0; round < rounds + 1; ++round) {
        (void)removeFile(path);
        // The request comes before the frame, and the file must exist when that frame returns. The
        // old file was removed first, so finding one proves that this round wrote it.
        rig.module.objects().arController->takePhoto(path);
        rig.frame(1.0 / 60);
        const double photoMs = msSince(drawn);
        if (!isFile(path)) {
            std::fprintf(stderr, "ar_bench: the photo was not written\n");
            std::exit(2);
        }
        // The 1x1 run stands for cjpeg's fixed cost. If the full picture takes 12 ms and the tiny
        // one 2 ms, 10 ms count as encoding and file work.
        const double cjpegMs = runCjpeg(ppm, data + "/cjpeg.jpg") - runCjpeg(tiny, data + "/tiny.jpg");
        if (round == 0) continue;  // warm-up
        ours.push_back(photoMs);
        theirs.push_back(cjpegMs);
        // Both times of a ratio come from the same round, so slow drift of the machine affects
        // them alike. The median of these ratios can differ from the ratio of the two medians.
        ratios.push_back(photoMs / cjpegMs);
    }
    std::printf("| takePhoto of a 1920x1080 view, end of drawing to file written (readback, crop, encode, write) / cjpeg -quality 80 on the same 1440x1080 pixels (%d rounds in turn) | %.2f ms / %.2f ms | %.2fx (goal <= 1.3) |\n",
                rounds, median(ours), median(theirs), median(ratios));
    std::printf("| the photo's steps: readback and crop / JPEG encode / write (temporary file, flushed to the device, renamed) | %.2f / %.2f / %.2f ms | |\n",
                median(readMs), median(encodeMs), median(writeMs));
}

}  // namespace
}  // namespace velmo

int main(int argc, char** argv) {
    // At least 3 rounds run; text that is not a number reads as 0 and so becomes 3 too.
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    velmo::setLogSink([](std::string_view) {});
    velmo::setHostMessageSink([](std::string_view, std::string_view message) -> velmo::Status {
        velmo::g_messages.emplace_back(message);
        return {};
    });
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/ar_bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 2;
    const std::string only = argc > 2 ? argv[2] : "";
    std::printf("| figure (path measured) | measured | |\n|---|---|---|\n");
    if (only.empty() || only == "recognition") velmo::recognition(folder);
    if (only.empty() || only == "background") velmo::background(folder, rounds);
    if (only.empty() || only == "photo") velmo::photo(folder, rounds);
    (void)velmo::removeTree(folder);
    return 0;
}

// The soak: a host that sends thousands of random commands, valid and not, while frames run
// on real EGL: random order, random paths (packages good and broken, pictures, folders,
// nonsense), random numbers as text, random AR lists, random touches, the surface lost and
// given again, a camera that shows target pictures now and then (recognised and lost while
// the AR view tracks them). Every path is a copy: takePhoto writes wherever a path points.
// Nothing may crash; every message must be one of the vocabulary's; after
// everything is unloaded the scene holds the objects it started with, the GPU objects of a
// drawn empty scene are what they were, and resident memory stays bounded.
// VELMO_SOAK_COMMANDS sets how many commands at build time (the sanitizer build sends fewer).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "bridge/bridge_test_support.h"
#include "import/model_import.h"
#include "module/module_view.h"
#include "platform/render/renderer.h"
#include "platform/tracking/image_target.h"
#include "platform/tracking/image_tracker.h"
#include "platform/tracking/synthetic_source.h"
#include "support/test_support.h"
#include "viewer/ModelController.h"

#ifndef VELMO_SOAK_COMMANDS
#define VELMO_SOAK_COMMANDS 2000
#endif

namespace velmo {
namespace {

constexpr double kFrame = 1.0 / 60.0;
constexpr int kWidth = 96, kHeight = 64;

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

std::unique_ptr<render::RenderDevice> headless() {
    render::DeviceOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.samples = 1;
    Result<std::unique_ptr<render::RenderDevice>> device = render::createHeadlessDevice(options);
    EXPECT_TRUE(device) << device.message();
    return device ? std::move(device).value() : nullptr;
}

// Draws from the pieces a host might send.
class RandomHost {
public:
    // `arParts`: the pieces of AR lists that load (target pictures, the AR package).
    RandomHost(uint32_t seed, std::vector<std::string> paths, std::vector<std::string> arParts)
        : random_(seed), paths_(std::move(paths)), arParts_(std::move(arParts)) {}

    std::string path() {
        switch (pick(6)) {
            case 0: return "";
            case 1: return junk();
            case 2: return "/no/such/" + junk() + (pick(2) ? ".dat" : ".asset");
            default: return paths_[pick(paths_.size())];
        }
    }
    std::string number() {
        static const char* texts[] = {"", "abc", "1e999", "-0", "nan", "inf", "3.5", "1,000.5", " 12 ", "0x10", "-720", "1e-40"};
        if (pick(3) == 0) return texts[pick(std::size(texts))];
        return std::to_string(std::uniform_real_distribution<double>(-1000.0, 1000.0)(random_));
    }
    std::string arList() {
        std::string list;
        const size_t count = pick(5);
        // Half the lists are made of pieces that load, so that targets are often tracked.
        const bool loading = pick(2) == 0;
        for (size_t i = 0; i < count; ++i) list += (i ? (pick(8) ? "," : ",,") : "") + (loading ? arParts_[pick(arParts_.size())] : path());
        return list;
    }
    std::string environment() {
        static const char* types[] = {"Farm", "Farm_Lite", "Sea", "Bird_Forest", "CityFarm", "Kitchen", "Galaxy", "farm", "Table", ""};
        return pick(4) == 0 ? junk() : types[pick(std::size(types))];
    }
    std::string junk() {
        static const char alphabet[] = "abcAZ09._-/,; \t%\\\xe6\x96\x87\xff";
        std::string text;
        const size_t length = pick(40);
        for (size_t i = 0; i < length; ++i) text += alphabet[pick(sizeof alphabet - 1)];
        return text;
    }
    Touch touch() {
        Touch t;
        t.fingerId = static_cast<int>(pick(3));
        t.phase = static_cast<TouchPhase>(pick(5));
        t.position = {std::uniform_real_distribution<float>(-50.0f, kWidth + 50.0f)(random_),
                      std::uniform_real_distribution<float>(-50.0f, kHeight + 50.0f)(random_)};
        return t;
    }
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

private:
    std::mt19937 random_;
    std::vector<std::string> paths_;
    std::vector<std::string> arParts_;
};

// The message vocabulary; a recognition names a target the AR lists can make: the AR
// sample's package targets, or a picture target named after its file.
const std::regex kMessage("MSG_INIT_Complete|MSG_Version_3\\.0\\.6|MSG_Load_Model_Complete|MSG_Load_Model_Error|"
                          "MSG_Load_AR_Complete|MSG_AR_Reg_(fox_beach|fox_panoramas|beach|box|mondello|img1|photo)|MSG_AR_Lost|"
                          "MSG_Save_Photo_Complete");

TEST(Soak, RandomCommandsTouchesAndSurfacesWhileFramesRun) {
    test::TempDir temp;
    // What the paths point at, all copies (takePhoto writes wherever a path points): the
    // sample model package and an imported one (plain and scrambled), the sample AR package,
    // a truncated package, bytes that are no package, pictures (target pictures among them),
    // a folder, a glTF file.
    auto copied = [&](const std::filesystem::path& from) {
        const std::string to = temp.file(from.filename().string());
        std::filesystem::copy_file(from, to);
        return to;
    };
    const std::string fox = copied(VELMO_SAMPLE_DAT);
    const std::string arSample = copied(VELMO_SAMPLE_AR_DAT);
    const std::string duckGlb = copied(test::dataDir() / "gltf" / "Duck.glb");
    const std::string beach = copied(test::dataDir() / "targets" / "pictures" / "beach.jpg");
    const std::string box = copied(test::dataDir() / "targets" / "pictures" / "box.png");
    const std::string duck = temp.file("Duck.asset"), duckDat = temp.file("Duck.dat");
    ASSERT_TRUE(importModel({duckGlb, duck}));
    ASSERT_TRUE(importModel({duckGlb, duckDat}));
    const std::string whole = test::slurp(fox);
    test::put(temp.file("Cut.dat"), whole.substr(0, whole.size() / 2));
    test::put(temp.file("Tiny.dat"), whole.substr(0, 500));
    test::put(temp.file("Noise.asset"), std::string(4096, 'x'));
    std::filesystem::create_directories(temp.path() / "Folder.dat");
    const std::vector<std::string> paths{fox,
                                         duck,
                                         duckDat,
                                         arSample,
                                         arSample,
                                         temp.file("Cut.dat"),
                                         temp.file("Tiny.dat"),
                                         temp.file("Noise.asset"),
                                         temp.file("Folder.dat"),
                                         duckGlb,
                                         beach,
                                         box,
                                         box,
                                         copied(test::dataDir() / "pictures" / "mondello.jpg"),
                                         copied(test::dataDir() / "targets" / "boat" / "img1.jpg"),
                                         temp.file("photo.jpg"),
                                         temp.path().string()};
    // Relative paths (the junk ones) land in the temporary folder too.
    struct WorkIn {
        std::filesystem::path previous = std::filesystem::current_path();
        explicit WorkIn(const std::filesystem::path& folder) { std::filesystem::current_path(folder); }
        ~WorkIn() { std::filesystem::current_path(previous); }
    } workIn(temp.path());
    // A fixed seed, so a failure repeats; VELMO_SOAK_SEED tries others.
    const char* seedText = std::getenv("VELMO_SOAK_SEED");
    const uint32_t seed = seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10)) : 20260u;
    RandomHost host(seed, paths, {beach, box, arSample});
    SCOPED_TRACE("seed " + std::to_string(seed));

    test::MessageRecorder sent;
    test::LogRecorder log;  // keeps thousands of log lines off the test's output
    ManualClock clock;
    ModuleView view(ModuleOptions{temp.file("data"), kWidth, kHeight}, clock, nullptr);
    view.module().run({"JavaAPI", "setMessageActivity", "h.R"});
    // The AR camera: stretches of 20 frames showing nothing, the beach (a package target of
    // the AR sample, and a picture target when its copy is in the AR list) or the box (a
    // picture target); or, while `held` is set, the picture a user holds up to it.
    const Ref<tracking::ImageTracker> tracker = view.module().objects().arTracker;
    ASSERT_TRUE(tracker);
    int held = -1;  // -1: the stretches; 0 nothing, 1 beach, 2 box
    {
        Result<cv::Mat> beachPicture = tracking::loadPicture(beach, true), boxPicture = tracking::loadPicture(box, true);
        Result<cv::Mat> background = tracking::loadPicture((test::dataDir() / "targets" / "backgrounds" / "left05.jpg").string(), true);
        ASSERT_TRUE(beachPicture && boxPicture && background);
        auto script = [&held](int frame) {
            const uint32_t shown = held >= 0 ? static_cast<uint32_t>(held) : (static_cast<uint32_t>(frame / 20) * 2654435761u >> 16) % 3;
            tracking::SyntheticScene scene;
            scene.views.resize(2);
            for (size_t i = 0; i < 2; ++i) {
                scene.views[i].centre = {160, 120};
                scene.views[i].width = 150;
                scene.views[i].visible = shown == i + 1;
            }
            return scene;
        };
        tracker->setFrameSource(std::make_shared<tracking::SyntheticFrameSource>(std::vector<cv::Mat>{*beachPicture, *boxPicture}, *background,
                                                                                  cv::Size(320, 240), script, std::numeric_limits<int>::max()));
    }
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            if (Ref<ModelController> viewer = ModelController::Instance()) viewer->finishLoadJobs();
            tracker->finishRecognition();
            clock.advanceSeconds(kFrame);
            view.frame(kFrame);
        }
    };
    auto clearAll = [&] {
        view.module().run({"JavaAPI", "unloadAll", std::nullopt});
        view.module().run({"JavaAPI", "clearEnviroment", std::nullopt});
        view.module().run({"JavaAPI", "loadAsset", std::string("/nothing.dat")});  // back to the model view
        view.module().run({"JavaAPI", "hideError", std::nullopt});
        frames(3);
    };
    ASSERT_TRUE(view.attachDevice(headless()));
    frames(2);
    // What the renderer keeps for its whole life once it has drawn it (the glyph atlas, the
    // contact shadow's map, the programs of a lit textured skinned model) is made first, so
    // that the counts after the soak can be held to these; so is an environment's sky, which
    // stays after clearEnviroment (one sky at a time, whichever was shown last).
    view.module().run({"JavaAPI", "showError", std::string("文件不存在")});
    frames(1);
    view.module().run({"JavaAPI", "loadAsset", fox});
    frames(3);
    view.module().run({"JavaAPI", "setEnviromentType", std::string("Sea")});
    frames(3);
    clearAll();
    const size_t objectsAtStart = view.scene().objectCount();
    const render::GpuObjectCounts gpuAtStart = render::gpuObjectCounts();

    const int commands = VELMO_SOAK_COMMANDS;
    long residentWarm = 0, residentPeak = 0;
    size_t objectsPeak = 0;
    for (int i = 0; i < commands; ++i) {
        const std::string method = [&]() -> std::string {
            static const char* names[] = {"loadAsset", "loadAsset", "loadAsset", "loadAR", "loadAR", "rotate", "rotateUpDown", "scale",
                                          "setScale", "setRotation", "setBgImage", "setEnviromentType", "setEnviromentType",
                                          "clearEnviroment", "enableSound", "stopSound", "takePhoto", "playAction", "playSound",
                                          "playVoice", "doubleTap", "unloadAll", "unloadAR", "unloadAsset", "resetView", "getVersion",
                                          "showError", "hideError", "noSuchCommand"};
            return names[host.pick(std::size(names))];
        }();
        std::optional<std::string> argument;
        if (method == "loadAsset" || method == "setBgImage" || method == "takePhoto") argument = host.path();
        else if (method == "loadAR") argument = host.arList();
        else if (method == "setEnviromentType") argument = host.environment();
        else if (method == "enableSound") argument = host.pick(2) ? "1" : host.junk();
        else if (method == "showError") argument = host.junk();
        else if (host.pick(3) != 0) argument = host.number();
        if (host.pick(40) == 0) argument = std::nullopt;
        view.module().run({host.pick(50) == 0 ? host.junk() : "JavaAPI", method, argument});
        for (size_t t = host.pick(3); t > 0; --t) {
            const Touch touch = host.touch();
            view.touches().add({touch.fingerId, touch.phase, touch.position.x, touch.position.y});
        }
        frames(static_cast<int>(host.pick(3)));
        // After a loadAR, now and then the user holds a picture up to the camera and takes it
        // away again, while the host sends nothing for longer than a lost picture's grace.
        if (method == "loadAR" && host.pick(6) == 0) {
            held = 1 + static_cast<int>(host.pick(2));
            frames(8);
            held = 0;
            frames(32);
            held = -1;
        }
        // The surface goes and comes back now and then, as an Android activity's does.
        if (host.pick(150) == 0) {
            view.detachDevice();
            frames(static_cast<int>(host.pick(3)));
            ASSERT_TRUE(view.attachDevice(headless()));
        }
        if (i == commands / 5) residentWarm = residentKilobytes();
        residentPeak = std::max(residentPeak, residentKilobytes());
        objectsPeak = std::max(objectsPeak, view.scene().objectCount());
    }
    frames(2);
    clearAll();

    for (const std::string& message : sent.items()) {
        const std::string text = message.substr(message.find('|') + 1);
        EXPECT_TRUE(std::regex_match(text, kMessage)) << "not a message of the vocabulary: " << message;
    }
    EXPECT_EQ(sent.count("MSG_INIT_Complete"), 1u);
    EXPECT_GT(sent.count("MSG_Load_Model_Complete"), 0u) << "some loads succeeded";
    EXPECT_GT(sent.count("MSG_Load_Model_Error"), 0u) << "and some failed";
    const size_t recognised = sent.count("MSG_AR_Reg_");
#if VELMO_SOAK_COMMANDS >= 2000
    EXPECT_GT(recognised, 0u) << "the camera's pictures were recognised now and then";
    EXPECT_GT(sent.count("MSG_AR_Lost"), 0u);
#endif
    EXPECT_EQ(view.scene().objectCount(), objectsAtStart) << "everything loaded was released";
    EXPECT_LT(objectsPeak, objectsAtStart + 5000);
    // The renderer in use (maybe a newer one, with fewer of those kept) holds no more than the
    // first did after the same content; with the surface gone, nothing at all.
    const render::GpuObjectCounts gpu = render::gpuObjectCounts();
    EXPECT_LE(gpu.buffers, gpuAtStart.buffers);
    EXPECT_LE(gpu.textures, gpuAtStart.textures);
    EXPECT_LE(gpu.vertexArrays, gpuAtStart.vertexArrays);
    EXPECT_LE(gpu.programs, 64) << "programs are made once per feature set a material needs";
    EXPECT_LE(gpu.framebuffers, gpuAtStart.framebuffers);
    EXPECT_LE(gpu.renderbuffers, gpuAtStart.renderbuffers);
    view.detachDevice();
    EXPECT_EQ(render::gpuObjectCounts(), render::GpuObjectCounts{}) << "the last renderer took its GL objects along";
    // Resident memory: what the first fifth reached, with room for caches that fill once.
    // (AddressSanitizer keeps up to 256 MB of freed memory in quarantine, so there resident
    // memory says nothing; leaks are its own to report.)
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(residentPeak, residentWarm + 192 * 1024) << "resident kB after the first fifth " << residentWarm << ", peak " << residentPeak;
#endif
    std::printf("soak: %d commands, %zu messages (%zu recognitions), objects %zu (peak %zu), resident %ld kB after a fifth, peak %ld kB\n",
                commands, sent.items().size(), recognised, objectsAtStart, objectsPeak, residentWarm, residentPeak);
}

}  // namespace
}  // namespace velmo

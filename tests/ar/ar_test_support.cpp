/*
 * Makes the pictures, target data, camera frames and packages that the AR tests feed to the
 * module. Target data is compiled from the same pictures that TestCamera draws into its frames, so
 * a target from a test package can be recognised once the camera shows its picture. ARFixture
 * joins the two ends: it makes the camera the tracker's frame source and writes the packages that
 * loadAR then opens. Loaded pictures and compiled data stay in static maps shared by the tests of
 * one process.
 */
#include "ar_test_support.h"

#include <opencv2/imgproc.hpp>

#include "platform/tracking/image_target.h"
#include "platform/tracking/image_tracker.h"
#include "platform/tracking/target_data.h"

namespace velmo::test {

std::string pictureFile(const std::string& name) {
    const char* extension = name == "box" ? ".png" : ".jpg";
    return (dataDir() / "targets/pictures" / (name + extension)).string();
}

// The returned reference stays valid while further pictures are loaded, because a std::map does
// not move its elements on insertion.
const cv::Mat& pictureColour(const std::string& name) {
    static std::map<std::string, cv::Mat> loaded;
    auto it = loaded.find(name);
    if (it == loaded.end()) {
        Result<cv::Mat> picture = tracking::loadPicture(pictureFile(name), true);
        EXPECT_TRUE(picture) << (picture ? "" : picture.message());
        // A failed load is stored too, as an empty picture: the test that asked first reports the
        // failure and later calls do not read the file again.
        it = loaded.emplace(name, picture ? *picture : cv::Mat()).first;
    }
    return it->second;
}

std::vector<uint8_t> targetData(const std::string& picture, const std::string& targetName) {
    static std::map<std::string, std::vector<uint8_t>> compiled;
    // The target's name is compiled into the data, so "beach|n1" and "beach|n2" are separate
    // entries although the picture is the same.
    const std::string key = picture + "|" + targetName;
    if (auto it = compiled.find(key); it != compiled.end()) return it->second;
    cv::Mat grey;
    cv::cvtColor(pictureColour(picture), grey, cv::COLOR_BGR2GRAY);
    Result<tracking::ImageTarget> target = tracking::compileTarget(grey, targetName, 2.0f);
    EXPECT_TRUE(target) << (target ? "" : target.message());
    // Nothing is stored on failure, so the next call compiles again.
    if (!target) return {};
    return compiled[key] = tracking::encodeTargetData(*target);
}

// --- camera -----------------------------------------------------------------------------------

tracking::SyntheticView TestCamera::defaultView() {
    tracking::SyntheticView view;
    view.width = 300;
    // Taken for 640 x 480, the size next() renders; the two must change together, or the drawn
    // perspective no longer fits the frame.
    view.focal = tracking::CameraIntrinsics::forFrame(cv::Size(640, 480)).fx;
    return view;
}

void TestCamera::show(const std::string& picture, tracking::SyntheticView view) { shown_[picture] = view; }

void TestCamera::hide(const std::string& picture) { shown_.erase(picture); }

std::optional<tracking::Frame> TestCamera::next() {
    if (background_.empty()) {
        // Loaded with the first frame and kept. If the file cannot be read, a plain picture of the
        // frame's size stands in and the camera still delivers frames.
        Result<cv::Mat> loaded = tracking::loadPicture((dataDir() / "targets/backgrounds/left13.jpg").string(), true);
        background_ = loaded ? *loaded : cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 100, 110));
    }
    std::vector<cv::Mat> pictures;
    tracking::SyntheticScene scene;
    // Pictures and views are matched by index, so both lists grow in the same step. The order is
    // that of the names, not of the show() calls.
    for (const auto& [name, view] : shown_) {
        pictures.push_back(pictureColour(name));
        scene.views.push_back(view);
    }
    // Seeded from the frame number alone, so frame n gets the same random values in every run and
    // a failure can be repeated.
    cv::RNG rng(static_cast<uint64_t>(index_) + 1);
    tracking::SyntheticFrame made = tracking::renderSynthetic(pictures, background_, cv::Size(640, 480), scene, rng);
    tracking::Frame frame;
    frame.colour = made.colour;
    cv::cvtColor(frame.colour, frame.grey, cv::COLOR_BGR2GRAY);
    frame.index = index_;
    // Time follows the frames delivered, 60 to the second, and not a clock: frame 120 is at 2.0 s.
    frame.time = static_cast<double>(index_) / 60.0;
    ++index_;
    return frame;
}

// --- packages ---------------------------------------------------------------------------------

Entries arPackageEntries(const std::string& fileStem, const ARPackageSpec& spec) {
    Entries entries;
    // An empty string still writes an empty Config.txt; only an absent value leaves the entry out.
    if (spec.config) entries.emplace_back("Config.txt", bytesOf(*spec.config));
    for (const auto& [name, picture] : spec.data) {
        entries.emplace_back("Assets/Models/" + fileStem + "/Data/" + name + ".bytes", targetData(picture, name));
    }
    for (const ARObjectSpec& object : spec.objects) {
        // Objects lie under the stored name cut at its first dot ("Zoo.v2" gives "Zoo"), while the
        // target data above lies under the file's name. A test can let the two differ.
        const std::string folder =
            "Assets/Models/" + spec.storedName.substr(0, spec.storedName.find('.')) + "/Models/" + object.name + "/";
        const std::string gltfEntry = folder + std::filesystem::path(object.gltf).filename().string();
        // The JSON is joined from raw text, so names and components must not contain characters
        // that need escaping.
        std::string objt = R"({"name": ")" + object.name + R"(")";
        if (object.withEvent) {
            objt += R"(, "components": [{"type": "ARObjectEvent", "infoClip": ")" + folder + R"(info.mp3", "voiceClip": ")" + folder +
                    R"(voice.wav"}])";
        }
        if (object.withChild) {
            objt += R"(, "children": [{"name": "Model", "position": [0, 0.25, 0], "gltf": ")" + gltfEntry + R"(")";
            if (!object.component.empty()) objt += R"(, "components": [)" + object.component + "]";
            objt += "}]";
        }
        objt += "}";
        entries.emplace_back(folder + object.name + ".objt", bytesOf(objt));
        // The glTF file and both sounds are added even when the template refers to none of them,
        // so leaving out the child or the event changes only the template.
        entries.emplace_back(gltfEntry, fileBytes(dataDir() / object.gltf));
        entries.emplace_back(folder + "info.mp3", fileBytes(dataDir() / "sounds/select_006.mp3"));
        entries.emplace_back(folder + "voice.wav", fileBytes(dataDir() / "sounds/click_002.wav"));
    }
    return entries;
}

// --- fixture ----------------------------------------------------------------------------------

void ARFixture::SetUp() {
    // Must come first: it makes the module through which tracker() reaches its object.
    ModuleFixture::SetUp();
    // Frames are stepped: recognition runs in the frame it looks at, so "found" follows the
    // frame that shows the picture (the worker's own timing is the tracker tests' business).
    tracker().settings.recognitionOnWorker = false;
    tracker().setFrameSource(camera);
}

std::string ARFixture::writeARPackage(const std::string& file, const ARPackageSpec& spec) {
    const std::string path = temp.file(file);
    writeDat(path, packageBytes(arPackageEntries(ARController::getNameFromPath(file), spec), spec.storedName));
    return path;
}

std::vector<std::string> ARFixture::targetNames() const {
    std::vector<std::string> names;
    // A destroyed target can still be among the children, so it is skipped here and in target().
    for (const SceneObject* child : targetContainer().children()) {
        if (!child->destroyed()) names.push_back(child->name());
    }
    return names;
}

SelfImageTargetController* ARFixture::target(const std::string& name) const {
    for (const SceneObject* child : targetContainer().children()) {
        // With equal names the first live child wins, so for a list with two empty entries both
        // lookups of "" give the same object.
        if (!child->destroyed() && child->name() == name) return child->getComponent<SelfImageTargetController>();
    }
    return nullptr;
}

}  // namespace velmo::test

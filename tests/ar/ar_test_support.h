// The AR view's tests: a module on a manual clock (viewer_test_support.h's fixture) whose AR
// tracker sees a test camera that shows real target pictures where the test puts them, and
// AR packages written in the test.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ar/ARController.h"
#include "ar/SelfImageTargetController.h"
#include "platform/tracking/frame_source.h"
#include "platform/tracking/synthetic_source.h"
#include "viewer/viewer_test_support.h"

namespace velmo::test {

// Target pictures of tests/data/targets/pictures by short name: "beach", "panoramas", "box".
std::string pictureFile(const std::string& name);
const cv::Mat& pictureColour(const std::string& name);
// The picture compiled into target data (2 world units wide, named `targetName`).
std::vector<uint8_t> targetData(const std::string& picture, const std::string& targetName);

// A camera that shows the test's pictures: each shown picture is warped into a plain
// background, centred and seen straight on unless a view is given; nothing shown is an
// empty frame.
class TestCamera final : public tracking::FrameSource {
public:
    void show(const std::string& picture, tracking::SyntheticView view = defaultView());
    void hide(const std::string& picture);
    void hideAll() { shown_.clear(); }
    std::optional<tracking::Frame> next() override;
    static tracking::SyntheticView defaultView();

private:
    std::map<std::string, tracking::SyntheticView> shown_;
    cv::Mat background_;
    uint64_t index_ = 0;
};

// An AR object template (root with ARObjectEvent, first child "Model" with the TwoClips
// animation under `component`) in the package P2's object folder.
struct ARObjectSpec {
    std::string name;
    std::string component = R"({"type": "Animator", "clips": ["Idle", "Act"], "default": "Idle"})";  // "" for none
    std::string gltf = "gltf/TwoClips.gltf";  // under tests/data
    bool withEvent = true;
    bool withChild = true;
};

struct ARPackageSpec {
    std::string storedName;                // P2 (the name stored in the package)
    std::optional<std::string> config;     // Config.txt, absent: none
    std::map<std::string, std::string> data;  // package target N -> picture whose data it carries
    std::vector<ARObjectSpec> objects;
};

// The package's entries for a package file named P (data under "Assets/Models/" + P).
Entries arPackageEntries(const std::string& fileStem, const ARPackageSpec& spec);

class ARFixture : public ModuleFixture {
protected:
    void SetUp() override;

    // Writes temp/<file> as a scrambled AR package; returns its path.
    std::string writeARPackage(const std::string& file, const ARPackageSpec& spec);
    void loadAR(const std::string& list) { command("loadAR", list); }

    ARController& controller() const { return *ARController::Instance(); }
    tracking::ImageTracker& tracker() const { return *module->objects().arTracker; }
    SceneObject& targetContainer() const { return *controller().messageImageTargetContainer; }
    // Names of the targets under the container, in order.
    std::vector<std::string> targetNames() const;
    SelfImageTargetController* target(const std::string& name) const;
    std::string cacheFolder(const std::string& package) const { return options.dataDir + "/ARData/" + package + "/"; }

    std::shared_ptr<TestCamera> camera = std::make_shared<TestCamera>();
};

}  // namespace velmo::test

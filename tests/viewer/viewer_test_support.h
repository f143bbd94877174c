// Model packages made in the tests (plain and scrambled) and a module on a manual clock
// whose host messages are recorded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bridge/bridge_test_support.h"
#include "platform/assets/asset_package.h"
#include "platform/assets/scrambled_package.h"
#include "platform/audio/audio_backend.h"
#include "platform/audio/recording_backend.h"
#include "audio/SoundPlayer.h"
#include "platform/clock.h"
#include "module/module.h"
#include "support/test_support.h"
#include "viewer/ModelController.h"

namespace velmo::test {

// A file that cannot be opened gives an empty vector and no test failure here, so a missing
// fixture shows up later as an empty entry.
inline std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Entries = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// A model named `name` whose first child "Body" imports TwoClips.gltf (clips "Idle" and
// "Act") with the given component, plus its information and voice clips.
inline Entries modelEntries(const std::string& name, const std::string& component = R"({"type": "Animation", "default": "Idle"})",
                            bool withTemplate = true) {
    Entries entries;
    // Without the template only the .objt entry is dropped; the model and both sounds stay in the
    // list.
    if (withTemplate) {
        // The JSON is joined from raw text with no escaping: `component` must itself be JSON,
        // several objects may be passed with commas between them, and an empty string leaves an
        // empty component array.
        const std::string objt = R"({"name": ")" + name + R"(", "children": [{"name": "Body", "gltf": "m.gltf", "components": [)" +
                                 component + "]}]}";
        entries.emplace_back(name + ".objt", bytesOf(objt));
    }
    entries.emplace_back("m.gltf", fileBytes(dataDir() / "gltf/TwoClips.gltf"));
    entries.emplace_back(name + ".mp3", fileBytes(dataDir() / "sounds/select_006.mp3"));
    entries.emplace_back(name + "_voice.mp3", fileBytes(dataDir() / "sounds/select_006.mp3"));
    return entries;
}

inline std::vector<uint8_t> packageBytes(const Entries& entries, const std::string& name = "Cat") {
    PackageWriter writer;
    writer.setName(name);
    // A refused entry marks the test as failed but does not stop the loop, so the remaining
    // entries are still tried.
    for (const auto& [entry, bytes] : entries) EXPECT_TRUE(writer.add(entry, bytes));
    auto finished = writer.finish();
    EXPECT_TRUE(finished) << finished.message();
    return finished.value();
}

// Creates missing parent folders first, because opening an output stream does not; an existing
// file is replaced.
inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes the package as a scrambled file for the path's own name.
inline void writeDat(const std::string& path, const std::vector<uint8_t>& package,
                     std::string_view key = scrambled::builtInKey()) {
    // The name length is taken from the same path the file is then written to, so the two agree. A
    // failed pack returns from this helper before writing, yet the calling test goes on.
    auto packed = scrambled::pack(package, scrambled::nameLength(path), key);
    ASSERT_TRUE(packed) << packed.message();
    writeBytes(path, packed.value());
}

// Drives a real Module by commands and hand-made frames. The recorders collect what it does, and
// effectPlays() and messages() turn those recordings into lists a test can compare.
class ModuleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be set before the Module is built, since the options are handed to its constructor.
        options.dataDir = temp.file("data");
        module = std::make_unique<Module>(options, clock);
        command("setMessageActivity", "com.example.Receiver");
        frame();
        // Taken after the first frame, so that messages() leaves out whatever start-up and the
        // command above have sent.
        baseline = sent.items().size();
    }
    void TearDown() override {
        // Destroyed here rather than with the members, so the module goes before the sound
        // player's shared state is reset and while the clock and recorders still exist.
        module.reset();
        SoundPlayer::reset();
    }

    void command(const std::string& method, std::optional<std::string> argument = std::nullopt) {
        module->run({"JavaAPI", method, std::move(argument)});
    }
    // One frame, after the load jobs queued before it have run (see finishLoadJobs).
    void frame(double dt = 1.0 / 60) {
        if (Ref<ModelController> viewer = ModelController::Instance()) viewer->finishLoadJobs();
        // The clock moves before the module's frame and by the same dt, so code that reads the
        // clock and code that uses dt see the same step.
        clock.advanceSeconds(dt);
        module->frame(dt);
    }
    // Uses the default step, so frames(60) passes about one second of manual time.
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Clips started on the main effect channel, in order.
    std::vector<std::string> effectPlays() const {
        std::vector<std::string> clips;
        const AudioSource* fx = SoundPlayer::soundfxSource.get();
        for (const auto& e : audio->events()) {
            // Both ordinary plays and one-shots count as started clips. Events of other sources
            // are dropped, and without an effect source the list is empty.
            const bool play = e.op == RecordingBackend::Op::play || e.op == RecordingBackend::Op::oneShot;
            if (play && fx && e.source == fx->sourceId()) clips.push_back(e.clip);
        }
        return clips;
    }
    // Host messages since the start-up ones, without the class name.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        const auto items = sent.items();
        // Keeps what follows the first '|': "A|B" gives "B". With no '|' the npos + 1 wraps to 0
        // and the whole message is kept.
        for (size_t i = baseline; i < items.size(); ++i) out.push_back(items[i].substr(items[i].find('|') + 1));
        return out;
    }
    // Needs an existing controller, as the instance is dereferenced unchecked; frame() does check,
    // because it may run before there is one.
    ModelController& viewer() const { return *ModelController::Instance(); }
    SceneObject& holder() const { return *module->objects().modelHolder; }
    // An inactive panel gives an empty string even if its text field still holds an earlier
    // message.
    std::string errorText() const {
        return module->objects().errorPanel->activeSelf() ? module->objects().errorText->text : std::string();
    }

    TempDir temp;
    ModuleOptions options;
    ManualClock clock;
    // Initialised from `clock` and then passed to `audioBackend`, so these three members must keep
    // this order.
    std::shared_ptr<RecordingBackend> audio = std::make_shared<RecordingBackend>(clock);
    ScopedAudioBackend audioBackend{audio};
    MessageRecorder sent;
    LogCapture log;
    std::unique_ptr<Module> module;
    size_t baseline = 0;
};

}  // namespace velmo::test

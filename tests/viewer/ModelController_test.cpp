// The model viewer in the module's own scene: loads of real packages (plain and scrambled)
// made here, every failure path, overlapping loads, the clear, and the view commands and
// actions of a loaded model, all through the bridge's commands.
#include "viewer/ModelController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>

#include "camera/RotateByCamera.h"
#include "platform/animation/animation_players.h"
#include "platform/audio/sound_clip.h"
#include "platform/render/components.h"
#include "platform/render/texture.h"
#include "platform/workers.h"
#include "viewer_test_support.h"

namespace velmo {
namespace {

using test::Entries;

// Runs the viewer inside a real module: packages are built in memory, written to a temporary
// folder and loaded through the same commands the bridge sends. A load clears what was shown,
// waits for its decoding and places the model in a later frame, so the tests pair a command with
// frames before looking at the result. Messages, effect sounds and log lines pile up over a test,
// which is why several checks compare against a count taken beforehand. The later tests work on a
// loaded model: its scale, the orbiting camera, and its actions.
class ModelViewer : public test::ModuleFixture {
protected:
    std::string datPath(const std::string& name = "Cat.dat") { return temp.file("models/" + name); }
    // Writes a scrambled package, loads it and runs one frame, after which the model is expected
    // to be in place. A second call with the same name overwrites the file and loads again, so the
    // returned path can be reused for a reload.
    std::string loadDat(const std::string& file = "Cat.dat", const Entries& entries = test::modelEntries("Cat")) {
        const std::string path = datPath(file);
        test::writeDat(path, test::packageBytes(entries));
        command("loadAsset", path);
        frame();
        return path;
    }
    // A null result stands for no model, whether none was loaded or the last one was cleared.
    SceneObject* shown() const { return viewer().shownObject().get(); }
};

TEST_F(ModelViewer, ScrambledLoadPlacesTheModelFirstAndReportsCompletion) {
    const std::string path = datPath();
    test::writeDat(path, test::packageBytes(test::modelEntries("Cat")));
    // With the holder at 3, 0, 0 a copy placed at the holder's local origin would sit at x = 3, so
    // the world position of zero below tells the two apart.
    holder().setPosition({3, 0, 0});  // the copy goes to the world origin, not the holder's
    command("loadAsset", path);
    EXPECT_TRUE(messages().empty()) << "the model is placed on a later frame";
    EXPECT_TRUE(viewer().loading());
    frame();
    EXPECT_EQ(messages(), (std::vector<std::string>{"MSG_Load_Model_Complete"}));
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->name(), "Cat");
    EXPECT_EQ(holder().child(0), shown()) << "scrambled: sibling 0";
    // The two children are the model and the stage, which was there before the load; a count of 1
    // in other tests therefore means that no model is present.
    EXPECT_EQ(holder().childCount(), 2u);
    EXPECT_NEAR(glm::length(shown()->position()), 0.0f, 1e-6f);
    EXPECT_EQ(shown()->localScale(), glm::vec3(1.0f));
    EXPECT_TRUE(viewer().openPackage());
    EXPECT_TRUE(log.contains("load url is:" + path));
    EXPECT_FALSE(viewer().loading());
    EXPECT_EQ(effectPlays(), (std::vector<std::string>{"Cat.mp3"})) << "the information clip starts at once";
    ASSERT_TRUE(viewer().voiceClip());
    EXPECT_EQ(viewer().voiceClip()->name(), "Cat_voice.mp3");
    // The copy's clip player runs the default clip.
    auto* player = shown()->child(0)->getComponent<ClipAnimation>();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->currentClip(), "Idle");
}

TEST(ModelViewerCreation, LogsTheStoredCameraPlacement) {
    // The capture is made before the module, because the line is written while the module is being
    // constructed.
    LogCapture log;
    ManualClock clock;
    test::TempDir temp;
    Module module({temp.file("data"), 640, 360}, clock);
    EXPECT_TRUE(log.contains("orgCameraPos:(0.00, 1.00, -6.00)   orgCameraRotation:(0.00, 0.00, 0.00)")) << (log.lines().empty() ? std::string() : log.lines()[0]);
    EXPECT_EQ(ModelController::Instance()->storedCameraPosition(), glm::vec3(0, 1, -6));
}

TEST_F(ModelViewer, ModelNameEndsAtTheFirstDot) {
    // The package holds a template for Cat, not Cat.hd. Cutting the file name at its last dot
    // would look for the wrong template and the load would fail.
    loadDat("Cat.hd.dat");
    EXPECT_EQ(messages(), (std::vector<std::string>{"MSG_Load_Model_Complete"}));
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->name(), "Cat");
}

// The plain path differs from the scrambled one in three ways that callers can notice: the model
// becomes the last sibling, no completion message is sent, and the time taken is logged.
TEST_F(ModelViewer, PlainLoadPlacesTheModelLastSilentlyAndLogsItsTime) {
    const std::string path = temp.file("models/Cat.asset");
    test::writeBytes(path, test::packageBytes(test::modelEntries("Cat")));
    command("loadAsset", path);
    frame();
    EXPECT_TRUE(messages().empty());
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(holder().child(holder().childCount() - 1), shown()) << "plain: last child";
    EXPECT_EQ(holder().child(0)->name(), "ModelStage");
    EXPECT_TRUE(log.contains("load file:" + path));
    bool timed = false;
    // regex_match needs the whole line to fit, so the time must be bare digits with no unit after
    // them. The flag gathers the result over the lines, as the position of this one in the log is
    // not fixed.
    for (const std::string& line : log.lines()) timed |= std::regex_match(line, std::regex("load normal file time is:[0-9]+"));
    EXPECT_TRUE(timed);
}

// One failing load: how to make its file and what the user, the message channel and the log get to
// see. An empty messages list means that the failure is shown as text alone.
struct FailureCase {
    const char* name;
    std::function<std::string(test::TempDir&)> make;  // writes the file, returns the path
    std::string errorText;
    std::vector<std::string> messages;
    std::string logLine;  // a fragment the log must hold
    // Set for packages that open properly but lack the model's template: the failure comes after
    // the opening, and the package stays with the viewer until a clear.
    bool packageStaysOpen = false;
};

std::string write(test::TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    test::writeBytes(dir.file(name), bytes);
    return dir.file(name);
}

// Has the other entries of a Cat package but not Cat.objt, so opening it succeeds and the failure
// comes from the template lookup.
std::vector<uint8_t> noTemplatePackage() { return test::packageBytes(test::modelEntries("Cat", "", false)); }

// Each case gets a folder of its own and ends with a clear, so that neither a file nor an open
// package is carried into the next one.
TEST_F(ModelViewer, FailedLoadsShowTheirTextAndSendTheirMessage) {
    // The way a file is read depends on the path text, with exact case. Cat.DAT matches neither
    // ending and is refused by path, while x.data/Cat.asset contains .dat in its folder name and
    // is read as scrambled, so its plain bytes fail. Failures on the scrambled way send a message;
    // those on the plain way do not.
    const std::vector<FailureCase> cases = {
        {"missing file", [](test::TempDir& d) { return d.file("none/Cat.dat"); }, "文件不存在", {"MSG_Load_Model_Error"}, "load url is:"},
        {"neither .dat nor .asset (exact case)",
         [](test::TempDir& d) { return write(d, "Cat.DAT", test::packageBytes(test::modelEntries("Cat"))); }, "文件路径错误", {},
         "load url is:"},
        {"1023-byte .dat", [](test::TempDir& d) { return write(d, "Cat.dat", std::vector<uint8_t>(1023, 7)); },
         "加载文件失败(文件空)", {"MSG_Load_Model_Error"}, "load package error:"},
        {"wrong-key .dat",
         [](test::TempDir& d) {
             // The package is sound and the key alone is different, so what fails is the
             // unscrambling and not the content.
             test::writeDat(d.file("Cat.dat"), test::packageBytes(test::modelEntries("Cat")), "WrongKey99");
             return d.file("Cat.dat");
         },
         "加载文件失败", {"MSG_Load_Model_Error"}, "load package error:"},
        {"corrupt .asset", [](test::TempDir& d) { return write(d, "Cat.asset", std::vector<uint8_t>(4096, 0x5a)); }, "加载文件失败", {},
         "load file:"},
        {".dat without the template",
         [](test::TempDir& d) {
             test::writeDat(d.file("Cat.dat"), noTemplatePackage());
             return d.file("Cat.dat");
         },
         "加载文件失败", {"MSG_Load_Model_Error"}, "no model template Cat.objt", true},
        {".asset without the template", [](test::TempDir& d) { return write(d, "Cat.asset", noTemplatePackage()); }, "加载文件失败", {},
         "no model template Cat.objt", true},
        {"plain package in a folder named x.data is read as scrambled",
         [](test::TempDir& d) { return write(d, "x.data/Cat.asset", test::packageBytes(test::modelEntries("Cat"))); }, "加载文件失败",
         {"MSG_Load_Model_Error"}, "load package error:"},
        {"a folder named like a scrambled file cannot be read",
         [](test::TempDir& d) {
             // A directory passes a check that the path exists, so this case gets past the
             // missing-file text and fails when it is read.
             std::filesystem::create_directories(d.file("Dir.dat"));
             return d.file("Dir.dat");
         },
         "加载文件失败", {"MSG_Load_Model_Error"}, "load package error:"},
        {"a folder is no package",
         [](test::TempDir& d) {
             std::filesystem::create_directories(d.file("Dir.asset"));
             return d.file("Dir.asset");
         },
         "加载文件失败", {}, "load package error:"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = c.make(dir);
        // Messages from earlier cases are still in the list. Remembering its length lets the check
        // below compare just the tail this load added, which may be empty.
        const size_t before = messages().size();
        // Several cases expect the same fragment, so a line left from the previous case could pass
        // for this one's.
        log.clear();
        command("loadAsset", path);
        frames(2);
        EXPECT_EQ(errorText(), c.errorText);
        const auto all = messages();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), c.messages);
        EXPECT_TRUE(log.contains(c.logLine));
        EXPECT_TRUE(log.contains("load url is:" + path));
        EXPECT_EQ(shown(), nullptr);
        EXPECT_EQ(holder().childCount(), 1u) << "no model copy";
        // Compared with the case's flag and not with false, because the two cases without a
        // template leave an open package behind.
        EXPECT_EQ(static_cast<bool>(viewer().openPackage()), c.packageStaysOpen);
        // Closes the package those cases leave open, so the next one starts from an empty viewer.
        command("unloadAsset");
        frame();
    }
}

// The old model goes although the new file does not exist: the clear does not depend on the load
// succeeding. Whoever asks for a bad path ends with an empty stage and the error text, not with
// the previous model.
TEST_F(ModelViewer, MissingFileAfterALoadLeavesTheOldModelCleared) {
    loadDat();
    ASSERT_NE(shown(), nullptr);
    command("loadAsset", datPath("Gone.dat"));
    frame();
    EXPECT_EQ(shown(), nullptr);
    EXPECT_EQ(holder().childCount(), 1u);
    EXPECT_EQ(messages(), (std::vector<std::string>{"MSG_Load_Model_Complete", "MSG_Load_Model_Error"}));
    EXPECT_EQ(errorText(), "文件不存在");
}

TEST_F(ModelViewer, DownloadCallBackReportsAMissingFile) {
    // Sent with no argument and with no load before it, so there is no file the callback could
    // find.
    module->run({"ModelController", "downloadCallBack", std::nullopt});
    EXPECT_EQ(errorText(), "文件不存在");
    EXPECT_EQ(messages(), (std::vector<std::string>{"MSG_Load_Model_Error"}));
}

TEST_F(ModelViewer, ASupersededLoadPlacesNothingAndReleasesItsPackage) {
    const std::string first = datPath("Cat.dat");
    const std::string second = datPath("Dog.dat");
    test::writeDat(first, test::packageBytes(test::modelEntries("Cat")));
    test::writeDat(second, test::packageBytes(test::modelEntries("Dog"), "Dog"));

    // A second load before the first one resumed: only the second model appears, once.
    command("loadAsset", first);
    // No frame runs between the two commands, so the first load is still waiting when the second
    // takes over.
    command("loadAsset", second);
    // One frame more than a load needs, so that a first load wrongly resuming late would have time
    // to show itself.
    frames(2);
    EXPECT_EQ(messages(), (std::vector<std::string>{"MSG_Load_Model_Complete"}));
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->name(), "Dog");
    EXPECT_EQ(holder().childCount(), 2u);

    // A clear before the load resumed: nothing appears, nothing is sent, nothing stays open.
    for (const char* clear : {"unloadAsset", "unloadAll", "loadAR"}) {
        SCOPED_TRACE(clear);
        // From the second round on nothing is shown beforehand, and in the first round the dog is
        // still there and has to go too. The clear follows at once, before any frame lets the load
        // resume.
        command("loadAsset", first);
        command(clear, std::string());
        frames(2);
        EXPECT_EQ(shown(), nullptr);
        EXPECT_FALSE(viewer().openPackage());
        // The one message is the dog's completion from above; the cancelled loads add neither a
        // success nor an error.
        EXPECT_EQ(messages().size(), 1u);
    }
}

// Decoding happens on the workers: frames go on while the jobs wait, with nothing placed or
// sent; the first frame after the last job places the model with its picture and clips, in
// the usual order.
TEST_F(ModelViewer, FramesGoOnWhileTheLoadJobsRunAndTheModelFollowsThem) {
    // With zero threads the jobs stay queued until runPending is called here, which puts the
    // moment of decoding in the test's hands.
    auto workers = std::make_shared<Workers>(0);
    viewer().useWorkers(workers);
    // Advances the clock and the module by the same sixtieth of a second and leaves the queued
    // jobs untouched.
    const auto frameWithoutJobs = [this] {
        clock.advanceSeconds(1.0 / 60);
        module->frame(1.0 / 60);
    };
    Entries entries = test::modelEntries("Cat");
    // Adds a picture to the clips, so that the load has image work to hand out as well and the
    // later checks on decoding and levels have something to look at.
    entries.emplace_back("BGImage.png", test::fileBytes(test::dataDir() / "pictures/fox_texture.png"));
    test::writeDat(datPath(), test::packageBytes(entries));
    command("loadAsset", datPath());
    for (int i = 0; i < 5; ++i) frameWithoutJobs();
    EXPECT_GT(workers->pending(), 0u) << "the decoding waits for the workers";
    EXPECT_EQ(shown(), nullptr);
    EXPECT_TRUE(viewer().loading());
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(effectPlays().empty());

    // Finishing the jobs must not touch the scene. Objects, messages and sounds change in the
    // frame that follows, so the model is still absent right after this call.
    workers->runPending();
    EXPECT_EQ(shown(), nullptr) << "placed in a frame, not by the workers";
    frameWithoutJobs();
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(messages(), (std::vector<std::string>{"MSG_Load_Model_Complete"}));
    EXPECT_EQ(effectPlays(), (std::vector<std::string>{"Cat.mp3"}));
    ASSERT_TRUE(viewer().packagePicture());
    EXPECT_EQ(viewer().packagePicture()->texture->width(), 1024);
    EXPECT_GT(viewer().packagePicture()->texture->pixels()->levels.size(), 1u) << "its levels were built by the workers";
    // One decode in all: the placing frame uses the picture the workers prepared and does not
    // decode the file a second time.
    EXPECT_EQ(viewer().openPackage()->pictureStore().decodes(), 1u);
    EXPECT_GT(viewer().lastLoad().sounds, 0.0);
}

TEST_F(ModelViewer, SoundAndVoiceOnTheMainEffectChannel) {
    loadDat();
    command("playVoice");
    command("playSound");
    // The first Cat.mp3 was started by the load itself; the two commands account for the other two
    // entries.
    EXPECT_EQ(effectPlays(), (std::vector<std::string>{"Cat.mp3", "Cat_voice.mp3", "Cat.mp3"}));
    // A package without clips: nothing to play, nothing played.
    Entries silent = test::modelEntries("Dog");
    // Keeps the first two entries and drops the rest, the sound clips among them.
    silent.erase(silent.begin() + 2, silent.end());
    // Pads the package, since a very short .dat such as the 1023-byte failure case is refused as
    // empty.
    silent.emplace_back("filler.txt", std::vector<uint8_t>(2048, 'x'));
    loadDat("Dog.dat", silent);
    EXPECT_FALSE(viewer().infoClip());
    const size_t before = effectPlays().size();
    command("playVoice");
    command("playSound");
    EXPECT_EQ(effectPlays().size(), before);
}

TEST_F(ModelViewer, PackagePictureShowsOnBgImageUntilTheClear) {
    Entries entries = test::modelEntries("Cat");
    entries.emplace_back("BGImage.png", test::fileBytes(test::dataDir() / "pictures/fox_crop_8bit.png"));
    loadDat("Cat.dat", entries);
    const UiImage& bgImage = *module->objects().modelObject->find("BGCamera/BGCanvas/BGImage")->getComponent<UiImage>();
    // The weak pointer lets the test see when the picture is released; the bgImage reference keeps
    // following the live component meanwhile.
    std::weak_ptr<const Sprite> sprite = viewer().packagePicture();
    ASSERT_FALSE(sprite.expired());
    EXPECT_EQ(bgImage.sprite, sprite.lock());
    EXPECT_EQ(bgImage.sprite->pivot, glm::vec2(0.5f, 0.5f));
    EXPECT_EQ(bgImage.sprite->pixelsPerUnit, 100.0f);
    // The sprite covers its whole texture, so the picture is neither cropped nor scaled.
    EXPECT_EQ(bgImage.sprite->pixelSize(), glm::vec2(sprite.lock()->texture->width(), sprite.lock()->texture->height()));
    for (const char* clear : {"unloadAsset", "loadAR"}) {
        SCOPED_TRACE(clear);
        command(clear, std::string());
        EXPECT_EQ(bgImage.sprite, nullptr) << "no freed picture stays on screen";
        EXPECT_TRUE(sprite.expired());
        // Loads the file written at the top again, so that the second way of clearing also has a
        // picture to release.
        command("loadAsset", datPath());
        frame();
        // The old pointer has expired with the previous picture, so the new one has to be taken
        // before the next round.
        sprite = viewer().packagePicture();
        EXPECT_EQ(bgImage.sprite, sprite.lock());
    }
}

TEST_F(ModelViewer, FlatBackgroundTurnsOnItsCameraAndTheModelCameraClearsDepthOnly) {
    SceneObject& modelObject = *module->objects().modelObject;
    SceneObject& bgCamera = *modelObject.find("BGCamera");
    const Camera& modelCamera = *modelObject.find("ModelCamera")->getComponent<Camera>();
    const UiImage& bgImage = *modelObject.find("BGCamera/BGCanvas/BGImage")->getComponent<UiImage>();
    const UiCanvas& bgCanvas = *modelObject.find("BGCamera/BGCanvas")->getComponent<UiCanvas>();
    EXPECT_EQ(bgCanvas.renderMode, UiCanvasMode::camera);
    EXPECT_EQ(bgCanvas.worldCamera.get(), bgCamera.getComponent<Camera>());
    // The camera with the lower depth is drawn earlier. The model camera then clears depth only,
    // which keeps the picture's colours behind the model; a sky clear would paint over them.
    EXPECT_LT(bgCamera.getComponent<Camera>()->depth, modelCamera.depth) << "the picture is drawn first";
    EXPECT_FALSE(bgCamera.activeSelf());
    EXPECT_EQ(modelCamera.clearFlags, CameraClear::sky);

    // Empty: nothing changes.
    command("setBgImage", "");
    EXPECT_TRUE(viewer().threeDBackground());
    EXPECT_TRUE(log.contains("文件不存在:"));

    // A missing file still switches the mode; the image stays empty.
    command("setBgImage", temp.file("no/such.png"));
    EXPECT_FALSE(viewer().threeDBackground());
    EXPECT_TRUE(bgCamera.activeSelf());
    EXPECT_EQ(modelCamera.clearFlags, CameraClear::depthOnly);
    EXPECT_EQ(bgImage.sprite, nullptr);

    const std::string picture = temp.file("flat.png");
    test::writeBytes(picture, test::fileBytes(test::dataDir() / "pictures/fox_crop_8bit.png"));
    command("setBgImage", picture);
    ASSERT_NE(bgImage.sprite, nullptr);
    // Held weakly to check two opposite things: it must survive the broken and the padded file,
    // and must expire once a readable picture replaces it.
    std::weak_ptr<const Sprite> first = bgImage.sprite;
    EXPECT_EQ(bgImage.sprite->pivot, glm::vec2(0.5f, 0.5f));
    EXPECT_EQ(bgImage.sprite->pixelsPerUnit, 100.0f);
    // An unreadable successor keeps the shown picture; a good one replaces and frees it.
    const std::string broken = temp.file("broken.png");
    // Sixty-four equal bytes have no picture header, so the file exists but cannot be decoded.
    test::writeBytes(broken, std::vector<uint8_t>(64, 0x42));
    command("setBgImage", broken);
    EXPECT_EQ(bgImage.sprite, first.lock());
    // A good picture followed by 1.3 GB (sparse): refused from its header and size, unread.
    const std::string padded = temp.file("padded.png");
    test::writeBytes(padded, test::fileBytes(test::dataDir() / "pictures/fox_crop_8bit.png"));
    std::filesystem::resize_file(padded, 1'300'000'000);
    command("setBgImage", padded);
    EXPECT_EQ(bgImage.sprite, first.lock());
    EXPECT_TRUE(log.contains("load local image error:" + padded + ": picture file too large (1300000000 bytes for a picture of"));
    // The path is the same as for the first picture, yet a fresh sprite is made; that is why the
    // earlier one can expire while something is still shown.
    command("setBgImage", picture);
    EXPECT_NE(bgImage.sprite, nullptr);
    EXPECT_TRUE(first.expired());

    // The package's picture takes the flat picture's place; the clear before a second
    // model's load releases the flat picture, and the new package's picture shows.
    Entries entries = test::modelEntries("Cat");
    entries.emplace_back("BGImage.png", test::fileBytes(test::dataDir() / "pictures/fox_crop_8bit.png"));
    // Only a weak hold is taken, because the second load below is expected to release this
    // picture.
    std::weak_ptr<const Sprite> flat = bgImage.sprite;
    loadDat("Cat.dat", entries);
    EXPECT_EQ(bgImage.sprite, viewer().packagePicture());
    loadDat("Cat.dat", entries);
    EXPECT_TRUE(flat.expired());
    ASSERT_NE(bgImage.sprite, nullptr);
    EXPECT_EQ(bgImage.sprite, viewer().packagePicture());
    EXPECT_FALSE(viewer().threeDBackground()) << "the mode stays";
}

TEST_F(ModelViewer, ClearReleasesModelAndPackage) {
    loadDat();
    // Strong references are kept on purpose: the clear has to drop the audio data even while
    // somebody else still holds the clip objects.
    std::shared_ptr<SoundClip> info = viewer().infoClip();
    std::shared_ptr<SoundClip> voice = viewer().voiceClip();
    ASSERT_TRUE(info && voice);
    std::weak_ptr<AssetPackage> package = viewer().openPackage();
    // A Ref follows its object's life without extending it, so it reads empty as soon as the model
    // is gone, even before a frame has run.
    Ref<SceneObject> model = viewer().shownObject();
    ASSERT_TRUE(model);
    command("unloadAsset");
    EXPECT_FALSE(model) << "absent at once";
    EXPECT_FALSE(viewer().openPackage());
    frame();
    // Checked after a frame, whereas the viewer's own pointer is already empty directly after the
    // command.
    EXPECT_TRUE(package.expired()) << "nothing else keeps the package";
    EXPECT_FALSE(info->hasAudioData());
    EXPECT_FALSE(voice->hasAudioData());
    EXPECT_FALSE(viewer().infoClip());
    EXPECT_EQ(holder().childCount(), 1u);
}

TEST_F(ModelViewer, RepeatedLoadsReturnToTheirObjectCount) {
    const std::string path = datPath();
    test::writeDat(path, test::packageBytes(test::modelEntries("Cat")));
    command("loadAsset", path);
    frames(2);
    command("unloadAsset");
    frames(2);
    // The level is taken after one complete load and clear, so objects created once and kept on
    // purpose are already counted. A single object left over per round would raise the count by
    // 50.
    const size_t level = module->scene().objectCount();
    for (int i = 0; i < 50; ++i) {
        command("loadAsset", path);
        frames(2);
        command("unloadAsset");
        frames(2);
    }
    EXPECT_EQ(module->scene().objectCount(), level);
    // A load waiting for its file or its jobs must end with the clear; a routine still listed here
    // would be one that never finished.
    EXPECT_EQ(module->scene().routineCount(), 0u);
}

// --- view transforms ---------------------------------------------------------------------------

TEST_F(ModelViewer, ScaleAnimatesTheFirstChildWithinItsBounds) {
    // The scale command multiplies the model's current scale by a factor and moves there over a
    // quarter of a second. The target stays between 0.5 and 2, and the holder is not involved.
    loadDat();
    SceneObject& model = *shown();
    struct Step {
        glm::vec3 start;
        const char* factor;
        glm::vec3 want;
    };
    // Going past a bound gives that bound on all three axes: 1.5, 1, 1 times 1.5 would reach 2.25
    // on x, so the target is 2, 2, 2. Times 1.2 it reaches 1.8 and stays uneven at 1.8, 1.2, 1.2.
    // Text that is no number ends at the lower bound.
    const Step steps[] = {
        {{1, 1, 1}, "1.5", {1.5, 1.5, 1.5}},   {{1.5, 1.5, 1.5}, "1.5", {2, 2, 2}}, {{2, 2, 2}, "0.1", {0.5, 0.5, 0.5}},
        {{1.5, 1, 1}, "1.2", {1.8f, 1.2f, 1.2f}}, {{1.5, 1, 1}, "1.5", {2, 2, 2}},   {{1, 1, 1}, "x", {0.5, 0.5, 0.5}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.factor);
        model.setLocalScale(s.start);
        command("scale", s.factor);
        // Three frames are 0.05 s, so the scale must have moved already; the twelve after that
        // bring the total to the full 0.25 s.
        frames(3);
        EXPECT_NE(model.localScale(), s.start) << "under way";
        frames(12);  // 0.25 s
        EXPECT_NEAR(glm::distance(model.localScale(), s.want), 0.0f, 1e-5f);
    }
    command("scale", "");
    frames(15);
    EXPECT_NEAR(glm::distance(model.localScale(), glm::vec3(0.5f)), 0.0f, 1e-5f) << "the empty text does nothing";
}

TEST_F(ModelViewer, SetScaleSetRotationAndRotate) {
    loadDat();
    // setScale takes an absolute value for the holder, applies it at once and keeps it within 0.5
    // and 2: 3 becomes 2, 0.2 becomes 0.5, and abc ends at the lower bound too.
    for (auto [text, want] : std::vector<std::pair<const char*, float>>{{"3", 2}, {"0.5", 0.5}, {"1", 1}, {"0.2", 0.5}, {"abc", 0.5}}) {
        command("setScale", text);
        EXPECT_EQ(holder().localScale(), glm::vec3(want)) << text;
    }
    // The holder and the model are now both at 2, two separate scales that multiply on screen.
    // This lets the reset below show which of them it touches.
    command("setScale", "2");
    command("scale", "2");
    frames(15);
    EXPECT_EQ(holder().localScale(), glm::vec3(2));
    EXPECT_NEAR(shown()->localScale().x, 2.0f, 1e-5f);
    command("resetView");
    EXPECT_EQ(shown()->localScale(), glm::vec3(1)) << "the child comes back";
    EXPECT_EQ(holder().localScale(), glm::vec3(2)) << "the holder stays";

    command("setRotation", "90");
    EXPECT_NEAR(holder().eulerAngles().y, 90.0f, 1e-3f);

    RotateByCamera& orbit = *RotateByCamera::Instance();
    command("rotate", "30");
    // The orbit's speed has the opposite sign of the command's number, for the horizontal and the
    // vertical turn alike.
    EXPECT_EQ(orbit.getVX(), -30.0f);
    command("rotate", "-30");
    EXPECT_EQ(orbit.getVX(), 30.0f);
    command("rotateUpDown", "12");
    EXPECT_EQ(orbit.getVY(), -12.0f);
    command("rotate", "");
    // The 30 is left from the rotate command with -30 above; reading the empty text as zero would
    // have stopped the turn.
    EXPECT_EQ(orbit.getVX(), 30.0f) << "the empty text does nothing";
    frames(2);
    EXPECT_NE(module->objects().modelCamera->position(), glm::vec3(0, 1, -6)) << "the orbit turns the camera";
}

// The reset counts the holder's children. With the stage alone just the camera goes back; with
// stage and model the model's scale and the orbit angle are restored as well.
TEST_F(ModelViewer, ResetViewRestoresTheCameraAndTheModelOnlyWithTwoChildren) {
    SceneObject& camera = *module->objects().modelCamera;
    RotateByCamera& orbit = *RotateByCamera::Instance();
    // One child (the stage only): the camera goes back, the child's scale and the angles stay.
    holder().child(0)->setLocalScale(glm::vec3(1.7f));
    camera.setPosition({9, 9, 9});
    // Must survive the first reset and return to zero in the second, after a model is loaded.
    orbit.rotationXAxis = 40;
    command("resetView");
    EXPECT_EQ(camera.position(), glm::vec3(0, 1, -6));
    EXPECT_EQ(holder().child(0)->localScale(), glm::vec3(1.7f));
    EXPECT_EQ(orbit.rotationXAxis, 40);
    // Undoes the stage's test scale before the second half.
    holder().child(0)->setLocalScale(glm::vec3(1.0f));

    loadDat();
    shown()->setLocalScale(glm::vec3(1.7f));
    orbit.rotationXAxis = 40;
    camera.setEulerAngles({0, 45, 0});
    command("resetView");
    EXPECT_EQ(shown()->localScale(), glm::vec3(1.0f));
    EXPECT_EQ(orbit.rotationXAxis, 0.0f);
    EXPECT_NEAR(glm::length(camera.eulerAngles() - glm::vec3(0)), 0.0f, 1e-3f);
}

TEST_F(ModelViewer, CameraPlacementOperationsByMessage) {
    SceneObject& camera = *module->objects().modelCamera;
    // Sends straight to the module, with an optional argument, as a bridge message would name the
    // object and the method.
    auto call = [&](const char* method, std::optional<std::string> argument) { module->run({"ModelController", method, argument}); };
    call("setCameraHeight", "3");
    EXPECT_EQ(camera.position(), glm::vec3(0, 3, -6));
    call("setCameraHeight", "");
    EXPECT_EQ(camera.position(), glm::vec3(0, 3, -6)) << "the empty text does nothing";
    // The height command moves y and this one moves z; each leaves the other's value alone, so the
    // camera ends at 0, 3, -9.
    call("setCameraPosition", "-9");
    EXPECT_EQ(camera.position(), glm::vec3(0, 3, -9));
    log.clear();
    // This method has no early return for the empty text. It is converted like other unreadable
    // text, giving 0 and an error line, so the camera lands at z = 0.
    call("setCameraPosition", "");
    EXPECT_EQ(camera.position(), glm::vec3(0, 3, 0)) << "no empty check: read as 0";
    EXPECT_TRUE(log.contains("error string:"));
}

TEST_F(ModelViewer, StopSoundActsOnlyWithAnInformationClip) {
    // Counts stop events of the effect source alone, so a stop on the music or another source does
    // not disturb the comparison.
    auto stops = [&] {
        size_t n = 0;
        for (const auto& e : audio->events()) n += e.op == RecordingBackend::Op::stop && e.source == SoundPlayer::soundfxSource->sourceId();
        return n;
    };
    const size_t before = stops();
    module->run({"ModelController", "stopSound", std::nullopt});
    EXPECT_EQ(stops(), before) << "no clip: nothing";
    loadDat();
    // Taken anew after the load, because starting the information clip may itself have stopped the
    // source.
    const size_t loaded = stops();
    module->run({"ModelController", "stopSound", std::nullopt});
    EXPECT_GT(stops(), loaded);
}

// --- actions -------------------------------------------------------------------------------------

TEST_F(ModelViewer, PlayActionOfAClipAnimationPlaysActThenTheDefault) {
    loadDat();
    auto* player = shown()->child(0)->getComponent<ClipAnimation>();
    ASSERT_NE(player, nullptr);
    command("playAction");
    EXPECT_EQ(player->currentClip(), "Act");
    // Thirty-five frames are about 0.58 s, just past the end of the action, so the player has had
    // time to return to its default clip.
    frames(35);  // Act lasts 0.5 s
    EXPECT_EQ(player->currentClip(), "Idle");
}

TEST_F(ModelViewer, PlayActionOfAnAnimatorTakesTheFirstActionClipInStoredOrder) {
    // Walk_Act and Act_Jump play the same stored clip, so the state name alone shows which was
    // picked. Walk_Act comes first in the list although Act_Jump begins with the word.
    loadDat("Cat.dat", test::modelEntries("Cat", R"({"type": "Animator", "clips": [
        {"name": "Idle", "clip": "Idle"}, {"name": "Walk_Act", "clip": "Act"}, {"name": "Act_Jump", "clip": "Act"}]})"));
    auto* animator = shown()->child(0)->getComponent<Animator>();
    ASSERT_NE(animator, nullptr);
    EXPECT_EQ(animator->currentState(), "Idle");
    command("playAction");
    EXPECT_EQ(animator->currentState(), "Walk_Act");
}

TEST_F(ModelViewer, PlayActionWithoutAnActionClipDoesNothing) {
    // The bare string "Act" is a short entry that yields a state of the same name, and that exact
    // name is accepted as an action.
    loadDat("Cat.dat", test::modelEntries("Cat", R"({"type": "Animator", "clips": [{"name": "Idle", "clip": "Idle"}, "Act"]})"));
    auto* animator = shown()->child(0)->getComponent<Animator>();
    command("playAction");
    EXPECT_EQ(animator->currentState(), "Act") << "\"Act\" itself counts";
    frames(40);
    // The state is called Action while its clip is Act. It must not be picked: the state's name
    // decides, not the clip behind it, and merely starting with Act is not enough.
    loadDat("Cat.dat", test::modelEntries("Cat", R"({"type": "Animator", "clips": [{"name": "Idle", "clip": "Idle"}, {"name": "Action", "clip": "Act"}]})"));
    // The earlier pointer belonged to the model that this load has cleared, so it must be fetched
    // again.
    animator = shown()->child(0)->getComponent<Animator>();
    command("playAction");
    EXPECT_EQ(animator->currentState(), "Idle");
    command("unloadAsset");
    command("playAction");  // no model: nothing
}

TEST_F(ModelViewer, DoubleTapOnTheScreenPlaysTheActionOnce) {
    loadDat();
    auto* player = shown()->child(0)->getComponent<ClipAnimation>();
    TouchInput& input = module->scene().input();
    // Puts one finger at a fixed spot for a single frame. Began and ended together make one tap.
    auto tap = [&](TouchPhase phase) {
        input.setTouches({Touch{0, {10, 10}, {0, 0}, phase}});
        frame();
    };
    tap(TouchPhase::began);
    tap(TouchPhase::ended);
    // Takes the lifted finger away, so the next press counts as a new touch and not as a
    // continuation.
    input.clear();
    EXPECT_EQ(player->currentClip(), "Idle");
    // The second press is enough: the action is expected on its began phase, without waiting for
    // the release.
    tap(TouchPhase::began);
    EXPECT_EQ(player->currentClip(), "Act");
    // The information clip comes from the load, and the voice from the double tap; a tap handled
    // twice would add a second voice entry.
    EXPECT_EQ(effectPlays(), (std::vector<std::string>{"Cat.mp3", "Cat_voice.mp3"})) << "voice, once";
    EXPECT_EQ(log.count("doubleTap"), 0u) << "no receiver is missing";
}

}  // namespace
}  // namespace velmo

// The front model view and the AR objects' events: showing and hiding objects, layers,
// the commands for the object in view, the action clip, touches on an object.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ar/ARObjectEvent.h"
#include "ar_test_support.h"
#include "camera/RotateByCamera.h"
#include "module/module_scene.h"
#include "platform/animation/animation_players.h"
#include "platform/assets/asset_package.h"

namespace velmo::test {
namespace {

// Works on objects made directly from an in-memory package, so a test can show one without a
// camera picture or a recognised target.
class FrontView : public ARFixture {
protected:
    void SetUp() override {
        ARFixture::SetUp();
        loadAR("a.jpg");  // the AR view open, so the bridge routes its commands here
        frame();
        // Marks where the messages of opening the view end; the sounds so far are dropped for the
        // same reason, so that a test sees only what it causes.
        baseline = sent.items().size();
        audio->clear();
    }
    // A live copy of an AR object as the controller makes it (players attached, clips bound).
    SceneObject& makeARObject(const ARObjectSpec& spec) {
        // Both the file stem and the stored name are "Zoo", which is what the fixed paths here and
        // in clip() depend on. There is no Config.txt, as no targets are wanted.
        auto opened = AssetPackage::openMemory(packageBytes(arPackageEntries("Zoo", {"Zoo", std::nullopt, {}, {spec}}), "Zoo"), "Zoo");
        EXPECT_TRUE(opened) << opened.message();
        // Kept until the fixture goes, so the package outlives the use of the clips bound from it.
        packages.push_back(opened.value());
        Ref<SceneObject> objectTemplate = opened.value()->objectTemplate("Assets/Models/Zoo/Models/" + spec.name + "/" + spec.name + ".objt");
        EXPECT_TRUE(objectTemplate);
        SceneObject& copy = module->scene().instantiate(*objectTemplate);
        // Players and clips are given to the copy, not to the template, so two objects in one test
        // do not share them.
        attachAnimationPlayers(copy);
        ARObjectEvent::bindClips(copy, *opened.value());
        return copy;
    }
    std::string clip(const std::string& object, const std::string& file) const { return "Assets/Models/Zoo/Models/" + object + "/" + file; }
    // Counts stops of every kind since the last clear(), so a test that expects 0 also rules out a
    // stop on another channel.
    int stops() const {
        int n = 0;
        for (const auto& e : audio->events()) n += e.op == RecordingBackend::Op::stop ? 1 : 0;
        return n;
    }
    // Shows one finger in one phase for exactly one frame. The input is cleared afterwards, or the
    // next frame would see the same phase again.
    void touch(TouchPhase phase, glm::vec2 at) {
        module->scene().input().setTouches({Touch{0, at, {0, 0}, phase}});
        frame();
        module->scene().input().clear();
    }

    std::vector<std::shared_ptr<AssetPackage>> packages;
};

TEST_F(FrontView, ShowingAnObjectPlacesItBeforeTheViewCameraAndASecondOneReplacesIt) {
    SceneObject& first = makeARObject({"cat"});
    // Object and camera start away from their places, so the checks below can pass only if showing
    // moves both.
    first.setPosition({5, 5, 5});
    controller().ARViewCamera->setPosition({9, 9, 9});
    controller().showViewModel(first);
    EXPECT_TRUE(controller().ARViewCamera->activeSelf());
    EXPECT_NEAR(glm::distance(controller().ARViewCamera->position(), glm::vec3(0, 1, -6)), 0.0f, 1e-5f);
    EXPECT_EQ(RotateByCamera::Instance()->cameraObject, controller().ARViewCamera);
    EXPECT_EQ(first.parent(), controller().modelContainer.get());
    EXPECT_NEAR(glm::length(first.position()), 0.0f, 1e-5f);
    EXPECT_EQ(stops(), 0) << "no front model before: the channel is left alone";

    SceneObject& second = makeARObject({"dog"});
    // Gives the first object a playing sound for its replacement to stop.
    first.getComponent<ARObjectEvent>()->playInfoSound();
    // Taken while the object lives; it turns false once the object is destroyed, where the plain
    // reference could no longer be used.
    const Ref<SceneObject> firstRef = first.ref();
    controller().showViewModel(second);
    EXPECT_FALSE(firstRef);
    EXPECT_EQ(controller().frontModel().get(), &second);
    // The one stop comes from the replacement, as the first showing made none.
    EXPECT_EQ(stops(), 1);
    EXPECT_EQ(controller().modelContainer->childCount(), 1u);
}

TEST_F(FrontView, ChangeLayerMovesTheWholeTreeAndAnUnknownLayerChangesNothing) {
    SceneObject& root = makeARObject({"cat"});
    // Gives a chain of four levels, root, its first child, "mid" and "deep", so a change that
    // reached only the direct children would fail.
    SceneObject& deep = module->scene().createObject("deep", &module->scene().createObject("mid", root.child(0)));
    controller().changeLayer(root, "ViewModel");
    for (const SceneObject* o : {&root, root.child(0), deep.parent(), &deep}) EXPECT_EQ(o->layer(), kViewModelLayer) << o->name();
    controller().changeLayer(root, "Nowhere");
    EXPECT_EQ(log.count("Layer Nowhere is not exist !"), 1u);
    // Still the layer set before: the unknown name is logged and does not fall back to a default
    // layer.
    EXPECT_EQ(deep.layer(), kViewModelLayer);
}

TEST_F(FrontView, HidingWithoutAFrontModelOnlyHidesTheCamera) {
    controller().ARViewCamera->setActive(true);
    // Made but never shown, so there is no front model although an object exists and its sound
    // plays.
    SceneObject& cat = makeARObject({"cat"});
    cat.getComponent<ARObjectEvent>()->playInfoSound();
    controller().hideViewModel();
    EXPECT_FALSE(controller().ARViewCamera->activeSelf());
    EXPECT_EQ(stops(), 0) << "the information sound plays on";
}

TEST_F(FrontView, CommandsActOnTheCurrentARObjectElseOnTheFrontModel) {
    SceneObject& dog = makeARObject({"dog"});
    controller().showViewModel(dog);
    SceneObject& cat = makeARObject({"cat"});
    // From here both candidates exist, the cat as current object and the dog as front model, and
    // the two must not be mixed up.
    controller().currentARObject = cat.ref();
    command("playSound");
    command("playVoice");
    controller().currentARObject.reset();
    command("playSound");
    // The first two commands reach the cat; after the reset the same playSound reaches the dog.
    EXPECT_EQ(effectPlays(), (std::vector<std::string>{clip("cat", "info.mp3"), clip("cat", "voice.wav"), clip("dog", "info.mp3")}));
    // The bridge's double tap: voice, then action.
    command("doubleTap");
    EXPECT_EQ(effectPlays().back(), clip("dog", "voice.wav"));
    EXPECT_EQ(dog.child(0)->getComponent<Animator>()->currentState(), "Act");
    // Nothing in view: nothing happens.
    controller().clearFrontModel();
    audio->clear();
    for (const char* c : {"playSound", "playVoice", "playAction", "doubleTap"}) command(c);
    EXPECT_TRUE(effectPlays().empty());
}

TEST_F(FrontView, ATouchReleasedAfterBeginningOnTheObjectPlaysItsActionAndVoice) {
    // Has no animation component, so the voice clip is the only trace the release can leave here.
    SceneObject& box = makeARObject({"box", "", "gltf/Box.glb"});
    controller().showViewModel(box);
    // One frame passes before the first touch, so that the touch meets the scene with the box and
    // the camera in place.
    frame();
    // The view camera at (0, 1, -6) sees the box a little below the middle of the screen.
    const glm::vec2 onBox(640, 290), beside(100, 100);
    touch(TouchPhase::began, onBox);
    touch(TouchPhase::moved, beside);
    EXPECT_TRUE(effectPlays().empty());
    // Released beside the box and still counted: where the touch began decides, not where it ends.
    touch(TouchPhase::ended, beside);
    EXPECT_EQ(effectPlays(), std::vector<std::string>{clip("box", "voice.wav")});
    // One that began beside it does nothing (later than a double tap would be).
    for (int i = 0; i < 30; ++i) frame();
    audio->clear();
    touch(TouchPhase::began, beside);
    touch(TouchPhase::ended, onBox);
    EXPECT_TRUE(effectPlays().empty());
}

TEST_F(FrontView, AnObjectWithoutAFirstChildStoresRestoresAndPlaysNothing) {
    // The last argument leaves out the child and the one before it keeps the event, so the event
    // has no model to work on.
    SceneObject& bare = makeARObject({"bare", "", "gltf/TwoClips.gltf", true, false});
    auto* event = bare.getComponent<ARObjectEvent>();
    ASSERT_NE(event, nullptr);
    event->resetPosition();
    event->playAction();
    EXPECT_EQ(bare.childCount(), 0u);
    // Zero because there was no child whose position could be stored.
    EXPECT_EQ(event->storedPosition(), glm::vec3(0.0f));
}

// Uses the overload that takes a name, which makes the model from the built-in resources and not
// from an AR package.
TEST_F(FrontView, ShowingAResourceModelByNameNeitherActivatesNorMovesItsLayer) {
    controller().showViewModel(std::string("Box"));
    ASSERT_TRUE(controller().frontModel());
    EXPECT_EQ(controller().frontModel()->layer(), 0);
    EXPECT_EQ(controller().frontModel()->parent(), controller().modelContainer.get());
    // A failed name still removes the model shown before it, and the camera stays on with nothing
    // before it.
    controller().showViewModel(std::string("Nope"));
    EXPECT_EQ(log.count("Init model failed:Nope"), 1u);
    EXPECT_FALSE(controller().frontModel());
    EXPECT_TRUE(controller().ARViewCamera->activeSelf());
}

// --- the action clip ----------------------------------------------------------------------------

struct ActionCase {
    const char* name;
    std::string component;
    std::string expected;  // the state or clip playing after playAction; "" for no change
};

class ActionClip : public FrontView, public ::testing::WithParamInterface<ActionCase> {};

// Writes an Animator whose first state "Start" plays "Idle" and whose further states, named by the
// caller, all play "Act". No default is given, so "Start" is the state found when no name matches.
// The one name "Jump_Act" gives the states "Start" and "Jump_Act".
std::string animator(const std::vector<std::string>& names) {
    std::string clips;
    for (const std::string& n : names) clips += (clips.empty() ? "" : ", ") + std::string(R"({"name": ")") + n + R"(", "clip": "Act"})";
    return R"({"type": "Animator", "clips": [{"name": "Start", "clip": "Idle"}, )" + clips + "]}";
}

// The component decides which player the child gets, an Animator or a ClipAnimation, and each is
// asked in its own way for what plays now.
TEST_P(ActionClip, PlaysTheFirstMatchingClip) {
    const ActionCase& c = GetParam();
    SceneObject& object = makeARObject({"thing", c.component});
    SceneObject& model = *object.child(0);
    object.getComponent<ARObjectEvent>()->playAction();
    if (auto* a = model.getComponent<Animator>()) {
        // An empty expectation means that the starting state must still be running.
        EXPECT_EQ(a->currentState(), c.expected.empty() ? "Start" : c.expected);
    } else {
        auto* clips = model.getComponent<ClipAnimation>();
        ASSERT_NE(clips, nullptr);
        EXPECT_EQ(clips->currentClip(), c.expected.empty() ? "Idle" : c.expected);
        // Only the clip player is followed to its end, where it must return to its default by
        // itself.
        if (c.expected == "Act") {
            for (int i = 0; i < 60; ++i) frame();  // "Act" lasts half a second, then the default
            EXPECT_EQ(clips->currentClip(), "Idle");
        }
    }
}

// "Act" and names ending in "_Act" match, with upper and lower case kept apart: "Action", "ACT"
// and "act" leave "Start" running. In the first row "Idle2" is passed over and "Walk_Act" is taken
// before "Act_2" is reached.
INSTANTIATE_TEST_SUITE_P(
    Clips, ActionClip,
    ::testing::Values(ActionCase{"FirstInStoredOrder", animator({"Idle2", "Walk_Act", "Act_2"}), "Walk_Act"},
                      ActionCase{"NearMissesDoNotMatch", animator({"Action", "ACT", "act"}), ""},
                      ActionCase{"ExactAct", animator({"Act"}), "Act"},
                      ActionCase{"SuffixAct", animator({"Jump_Act"}), "Jump_Act"},
                      ActionCase{"ClipAnimationPlaysActThenTheDefault",
                                 R"({"type": "Animation", "clips": ["Idle", "Act"], "default": "Idle"})", "Act"}),
    [](const ::testing::TestParamInfo<ActionCase>& param) { return param.param.name; });

}  // namespace
}  // namespace velmo::test

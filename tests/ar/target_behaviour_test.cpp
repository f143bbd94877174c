// Recognised and lost targets, seen by the real tracker in test camera frames: the AR
// object on the picture, the messages, the information clip, the front model view.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ar/ARObjectEvent.h"
#include "camera/RotateByCamera.h"
#include "ar_test_support.h"
#include "module/module_scene.h"
#include "platform/tracking/image_tracker.h"

namespace velmo::test {
namespace {

// A package with targets cat_1 (beach), cat_2 (panoramas) and dog_x (box) and the objects
// "cat" and "dog" (stored name "Animals.v2": objects under "Assets/Models/Animals/").
ARPackageSpec animals() {
    // A target takes the object named by the part before its underscore, so cat_1 and cat_2 both
    // lead to "cat" and dog_x leads to "dog".
    return {"Animals.v2", "cat_1,cat_2,dog_x", {{"cat_1", "beach"}, {"cat_2", "panoramas"}, {"dog_x", "box"}},
            {ARObjectSpec{"cat"}, ARObjectSpec{"dog"}}};
}

// Tests follow one pattern: load, step a frame, change what the camera sees, step again and
// compare. A picture is recognised within a frame or two, but a hidden one is given up only after
// a grace period, hence the separate helper for losing it.
class TargetBehaviour : public ARFixture {
protected:
    void loadAnimals() {
        loadAR(writeARPackage("Animals.dat", animals()));
        frame();  // the targets start and hand their sources to the tracker
        // The messages and sounds of loading are put aside here, so later lists start with the
        // first recognition.
        baseline = sent.items().size();
        audio->clear();
    }
    // Steps until the tracker has let the hidden pictures go (the grace period).
    void framesUntilLost(const std::string& name) {
        // Stops as soon as the target is lost, so tests do not depend on the exact length of the
        // grace period. The bound of 60 frames keeps a target that is never lost from hanging the
        // test.
        for (int i = 0; i < 60 && target(name)->isFound(); ++i) frame();
        ASSERT_FALSE(target(name)->isFound());
    }
    // A plain pointer that owns nothing; null when the target made no object.
    SceneObject* arObjectOf(const std::string& name) const { return target(name)->childObject.get(); }
    std::string clip(const std::string& object, const std::string& file) const {
        return "Assets/Models/Animals/Models/" + object + "/" + file;
    }
};

TEST_F(TargetBehaviour, FoundShowsTheObjectOnThePictureAndLostHandsACopyToTheFrontView) {
    loadAnimals();
    camera->show("beach");
    frame();
    ASSERT_TRUE(target("cat_1")->isFound());
    EXPECT_EQ(messages(), std::vector<std::string>{"MSG_AR_Reg_cat_1"});
    EXPECT_EQ(effectPlays(), std::vector<std::string>{clip("cat", "info.mp3")});
    SceneObject* cat = arObjectOf("cat_1");
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(cat->name(), "cat");
    EXPECT_EQ(controller().currentARObject.get(), cat);
    EXPECT_TRUE(cat->activeInHierarchy());
    EXPECT_EQ(cat->parent(), &target("cat_1")->object());
    EXPECT_NEAR(glm::length(cat->position()), 0.0f, 1e-5f);
    EXPECT_NEAR(cat->localScale().x, 0.4f, 1e-6f);
    // Turned -90 degrees about x: the object's up points out of the picture, at the camera.
    const glm::vec3 up = cat->rotation() * glm::vec3(0, 1, 0);
    // Turning (0, 1, 0) by -90 degrees about x gives (0, cos -90, sin -90) = (0, 0, -1). The
    // camera is on the negative z side, as the next check confirms, so the object stands up
    // towards it.
    EXPECT_NEAR(up.z, -1.0f, 1e-5f);
    EXPECT_LT(module->objects().arCamera->position().z, 0.0f);
    EXPECT_FALSE(controller().ARViewCamera->activeSelf());

    // The model moved by its animation or a drag is put back when the target is lost.
    cat->child(0)->setLocalPosition({3, 3, 3});
    camera->hideAll();
    framesUntilLost("cat_1");
    EXPECT_EQ(messages(), (std::vector<std::string>{"MSG_AR_Reg_cat_1", "MSG_AR_Lost"}));
    EXPECT_FALSE(controller().currentARObject);
    EXPECT_FALSE(cat->activeInHierarchy()) << "the target's children hide while it is lost";
    Ref<SceneObject> front = controller().frontModel();
    ASSERT_TRUE(front);
    EXPECT_NE(front.get(), cat);
    EXPECT_EQ(front->name(), "cat");
    EXPECT_TRUE(front->activeInHierarchy());
    EXPECT_EQ(front->parent(), controller().modelContainer.get());
    EXPECT_EQ(front->siblingIndex(), 0);
    // The 0.4 scale belongs to the object on the picture; the copy in the front view is back at
    // full size.
    EXPECT_NEAR(front->localScale().x, 1.0f, 1e-6f);
    EXPECT_NEAR(glm::length(front->position()), 0.0f, 1e-5f);
    EXPECT_NEAR(front->child(0)->localPosition().y, 0.25f, 1e-6f);
    // The layer has to reach the children too, so both the root and its first child are checked.
    EXPECT_EQ(front->layer(), kViewModelLayer);
    EXPECT_EQ(front->child(0)->layer(), kViewModelLayer);
    EXPECT_TRUE(controller().ARViewCamera->activeSelf());
    EXPECT_EQ(RotateByCamera::Instance()->cameraObject, controller().ARViewCamera);

    // Found again: the front view is hidden and its object gone before the sound starts.
    audio->clear();
    camera->show("beach");
    frame();
    EXPECT_EQ(messages().back(), "MSG_AR_Reg_cat_1");
    // The test still holds this Ref, yet it turns false: a Ref does not keep its object alive, it
    // reports that the object was destroyed.
    EXPECT_FALSE(front);
    EXPECT_FALSE(controller().ARViewCamera->activeSelf());
    EXPECT_EQ(arObjectOf("cat_1"), cat) << "the object is made once";
    EXPECT_TRUE(cat->activeInHierarchy());
    // The front view's clearing stops the effect channel, then the information clip starts.
    const std::vector<RecordingBackend::Event>& events = audio->events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().op, RecordingBackend::Op::stop);
    EXPECT_EQ(effectPlays(), std::vector<std::string>{clip("cat", "info.mp3")});
}

TEST_F(TargetBehaviour, TwoTargetsFoundThenOneLostClearsTheCurrentObject) {
    loadAnimals();
    tracking::SyntheticView left = TestCamera::defaultView(), right = left;
    // Set side by side so that neither covers the other: 240 wide around 170 and 470, they span
    // about 50 to 290 and 350 to 590.
    left.centre = {170, 240};
    left.width = right.width = 240;
    right.centre = {470, 240};
    camera->show("beach", left);
    camera->show("panoramas", right);
    frame();
    frame();
    ASSERT_TRUE(target("cat_1")->isFound());
    ASSERT_TRUE(target("cat_2")->isFound());
    ASSERT_NE(arObjectOf("cat_2"), nullptr);
    EXPECT_NE(arObjectOf("cat_1"), arObjectOf("cat_2")) << "each target makes its own copy of cat";
    EXPECT_EQ(arObjectOf("cat_2")->name(), "cat");
    camera->hide("panoramas");
    framesUntilLost("cat_2");
    EXPECT_TRUE(target("cat_1")->isFound());
    EXPECT_FALSE(controller().currentARObject) << "cleared although cat_1 is still recognised";
    ASSERT_TRUE(controller().frontModel());
    EXPECT_EQ(messages().back(), "MSG_AR_Lost");
    const std::vector<std::string> sentNow = messages();
    // Exactly one, since cat_1 stayed in view and must not be reported lost along with cat_2.
    EXPECT_EQ(std::count(sentNow.begin(), sentNow.end(), "MSG_AR_Lost"), 1);
}

TEST_F(TargetBehaviour, ATargetWithoutItsObjectStillTellsTheHost) {
    // The package holds only "cat", so dog_x finds no object: no clip and no front model, but both
    // messages still go out.
    loadAR(writeARPackage("Animals.dat", {"Animals", "dog_x", {{"dog_x", "beach"}}, {ARObjectSpec{"cat"}}}));
    frame();
    baseline = sent.items().size();
    camera->show("beach");
    frame();
    ASSERT_TRUE(target("dog_x")->isFound());
    EXPECT_FALSE(target("dog_x")->childObject);
    EXPECT_TRUE(effectPlays().empty());
    camera->hideAll();
    framesUntilLost("dog_x");
    EXPECT_EQ(messages(), (std::vector<std::string>{"MSG_AR_Reg_dog_x", "MSG_AR_Lost"}));
    EXPECT_FALSE(controller().frontModel());
    // A missing object is not a missing package, so this line, which the next test expects, must
    // not appear.
    EXPECT_EQ(log.count("arpackage is null"), 0u);
}

TEST_F(TargetBehaviour, WithoutAPackageEveryEventLogsAndTheMessagesStillGo) {
    // A bare picture file brings no package, and its target is named after the file.
    loadAR(pictureFile("beach"));
    frame();
    baseline = sent.items().size();
    camera->show("beach");
    frame();
    camera->hideAll();
    framesUntilLost("beach");
    EXPECT_EQ(messages(), (std::vector<std::string>{"MSG_AR_Reg_beach", "MSG_AR_Lost"}));
    // Once when the target is found and once when it is lost.
    EXPECT_EQ(log.count("arpackage is null"), 2u);
}

TEST_F(TargetBehaviour, PictureTargetsTakeTheirObjectsFromThePackage) {
    // A picture named dog_x.png shows the package's dog on the box picture.
    const std::string picture = temp.file("dog_x.png");
    // The target's name comes from the file name, so a copy under another name is enough to tie
    // the box picture to the dog.
    std::filesystem::copy_file(pictureFile("box"), picture);
    loadAR(picture + "," + writeARPackage("Animals.dat", animals()));
    frame();
    // Targets come in the order of the load list, the picture first and then the package's own.
    // The name dog_x appears twice because equal names are kept side by side.
    EXPECT_EQ(targetNames(), (std::vector<std::string>{"dog_x", "cat_1", "cat_2", "dog_x"}));
    camera->show("box");
    frame();
    EXPECT_EQ(messages().back(), "MSG_AR_Reg_dog_x");
    EXPECT_TRUE(target("dog_x")->childObject);
    EXPECT_EQ(target("dog_x")->childObject->name(), "dog");
}

TEST_F(TargetBehaviour, AnObjectWithoutEventOrModelStillShowsAndTellsTheHost) {
    ARPackageSpec spec{"Bare", "cat_1,cat_2", {{"cat_1", "beach"}, {"cat_2", "panoramas"}}, {}};
    spec.objects.push_back(ARObjectSpec{"cat", "", "gltf/TwoClips.gltf", false, false});
    loadAR(writeARPackage("Bare.dat", spec));
    frame();
    baseline = sent.items().size();
    camera->show("beach");
    frame();
    ASSERT_TRUE(target("cat_1")->childObject);
    camera->hideAll();
    framesUntilLost("cat_1");
    EXPECT_EQ(messages(), (std::vector<std::string>{"MSG_AR_Reg_cat_1", "MSG_AR_Lost"}));
    EXPECT_TRUE(controller().frontModel());
    // Both commands reach an object in the front view that has nothing to play. Sounds were not
    // cleared after loading, so the check below also covers the recognition itself.
    command("playSound");
    command("playAction");
    EXPECT_TRUE(effectPlays().empty());
}

TEST_F(TargetBehaviour, ClearAllDuringTrackingLeavesNoTargetsObjectsOrPackage) {
    // Counted before anything is loaded, so that both ways of closing the view have to bring the
    // scene back to exactly this number.
    const size_t objectsBefore = module->scene().objectCount();
    loadAnimals();
    camera->show("beach");
    frame();
    camera->hideAll();
    framesUntilLost("cat_1");
    // A second target is found after the first was lost, so the clearing meets objects made for
    // both.
    camera->show("panoramas");
    frame();
    ASSERT_TRUE(target("cat_2")->isFound());
    ASSERT_TRUE(controller().frontModel() || controller().currentARObject);
    // A weak pointer, because a shared one held here would itself keep the package alive and the
    // expiry check could never pass.
    std::weak_ptr<AssetPackage> package = controller().arPackage;
    command("unloadAR");
    EXPECT_EQ(tracker().targetCount(), 0u) << "targets leave the tracker at once";
    // The tracker is emptied by the command itself, but the targets and the object count are
    // checked only after this frame.
    frame();
    EXPECT_TRUE(targetNames().empty());
    EXPECT_FALSE(controller().arPackage);
    EXPECT_TRUE(package.expired()) << "nothing holds the package any more";
    EXPECT_FALSE(controller().frontModel());
    EXPECT_FALSE(controller().currentARObject);
    EXPECT_EQ(module->scene().objectCount(), objectsBefore);
    // And again by loading a model while the AR view is open.
    loadAnimals();
    camera->show("beach");
    frame();
    package = controller().arPackage;
    // Loading the model fails, as the file does not exist, but the AR view must be cleared all the
    // same.
    command("loadAsset", temp.file("nothing.dat"));
    frame();
    EXPECT_EQ(tracker().targetCount(), 0u);
    EXPECT_TRUE(package.expired());
    EXPECT_EQ(module->scene().objectCount(), objectsBefore);
}

}  // namespace
}  // namespace velmo::test

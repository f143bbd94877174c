/*
 * Checks the scene's object and component model: the order of lifecycle hooks, the phases of a
 * frame, destruction, copying, hierarchy, transforms, layers and lookup. Most of the order tests
 * attach components that write each hook to a shared list of strings, step the scene by hand and
 * compare the whole list, so an extra call fails as surely as a missing one. That list must
 * outlive the scene, because teardown can still write to it. Set-up calls are often cleared from
 * it first, leaving just the calls that matter to the case.
 */
#include "platform/scene.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmo {
namespace {

using Calls = std::vector<std::string>;

// Writes "<label>:<hook>" for every hook and message it gets.
class Recorder : public CopyableComponent<Recorder> {
public:
    // The pointer is copied along with the component, so a copy made by `instantiate` writes to
    // the same list under the same label.
    Recorder(Calls* calls, std::string label) : calls_(calls), label_(std::move(label)) {}

    void onCreate() override { note("create"); }
    void onEnable() override { note("enable"); }
    void start() override { note("start"); }
    void update() override {
        note("update");
        // Runs after the note, so whatever the callback causes appears behind this component's own
        // "update" entry.
        if (onUpdate) onUpdate(*this);
    }
    void lateUpdate() override { note("late"); }
    void onDisable() override { note("disable"); }
    void onDestroy() override { note("destroy"); }
    bool receive(std::string_view method, const std::optional<std::string>& argument) override {
        // An argument follows the method in brackets, as in "loadAsset(/a/Cat.dat)"; without one
        // the name stands alone.
        note(std::string(method) + (argument ? "(" + *argument + ")" : ""));
        return true;
    }

    std::function<void(Recorder&)> onUpdate;

private:
    void note(const std::string& what) { calls_->push_back(label_ + ":" + what); }
    Calls* calls_;
    std::string label_;
};

struct LifecycleCase {
    const char* name;
    // It may clear the list itself, so the expected calls can cover just the last part of what it
    // does.
    std::function<void(Scene&, Calls&)> act;  // runs between the set-up and the check
    Calls expected;
};

class Lifecycle : public testing::TestWithParam<LifecycleCase> {};

TEST_P(Lifecycle, RunsHooksInOrder) {
    Calls calls;  // outlives the scene, whose teardown still runs hooks
    ManualClock clock;
    Scene scene(SceneRole::live, clock);
    GetParam().act(scene, calls);
    // Compared while the scene still lives, so the disable and destroy hooks of the teardown are
    // in no expected list.
    EXPECT_EQ(calls, GetParam().expected);
}

const LifecycleCase lifecycleCases[] = {
    {"AddedToActiveObjectThenTwoFrames",
     [](Scene& s, Calls& c) {
         // Adding to an active object runs create and enable inside the call; start waits for the
         // next step and runs once, before the first update.
         s.createObject("a").addComponent<Recorder>(&c, "a");
         s.step(0.1);
         s.step(0.1);
     },
     {"a:create", "a:enable", "a:start", "a:update", "a:late", "a:update", "a:late"}},
    {"InactiveObjectRunsNothingUntilActivated",
     [](Scene& s, Calls& c) {
         SceneObject& o = s.createObject("a");
         o.setActive(false);
         o.addComponent<Recorder>(&c, "a");
         s.step(0.1);
         // Divides the list: everything the component does must come after this mark, since its
         // object was inactive for the first step.
         c.push_back("--");
         o.setActive(true);
         s.step(0.1);
     },
     {"--", "a:create", "a:enable", "a:start", "a:update", "a:late"}},
    {"ChildUnderInactiveParentWaitsForTheParent",
     [](Scene& s, Calls& c) {
         SceneObject& parent = s.createObject("p");
         parent.setActive(false);
         s.createObject("c", &parent).addComponent<Recorder>(&c, "c");
         s.step(0.1);
         parent.setActive(true);
         // No step comes between the two switches, so the component is enabled and disabled again
         // without ever having started.
         parent.setActive(false);
     },
     {"c:create", "c:enable", "c:disable"}},
    {"DisabledComponentIsCreatedButNotStartedOrUpdated",
     [](Scene& s, Calls& c) {
         SceneObject& o = s.createObject("a");
         auto& r = o.addComponent<Recorder>(&c, "a");
         // Create and enable have already run in the line above. Disabling before the first step
         // holds back start, which then runs in the first step that finds the component enabled.
         r.setEnabled(false);
         s.step(0.1);
         r.setEnabled(true);
         s.step(0.1);
     },
     {"a:create", "a:enable", "a:disable", "a:enable", "a:start", "a:update", "a:late"}},
    {"AddedDuringUpdateStartsNextFrame",
     [](Scene& s, Calls& c) {
         auto& r = s.createObject("a").addComponent<Recorder>(&c, "a");
         // The new component gets create and enable at once, in the middle of frame 1, but takes
         // no part in that frame: even its late update waits until frame 2, after its start.
         r.onUpdate = [&c](Recorder& self) {
             self.onUpdate = nullptr;
             self.object().addComponent<Recorder>(&c, "b");
         };
         s.step(0.1);
         s.step(0.1);
     },
     {"a:create", "a:enable", "a:start", "a:update", "b:create", "b:enable", "a:late", "b:start", "a:update",
      "b:update", "a:late", "b:late"}},
    {"DestroyedDuringUpdateIsSkippedAtOnce",
     [](Scene& s, Calls& c) {
         auto& a = s.createObject("a").addComponent<Recorder>(&c, "a");
         SceneObject& b = s.createObject("b");
         b.addComponent<Recorder>(&c, "b");
         // The callback stays set and runs in both frames. In the second one this reference is
         // already false, so the object is not destroyed twice.
         Ref<SceneObject> bRef = b.ref();
         s.step(0.1);
         c.clear();
         a.onUpdate = [&s, bRef](Recorder&) {
             if (bRef) s.destroy(*bRef);
         };
         s.step(0.1);
         s.step(0.1);
     },
     {"a:update", "b:disable", "b:destroy", "a:late", "a:update", "a:late"}},
    {"DestroyingAnObjectTakesItsChildren",
     [](Scene& s, Calls& c) {
         SceneObject& p = s.createObject("p");
         p.addComponent<Recorder>(&c, "p");
         s.createObject("c", &p).addComponent<Recorder>(&c, "c");
         c.clear();
         // The hooks run inside this call, the parent's pair before the child's, and the later
         // step adds nothing. Neither component has started, which does not keep it from getting
         // disable and destroy.
         s.destroy(p);
         s.step(0.1);
     },
     {"p:disable", "p:destroy", "c:disable", "c:destroy"}},
    {"NeverCreatedComponentIsDestroyedWithoutHooks",
     [](Scene& s, Calls& c) {
         SceneObject& parent = s.createObject("p");
         parent.setActive(false);
         SceneObject& o = s.createObject("c", &parent);
         o.addComponent<Recorder>(&c, "c");
         // The component never got its create hook, as its parent was inactive from the start, so
         // there is nothing for disable or destroy to undo.
         s.destroy(o);
         s.step(0.1);
     },
     {}},
    {"MessagesReachEveryComponentOfAnActiveObjectOnly",
     [](Scene& s, Calls& c) {
         SceneObject& o = s.createObject("o");
         o.addComponent<Recorder>(&c, "x");
         o.addComponent<Recorder>(&c, "y");
         c.clear();
         // The result is the number of components that accepted the message, here both on the
         // object.
         EXPECT_EQ(s.sendMessage(o, "doubleTap"), 2);
         EXPECT_EQ(s.sendMessage(o, "loadAsset", std::string("/a/Cat.dat")), 2);
         o.setActive(false);
         // Drops the two messages and the disable hooks, so the empty expected list shows that the
         // last message reached nobody.
         c.clear();
         EXPECT_EQ(s.sendMessage(o, "doubleTap"), 0);
     },
     {}},
};

INSTANTIATE_TEST_SUITE_P(Scene, Lifecycle, testing::ValuesIn(lifecycleCases),
                         [](const testing::TestParamInfo<LifecycleCase>& param) { return param.param.name; });

// --- the frame loop ----------------------------------------------------------------------

// Notes "<what>@<frame>" for each phase it takes part in; its destructor runs in cleanup.
class PhaseWitness : public CopyableComponent<PhaseWitness> {
public:
    PhaseWitness(Calls* calls, std::string label) : calls_(calls), label_(std::move(label)) {}
    // (Its object is going too: the frame count comes from the scene it kept.)
    ~PhaseWitness() override {
        // The flag limits this note to the one witness the test destroys itself; the others stay
        // silent when the scene is torn down.
        if (destroyedOnPurpose) calls_->push_back("cleanup@" + std::to_string(dyingIn->time().frameCount));
    }
    void start() override { note(label_ + " start"); }
    void update() override {
        note(label_ + " update");
        // The callback is taken out of the member before it is called, so it runs once and may set
        // a new one for the next update.
        if (onNextUpdate) std::exchange(onNextUpdate, nullptr)(*this);
    }
    void lateUpdate() override { note(label_ + " late update"); }
    bool receive(std::string_view method, const std::optional<std::string>&) override {
        note(std::string(method));
        return true;
    }
    void note(const std::string& what) {
        calls_->push_back(what + "@" + std::to_string(scene().time().frameCount));
    }

    std::function<void(PhaseWitness&)> onNextUpdate;  // once
    bool destroyedOnPurpose = false;
    const Scene* dyingIn = nullptr;

private:
    Calls* calls_;
    std::string label_;
};

// The wait is a parameter, so the same body serves for both the next frame and the end of the
// frame. The witness must still exist when the routine resumes.
Routine noteAfter(WaitAwaiter wait, PhaseWitness* witness, std::string what) {
    co_await std::move(wait);
    witness->note(what);
}

TEST(FrameLoop, RunsItsNinePhasesInOrder) {
    Calls calls;
    ManualClock clock;
    Scene scene(SceneRole::live, clock);
    SceneObject& object = scene.createObject("o");
    auto& witness = object.addComponent<PhaseWitness>(&calls, "first");
    // The first frame gets the start of "first" out of the way, so that frame 2 shows only the
    // starts of the newcomers.
    scene.step(0.1);
    calls.clear();

    // Everything below is set up between frames 1 and 2 and shows itself in frame 2.
    scene.commands().post([&] { witness.note("command"); });  // 1. time, then 2. commands
    object.addComponent<PhaseWitness>(&calls, "second");       // 3. starts
    // Due 0.05 s from now and the step is 0.1 s, so it falls in frame 2.
    witness.invoke("delayed call", 0.05);                      // 5. routines: delayed calls
    witness.startRoutine(noteAfter(nextFrame(), &witness, "routine"));
    scene.addRenderPass([&] { witness.note("render"); });       // 7. render
    witness.startRoutine(noteAfter(endOfFrame(), &witness, "end of frame"));
    // It has a start in frame 2 but no update: the update of "first" destroys it before its turn,
    // and its memory goes last, after the end-of-frame routine.
    SceneObject& doomed = scene.createObject("doomed");
    auto& dying = doomed.addComponent<PhaseWitness>(&calls, "doomed");
    witness.onNextUpdate = [&](PhaseWitness&) {               // 9. cleanup frees it
        dying.destroyedOnPurpose = true;
        dying.dyingIn = &scene;
        scene.destroy(doomed);
    };
    scene.step(0.1);

    EXPECT_EQ(calls, (Calls{"command@2", "second start@2", "doomed start@2", "first update@2", "second update@2",
                            "delayed call@2", "routine@2", "first late update@2", "second late update@2", "render@2",
                            "end of frame@2", "cleanup@2"}));
}

// A routine that waits for the next frame from inside update resumes in the next frame,
// also when the routine phase of its own frame has not run yet.
TEST(FrameLoop, NextFrameAwaitedInUpdateResumesInTheNextFrame) {
    Calls calls;
    ManualClock clock;
    Scene scene(SceneRole::live, clock);
    auto& witness = scene.createObject("o").addComponent<PhaseWitness>(&calls, "o");
    // Updates come before routines within a frame, so a routine started here is already waiting
    // when frame 1 reaches its routine phase. It must not be resumed there, and "resumed" has to
    // carry frame 2.
    witness.onNextUpdate = [](PhaseWitness& self) {
        self.startRoutine(noteAfter(nextFrame(), &self, "resumed"));
    };
    scene.step(0.1);
    scene.step(0.1);
    EXPECT_EQ(calls, (Calls{"o start@1", "o update@1", "o late update@1", "o update@2", "resumed@2", "o late update@2"}));
}

TEST(FrameLoop, RenderPassesRunEachFrameUntilRemoved) {
    ManualClock clock;
    Scene scene(SceneRole::live, clock);
    Calls calls;
    // Captured by reference below, because the pass can learn its id only after `addRenderPass`
    // has returned it.
    RenderPassId self = 0;
    const RenderPassId a = scene.addRenderPass([&] { calls.push_back("a"); });
    self = scene.addRenderPass([&] {
        calls.push_back("once");
        EXPECT_TRUE(scene.removeRenderPass(self));  // from inside itself
    });
    const RenderPassId b = scene.addRenderPass([&] { calls.push_back("b"); });
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    scene.step(0.1);
    EXPECT_TRUE(scene.removeRenderPass(a));
    EXPECT_FALSE(scene.removeRenderPass(a));
    EXPECT_FALSE(scene.removeRenderPass(self));
    EXPECT_FALSE(scene.removeRenderPass(0));
    scene.step(0.1);
    // In frame 1 all three run, and the pass that removes itself does not make the loop skip "b"
    // behind it. In frame 2 only "b" is left.
    EXPECT_EQ(calls, (Calls{"a", "once", "b", "b"}));
    // An empty function is not registered and gives 0, the id that no pass has and that removal
    // refuses.
    EXPECT_EQ(scene.addRenderPass(nullptr), 0u);
}

TEST(ComponentObservers, AreToldEachEnableAndDisableBetweenTheHooks) {
    Calls calls;
    ManualClock clock;
    Scene scene(SceneRole::live, clock);
    SceneObject& before = scene.createObject("before");
    before.addComponent<Recorder>(&calls, "before");
    // Added after "before" was enabled, and observers are not told of what is already on, so the
    // list has no "before:told on".
    const ComponentObserverId id = scene.addComponentObserver([&](Component& c, bool enabled) {
        calls.push_back(c.object().name() + (enabled ? ":told on" : ":told off"));
    });
    EXPECT_NE(id, 0u);
    SceneObject& parent = scene.createObject("parent");
    SceneObject& child = scene.createObject("child", &parent);
    Recorder& recorder = child.addComponent<Recorder>(&calls, "child");
    // The observer hears "on" after the enable hook and "off" before the disable hook, so in both
    // calls the component is between the two. Activating the parent again repeats enable but not
    // create.
    parent.setActive(false);  // inactive in the hierarchy: a stop
    parent.setActive(true);
    recorder.setEnabled(false);
    scene.destroy(child);  // already disabled: nothing more to tell
    EXPECT_TRUE(scene.removeComponentObserver(id));
    EXPECT_FALSE(scene.removeComponentObserver(id));
    // The observer is gone by now, so only the component's own hook is noted.
    before.setActive(false);
    EXPECT_EQ(calls, (Calls{"before:create", "before:enable", "child:create", "child:enable", "child:told on",
                            "child:told off", "child:disable",
                            "child:enable", "child:told on", "child:told off", "child:disable", "child:destroy",
                            "before:disable"}));
}

TEST(SceneDestroy, RefsGoFalseAtOnceButMemoryLastsTheFrame) {
    Calls calls;
    Scene scene;
    SceneObject& object = scene.createObject("a");
    auto& recorder = object.addComponent<Recorder>(&calls, "a");
    Ref<SceneObject> objectRef = object.ref();
    Ref<Recorder> componentRef = refTo(recorder);
    scene.step(0.1);

    scene.destroy(object);
    EXPECT_FALSE(objectRef);
    EXPECT_FALSE(componentRef);
    EXPECT_EQ(scene.find("a"), nullptr);
    // `address` gives the pointer although the reference already tests false. Reading through it
    // works only until the next step, whose cleanup frees the object and takes it out of the
    // count.
    EXPECT_EQ(objectRef.address()->name(), "a") << "released only at the end of the frame";
    EXPECT_EQ(scene.objectCount(), 1u);
    scene.step(0.1);
    EXPECT_EQ(scene.objectCount(), 0u);
}

TEST(SceneDestroy, ComponentAloneLeavesItsObject) {
    Calls calls;
    Scene scene;
    SceneObject& object = scene.createObject("a");
    auto& gone = object.addComponent<Recorder>(&calls, "gone");
    object.addComponent<Recorder>(&calls, "kept");
    scene.step(0.1);
    calls.clear();
    // The two hooks run in this call, ahead of the next frame, in which the other component is
    // updated as usual.
    scene.destroy(gone);
    scene.step(0.1);
    EXPECT_EQ(calls, (Calls{"gone:disable", "gone:destroy", "kept:update", "kept:late"}));
    EXPECT_EQ(object.getComponents<Recorder>().size(), 1u);
}

// Holds Refs into its own tree and to an object outside it.
class Linked : public CopyableComponent<Linked> {
public:
    Ref<SceneObject> target;
    Ref<Component> peer;
    Ref<SceneObject> outside;
    // Called for a copy so that references into the copied tree move to the copies; the remapper
    // leaves others as they are. A component with references that does not pass them here would
    // keep pointing into its source.
    void remapRefs(const RefRemapper& remapper) override {
        remapper.remap(target);
        remapper.remap(peer);
        remapper.remap(outside);
    }
};

TEST(SceneInstantiate, CopiesTheTreeAndPointsInnerRefsAtTheCopies) {
    Scene scene;
    SceneObject& outside = scene.createObject("outside");
    SceneObject& root = scene.createObject("root");
    root.setLocalPosition({1, 2, 3});
    SceneObject& child = scene.createObject("child", &root);
    child.setLayer(5);
    SceneObject& hidden = scene.createObject("hidden", &root);
    hidden.setActive(false);
    auto& link = root.addComponent<Linked>();
    auto& peer = child.addComponent<Linked>();
    // The root's component refers to an object and to a component inside the tree, and to one
    // object outside it, which covers the kinds of reference a copy has to tell apart.
    link.target = child.ref();
    link.peer = refTo(peer);
    link.outside = outside.ref();

    SceneObject& copy = scene.instantiate(root);
    ASSERT_EQ(copy.childCount(), 2u);
    SceneObject* copiedChild = copy.find("child");
    ASSERT_NE(copiedChild, nullptr);
    EXPECT_NE(copiedChild, &child);
    EXPECT_EQ(copiedChild->layer(), 5);
    EXPECT_FALSE(copy.find("hidden")->activeSelf());
    EXPECT_EQ(copy.localPosition(), glm::vec3(1, 2, 3));

    auto* copiedLink = copy.getComponent<Linked>();
    ASSERT_NE(copiedLink, nullptr);
    EXPECT_EQ(copiedLink->target.get(), copiedChild);
    EXPECT_EQ(copiedLink->peer.get(), copiedChild->getComponent<Linked>());
    EXPECT_EQ(copiedLink->outside.get(), &outside) << "refs out of the tree stay";

    // Had the copied reference still pointed at the source's child, it would turn false here.
    scene.destroy(root);
    EXPECT_TRUE(copiedLink->target) << "the copy is independent of its source";
}

TEST(SceneInstantiate, FromATemplateStoreRunsHooksOnlyInTheLiveScene) {
    Scene templates(SceneRole::templates);
    Calls calls;
    Scene scene;
    SceneObject& prepared = templates.createObject("Cat");
    // In a scene of templates not even create runs on adding. The copy below starts from the
    // beginning in the live scene, with all its hooks.
    prepared.addComponent<Recorder>(&calls, "t");
    EXPECT_TRUE(calls.empty());

    SceneObject& copy = scene.instantiate(prepared);
    scene.step(0.1);
    EXPECT_EQ(calls, (Calls{"t:create", "t:enable", "t:start", "t:update", "t:late"}));
    EXPECT_EQ(&copy.scene(), &scene);
}

TEST(SceneHierarchy, ReparentingKeepsTheWorldPlacementAndRefusesCycles) {
    Scene scene;
    SceneObject& a = scene.createObject("a");
    a.setLocalPosition({10, 0, 0});
    a.setLocalEulerAngles({0, 90, 0});
    a.setLocalScale(glm::vec3(2));
    SceneObject& b = scene.createObject("b");
    b.setPosition({10, 0, 5});
    // The parent is turned by 90 degrees about Y and scaled by 2, so keeping the world offset of
    // (0, 0, 5) takes a local position of (-2.5, 0, 0) and a local scale of 0.5. Copying the old
    // values over would fail both checks.
    ASSERT_TRUE(b.setParent(&a));
    EXPECT_NEAR(glm::distance(b.position(), glm::vec3(10, 0, 5)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::distance(b.lossyScale(), glm::vec3(1)), 0.0f, 1e-5f);
    // A refused parent leaves the hierarchy as it was, so `a` remains a root.
    EXPECT_FALSE(a.setParent(&b)) << "a cycle";
    EXPECT_EQ(a.parent(), nullptr);
    EXPECT_EQ(scene.find("a/b"), &b);

    SceneObject& c = scene.createObject("c", &a);
    // Putting `c` first pushes `b` from index 0 to 1.
    c.setSiblingIndex(0);
    EXPECT_EQ(a.child(0), &c);
    EXPECT_EQ(b.siblingIndex(), 1);
}

TEST(SceneTransform, EulerAnglesRoundTripInZxyOrder) {
    const glm::vec3 cases[] = {{0, 0, 0}, {30, 0, 0}, {0, 45, 0}, {0, 0, 60}, {10, 20, 30}, {80, 350, 5}, {300, 120, 200}};
    for (const glm::vec3& degrees : cases) {
        const glm::quat q = quatFromEulerDegrees(degrees);
        const glm::quat back = quatFromEulerDegrees(eulerDegreesFromQuat(q));
        // The rotations are compared, not the angles, since different angles can describe one
        // rotation. A quaternion and its negative also do, hence the absolute value of the dot
        // product.
        EXPECT_NEAR(std::abs(glm::dot(q, back)), 1.0f, 1e-5f) << degrees.x << "," << degrees.y << "," << degrees.z;
    }
    // Y 90 turns forward (+Z) to +X; X 90 turns forward to -Y (nose down).
    EXPECT_NEAR(glm::distance(quatFromEulerDegrees({0, 90, 0}) * glm::vec3(0, 0, 1), glm::vec3(1, 0, 0)), 0, 1e-5f);
    EXPECT_NEAR(glm::distance(quatFromEulerDegrees({90, 0, 0}) * glm::vec3(0, 0, 1), glm::vec3(0, -1, 0)), 0, 1e-5f);
    // Angles read back lie within one positive turn: -10 comes out as 350 and 370 as 10.
    const glm::vec3 read = eulerDegreesFromQuat(quatFromEulerDegrees({-10, 370, 0}));
    EXPECT_NEAR(read.x, 350.0f, 1e-3f);
    EXPECT_NEAR(read.y, 10.0f, 1e-3f);
}

TEST(SceneTransform, LookAtAndRotateAround) {
    Scene scene;
    SceneObject& camera = scene.createObject("camera");
    camera.setPosition({0, 0, -10});
    camera.lookAt({0, 0, 0});
    EXPECT_NEAR(glm::distance(camera.forward(), glm::vec3(0, 0, 1)), 0, 1e-5f);
    // The offset (0, 0, -10) turns to (-10, 0, 0), and the object's own rotation turns with it.
    camera.rotateAround({0, 0, 0}, {0, 1, 0}, 90);
    EXPECT_NEAR(glm::distance(camera.position(), glm::vec3(-10, 0, 0)), 0, 1e-4f);
    EXPECT_NEAR(glm::distance(camera.forward(), glm::vec3(1, 0, 0)), 0, 1e-5f) << "still facing the centre";
}

TEST(SceneLayers, BuiltInAndDefined) {
    Scene scene;
    EXPECT_EQ(scene.layerFromName("UI"), 5);
    // -1 stands for a name that no layer has.
    EXPECT_EQ(scene.layerFromName("AR"), -1);
    EXPECT_TRUE(scene.defineLayer("AR", 8));
    EXPECT_EQ(scene.layerFromName("AR"), 8);
    // 32 is one past the last index of a 32-layer set, so the definition is refused.
    EXPECT_FALSE(scene.defineLayer("Bad", 32));
}

}  // namespace
}  // namespace velmo

namespace velmo {
namespace {

// Types that override only one per-frame hook, directly or through a base in between.
class LateOnly : public CopyableComponent<LateOnly> {
public:
    void lateUpdate() override { ++late; }
    int late = 0;
};
// Derives from the plain component base, and the class below supplies the copying on top of it.
// The override of `update` is thus declared in neither the final class nor its copyable layer.
class CountingBase : public Component {
public:
    void update() override { ++updates; }
    int updates = 0;
};
class ThroughBase : public CopyableComponent<ThroughBase, CountingBase> {};

TEST(SceneFrameHooks, OverriddenHooksRunWhereverTheyAreDeclared) {
    Scene scene;
    SceneObject& object = scene.createObject("o");
    auto& late = object.addComponent<LateOnly>();
    auto& through = object.addComponent<ThroughBase>();
    scene.step(0.1);
    scene.step(0.1);
    EXPECT_EQ(late.late, 2);
    EXPECT_EQ(through.updates, 2);
    // Exactly the overridden hooks are reported, so a component is not listed for calls it does
    // not handle.
    EXPECT_EQ(late.frameHooks(), Component::lateUpdates);
    EXPECT_EQ(through.frameHooks(), Component::updates);
}

}  // namespace
}  // namespace velmo

namespace velmo {
namespace {

class Marker : public CopyableComponent<Marker> {};

TEST(SceneLookup, ComponentsInChildrenSkipInactiveAndDestroyedOnes) {
    Scene scene;
    SceneObject& root = scene.createObject("root");
    SceneObject& shown = scene.createObject("shown", &root);
    SceneObject& hidden = scene.createObject("hidden", &root);
    SceneObject& deep = scene.createObject("deep", &shown);
    auto& inHidden = hidden.addComponent<Marker>();
    hidden.setActive(false);
    // Added before the marker of its parent object, so the order checked below must come from the
    // tree and not from the order of adding.
    auto& inDeep = deep.addComponent<Marker>();
    auto& inShown = shown.addComponent<Marker>();

    // A plain lookup stays on the object itself, while the ones through children also go down from
    // it.
    EXPECT_EQ(root.getComponent<Marker>(), nullptr);
    EXPECT_EQ(root.getComponentInChildren<Marker>(), &inShown) << "depth first, parent before child";
    EXPECT_EQ(root.getComponentsInChildren<Marker>(), (std::vector<Marker*>{&inShown, &inDeep}));
    EXPECT_EQ(root.getComponentsInChildren<Marker>(true).size(), 3u);

    scene.destroy(inShown);
    EXPECT_EQ(root.getComponentInChildren<Marker>(), &inDeep) << "a destroyed component is absent at once";
    scene.destroy(deep);
    // Two of the three markers are destroyed, and the last is on an inactive object, so it is
    // found only because inactive ones are asked for.
    EXPECT_EQ(root.getComponentInChildren<Marker>(true), &inHidden);
    EXPECT_EQ(scene.sendMessage(deep, "anything"), 0);
}

}  // namespace
}  // namespace velmo

namespace velmo {
namespace {

TEST(SceneTemplates, DestroyingATemplateMarksItsComponentsAbsent) {
    Scene templates(SceneRole::templates);
    SceneObject& prepared = templates.createObject("Cat");
    Ref<Marker> marker = refTo(prepared.addComponent<Marker>());
    SceneObject& other = templates.createObject("Dog");
    // No step follows: references must turn false within the call in a template scene too,
    // although its components never ran a hook.
    templates.destroy(prepared);
    EXPECT_FALSE(marker);
    EXPECT_FALSE(other.setParent(&prepared)) << "a destroyed parent is refused";
}

}  // namespace
}  // namespace velmo

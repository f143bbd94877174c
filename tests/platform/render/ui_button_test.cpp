// Buttons take touches where their canvas is drawn: over the whole screen for an overlay
// canvas, over its camera's viewport for a camera canvas, nowhere when that camera is not
// drawing to the screen. And the click listeners: added and removed by their callback object.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/render/components.h"
#include "platform/scene.h"

namespace velmo {
namespace {

// Each kind after `camera` spoils one thing in the working camera set-up, so a missed tap has a
// single cause.
enum class CanvasKind { overlay, camera, cameraInactive, cameraDisabled, cameraToTexture, cameraAbsent };

// The tap is in screen pixels, and `clicks` says whether pressing and releasing there must count
// as one click.
struct HitCase {
    const char* name;
    CanvasKind kind;
    glm::vec2 tap;
    bool clicks;
};

// A 200 x 100 screen; the camera (when there is one) draws into the right half; the button
// is a 40 x 20 rectangle in the middle of its canvas's area.
TEST(UiButtonHitTest, TouchesAreLaidOutWhereTheCanvasIsDrawn) {
    // The viewport covers x from 100 to 200, so the camera canvas has its middle at (150, 50) and
    // its button spans 130 to 170 by 40 to 60. The tap at (131, 41) is therefore just inside a
    // corner. The cases with a camera that does not draw tap (150, 50), which does click when it
    // draws.
    const HitCase cases[] = {
        {"overlay: the screen's middle", CanvasKind::overlay, {100, 50}, true},
        {"overlay: outside", CanvasKind::overlay, {150, 50}, false},
        {"camera: the viewport's middle", CanvasKind::camera, {150, 50}, true},
        {"camera: the screen's middle is off the button", CanvasKind::camera, {100, 50}, false},
        {"camera: the viewport's edge of the button", CanvasKind::camera, {131, 41}, true},
        {"inactive camera", CanvasKind::cameraInactive, {150, 50}, false},
        {"disabled camera", CanvasKind::cameraDisabled, {150, 50}, false},
        {"camera drawing into a texture", CanvasKind::cameraToTexture, {150, 50}, false},
        {"camera canvas without its camera", CanvasKind::cameraAbsent, {150, 50}, false},
    };
    for (const HitCase& c : cases) {
        // Each case gets its own scene, so no touch or camera state carries over from the one
        // before.
        ManualClock clock;
        Scene scene(SceneRole::live, clock);
        scene.screen() = ScreenSize{200, 100};
        SceneObject& eye = scene.createObject("Camera");
        auto& camera = eye.addComponent<Camera>();
        camera.viewport = {0.5f, 0.0f, 0.5f, 1.0f};
        SceneObject& canvasObject = scene.createObject("Canvas");
        auto& canvas = canvasObject.addComponent<UiCanvas>();
        canvas.referenceResolution = {100, 100};  // scale 1 over the half-screen viewport
        canvas.matchWidthOrHeight = 1.0f;
        if (c.kind != CanvasKind::overlay) {
            canvas.renderMode = UiCanvasMode::camera;
            // Without this link the scene still has a working camera, so the absent case also
            // shows that the canvas does not pick one by itself.
            if (c.kind != CanvasKind::cameraAbsent) canvas.worldCamera = refTo(camera);
        }
        if (c.kind == CanvasKind::cameraInactive) eye.setActive(false);
        if (c.kind == CanvasKind::cameraDisabled) camera.setEnabled(false);
        if (c.kind == CanvasKind::cameraToTexture) camera.targetTexture = std::make_shared<RenderTexture>(100, 100);
        SceneObject& buttonObject = scene.createObject("Button", &canvasObject);
        auto& rect = buttonObject.addComponent<UiRect>();
        // Both anchors sit on the canvas's middle, so the offsets alone give the size: 20 - (-20)
        // = 40 wide and 10 - (-10) = 20 high.
        rect.anchorMin = rect.anchorMax = {0.5f, 0.5f};
        rect.offsetMin = {-20, -10};
        rect.offsetMax = {20, 10};
        int clicks = 0;
        buttonObject.addComponent<UiButton>().onClick.addListener(UiClickEvent::handler([&clicks] { ++clicks; }));
        // The same touch, id 3, goes down in one frame and up in the next without moving; the
        // count after both must be one, not one for each phase.
        for (TouchPhase phase : {TouchPhase::began, TouchPhase::ended}) {
            scene.input().setTouches({Touch{3, c.tap, {}, phase}});
            scene.step(1.0 / 60.0);
        }
        EXPECT_EQ(clicks, c.clicks ? 1 : 0) << c.name;
    }
}

TEST(UiClickEvent, ListenersAreAddedAndRemovedByTheirCallbackObject) {
    UiClickEvent event;
    std::vector<std::string> calls;
    const UiClickEvent::Handler a = UiClickEvent::handler([&] { calls.push_back("a"); });
    const UiClickEvent::Handler b = UiClickEvent::handler([&] { calls.push_back("b"); });
    event.addListener(a);
    event.addListener(b);
    event.addListener(a);
    event.invoke();
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "a"})) << "in the order added; twice added, twice called";
    // One call takes away one entry, the one added last: a, b, a becomes a, b and not b, a.
    event.removeListener(a);
    event.removeListener(UiClickEvent::handler([] {}));  // not there: nothing happens
    calls.clear();
    event.invoke();
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
    // The first call leaves b alone and the second finds no a, so one listener remains.
    event.removeListener(a);
    event.removeListener(a);
    EXPECT_EQ(event.listenerCount(), 1u);
}

// The first handler both removes the second and throws, so the test shows that neither act cuts
// short the click under way, while the removal holds from the next click on.
TEST(UiClickEvent, AHandlerThatThrowsOrRemovesOthersDoesNotStopTheClick) {
    UiClickEvent event;
    std::vector<std::string> calls;
    UiClickEvent::Handler later = UiClickEvent::handler([&] { calls.push_back("later"); });
    event.addListener(UiClickEvent::handler([&] {
        calls.push_back("first");
        event.removeListener(later);
        throw std::runtime_error("boom");
    }));
    event.addListener(later);
    LogCapture log;
    event.invoke();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "later"})) << "everyone present when the click began runs";
    EXPECT_EQ(log.count("click handler error:boom"), 1u);
    calls.clear();
    // The handler that threw is still registered and throws again; its repeated removal of `later`
    // finds nothing to remove.
    event.invoke();
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
}

}  // namespace
}  // namespace velmo

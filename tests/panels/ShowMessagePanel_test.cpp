// The message toast's timings, stepped on a manual clock in frames of a quarter second (exact
// in binary, so "3 seconds later" is an exact frame).
#include "panels/ShowMessagePanel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panels/panel_scene.h"
#include "platform/clock.h"
#include "platform/scene.h"

namespace velmo {
namespace {

constexpr double kFrame = 0.25;

struct Call {
    // Compared with the frame's time by ==, so it must be a multiple of kFrame. A call at 2.1
    // would silently never be made, and a Seen at such a time never checked.
    double at;
    std::string message;
};
struct Seen {
    double at;
    bool shown;
    std::string text;  // checked while shown
};
struct ToastCase {
    const char* name;
    std::vector<Call> calls;
    std::vector<Seen> seen;
};

// Each message shown while the panel is hidden starts a three-second wait; one arriving during a
// wait changes only the text. In the fourth case "b" comes at 2 s, and a wait of its own would end
// at 5 s, where "c" must still be up. "c" started its own at 4 s and goes at 7 s.
const ToastCase kToastCases[] = {
    {"one message shows for three seconds",
     {{0.0, "你好"}},
     {{0.0, true, "你好"}, {2.75, true, "你好"}, {3.0, false, ""}}},
    {"a second message at 2 s replaces the text and ends with the first",
     {{0.0, "first"}, {2.0, "second"}},
     {{1.75, true, "first"}, {2.0, true, "second"}, {2.75, true, "second"}, {3.0, false, ""}, {5.5, false, ""}}},
    {"a message at 4 s, after the hide, shows for a full three seconds",
     {{0.0, "first"}, {4.0, "later"}},
     {{3.0, false, ""}, {4.0, true, "later"}, {6.75, true, "later"}, {7.0, false, ""}}},
    {"the cut-short message's wait is gone: it does not end a later one",
     {{0.0, "a"}, {2.0, "b"}, {4.0, "c"}},
     {{3.0, false, ""}, {5.0, true, "c"}, {6.75, true, "c"}, {7.0, false, ""}}},
    {"an empty message shows an empty panel", {{0.0, ""}}, {{0.0, true, ""}, {2.75, true, ""}, {3.0, false, ""}}},
};

class ToastTimings : public ::testing::TestWithParam<ToastCase> {};

TEST_P(ToastTimings, ShowAndHideAtTheirFrames) {
    const ToastCase& c = GetParam();
    ManualClock clock;
    Scene scene(SceneRole::live, clock);
    SceneObject& loaders = scene.createObject("Loaders");
    const PanelObjects panels = addPanels(scene, loaders, nullptr);
    ASSERT_EQ(ShowMessagePanel::Instance().get(), panels.messagePanel.get());
    ASSERT_TRUE(panels.messagePanel->object().activeSelf()) << "created shown, so that it registers at load";
    // Runs the panel's start, which hides it. It has to come before the first message, or that
    // message would be hidden with it.
    scene.startPending();
    EXPECT_FALSE(panels.messagePanel->object().activeSelf()) << "hidden before its first frame";

    const UiText& text = *panels.messagePanel->textMessage;
    // The loop stops at the last Seen, so each case must list them in order of time. An end of 5.5
    // s means frames 0 to 22.
    const double end = c.seen.back().at;
    for (int frame = 0; frame * kFrame <= end; ++frame) {
        const double now = frame * kFrame;
        // Calls come before the checks, so that a message sent at 2 s is already visible to a
        // check at 2 s.
        for (const Call& call : c.calls) {
            if (call.at == now) panels.messagePanel->showMessage(call.message);
        }
        for (const Seen& seen : c.seen) {
            if (seen.at != now) continue;
            EXPECT_EQ(panels.messagePanel->object().activeInHierarchy(), seen.shown) << "at " << now << " s";
            if (seen.shown) {
                EXPECT_EQ(text.text, seen.text) << "at " << now << " s";
            }
        }
        clock.advanceSeconds(kFrame);
        scene.step(kFrame);
    }
}

// "one message shows" -> "OneMessageShows".
std::string caseName(const ::testing::TestParamInfo<ToastCase>& info) {
    // GoogleTest takes only letters, digits and underscores in a parameter's name, and each name
    // must be unique. Everything else is dropped and the letter after it is raised: "at 2 s
    // replaces" becomes "At2SReplaces".
    std::string name;
    bool upper = true;
    for (const char* p = info.param.name; *p != '\0'; ++p) {
        const bool word = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9');
        if (word) name += upper && *p >= 'a' && *p <= 'z' ? static_cast<char>(*p - 'a' + 'A') : *p;
        upper = !word;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(MessageToast, ToastTimings, ::testing::ValuesIn(kToastCases), caseName);

TEST(MessageToast, AMessageShownUnderAHiddenCanvasIsDroppedNotLeftForGood) {
    ManualClock clock;
    Scene scene(SceneRole::live, clock);
    SceneObject& loaders = scene.createObject("Loaders");
    const PanelObjects panels = addPanels(scene, loaders, nullptr);
    scene.startPending();
    panels.canvas->setActive(false);
    panels.messagePanel->showMessage("unseen");
    // The canvas must be back before the check, since under a hidden canvas the panel would count
    // as inactive whatever its own state.
    panels.canvas->setActive(true);
    EXPECT_FALSE(panels.messagePanel->object().activeInHierarchy());
    // Dropping a message must not block the next one.
    panels.messagePanel->showMessage("seen");
    EXPECT_TRUE(panels.messagePanel->object().activeInHierarchy());
}

}  // namespace
}  // namespace velmo

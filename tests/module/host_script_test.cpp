/*
 * Runs single script lines through parseScriptLine and checks the step or the error that comes
 * back. Good lines are table rows holding the whole expected step, while bad lines must only fail
 * with a message that isn't empty.
 */
#include "module/host_script.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using Kind = ScriptStep::Kind;

struct LineCase {
    const char* line;
    Kind kind;
    const char* object = "";
    const char* method = "";
    // No argument and an empty one differ: "resetView" gives nullopt, but "enableSound " with its
    // trailing space gives "".
    std::optional<std::string> argument = std::nullopt;
    int64_t frames = 0;
    double seconds = 0;
};
void PrintTo(const LineCase& c, std::ostream* out) { *out << '"' << c.line << '"'; }

class ScriptLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ScriptLineTest, ReadsCommandsAndDirectives) {
    const LineCase& c = GetParam();
    Result<ScriptStep> step = parseScriptLine(c.line);
    ASSERT_TRUE(step) << c.line << ": " << step.message();
    EXPECT_EQ(step->kind, c.kind);
    if (c.kind == Kind::command) {
        EXPECT_EQ(step->command.object, c.object);
        EXPECT_EQ(step->command.method, c.method);
        EXPECT_EQ(step->command.argument, c.argument);
    }
    // Compared for every kind, so a row that leaves frames and seconds at 0 also demands that a
    // command or a quit carries neither.
    EXPECT_EQ(step->frames, c.frames);
    EXPECT_DOUBLE_EQ(step->seconds, c.seconds);
}

// One blank or tab ends the method and the rest is the argument untouched, except for a final
// carriage return: "rotate  12 " yields " 12 ". Blanks before the method are skipped, and a name
// without a dot goes to JavaAPI.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptLineTest,
    ::testing::Values(LineCase{"loadAsset /sdcard/Cat.dat", Kind::command, "JavaAPI", "loadAsset", "/sdcard/Cat.dat"},
                      LineCase{"loadAsset /a b/Cat.dat\r", Kind::command, "JavaAPI", "loadAsset", "/a b/Cat.dat"},
                      LineCase{"rotate  12 ", Kind::command, "JavaAPI", "rotate", " 12 "},
                      LineCase{"resetView", Kind::command, "JavaAPI", "resetView"},
                      LineCase{"enableSound ", Kind::command, "JavaAPI", "enableSound", ""},
                      LineCase{"  playVoice", Kind::command, "JavaAPI", "playVoice"},
                      LineCase{"Orbit.doubleTap", Kind::command, "Orbit", "doubleTap"},
                      LineCase{"JavaAPI.loadAR\ta.jpg,b.dat", Kind::command, "JavaAPI", "loadAR", "a.jpg,b.dat"},
                      LineCase{"", Kind::nothing}, LineCase{"   ", Kind::nothing}, LineCase{"# note", Kind::nothing},
                      LineCase{"@frames 10", Kind::frames, "", "", std::nullopt, 10},
                      LineCase{"@frames 0", Kind::frames},
                      LineCase{"@seconds 1.5", Kind::seconds, "", "", std::nullopt, 0, 1.5},
                      LineCase{"@quit", Kind::quit}, LineCase{" @quit \r", Kind::quit}));

class BadScriptLineTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BadScriptLineTest, IsAnErrorThatSaysWhy) {
    Result<ScriptStep> step = parseScriptLine(GetParam());
    ASSERT_FALSE(step) << GetParam();
    EXPECT_FALSE(step.message().empty());
}

// 99999999999 would fit the int64_t of frames and 1e9 is a finite double, so both rows pin an
// upper limit rather than a failed number conversion. The last two rows have an empty object and
// an empty method.
INSTANTIATE_TEST_SUITE_P(Lines, BadScriptLineTest,
                         ::testing::Values("@frames", "@frames -1", "@frames 1x", "@frames 99999999999", "@seconds nan",
                                           "@seconds -2", "@seconds 1e9", "@wait 3", "@quit now", ".loadAsset x",
                                           "JavaAPI. x"));

}  // namespace
}  // namespace velmo

/*
 * Checks a constexpr table that maps names to operations, and the lookup that runs one of them on
 * a target object. The target records what was called on it, so the tests compare recorded calls
 * as well as the returned success flag.
 */
#include "platform/named_calls.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace velmo {
namespace {

struct Target {
    std::vector<std::string> calls;
    void plain() { calls.push_back("plain"); }
    void withText(const std::string& text) { calls.push_back("withText:" + text); }
    bool withResult() {
        calls.push_back("withResult");
        return true;
    }
    // A static operation has no object to record into, so it counts here. The count is shared by
    // the whole process and must be reset before it is checked.
    static inline int staticCalls = 0;
    static void noTarget() { ++staticCalls; }
};

using Calls = NamedCalls<Target>;
// The rows cover a plain member, one taking text, one returning a value, a static function and a
// hand-written lambda.
constexpr std::array kCalls{
    Calls::call<&Target::plain>("plain"),
    Calls::call<&Target::withText>("withText"),
    Calls::call<&Target::withResult>("withResult"),
    Calls::call<&Target::noTarget>("noTarget"),
    Calls::Row{"row", [](Target& t, const std::string& a) { t.withText("row " + a); }},
};
static_assert(namesAreUnique(kCalls));
// Proves that duplicates are detected; a check that accepted everything would pass the line above.
static_assert(!namesAreUnique(std::array{Calls::call<&Target::plain>("a"), Calls::call<&Target::withText>("a")}));

TEST(NamedCalls, EachRowRunsItsOperationWithOrWithoutTheArgument) {
    struct Case {
        std::string method;
        std::optional<std::string> argument;
        std::vector<std::string> expected;
    };
    // An argument is dropped when the operation takes none, and a missing one arrives as empty
    // text: "withText" then records "withText:".
    const Case cases[] = {
        {"plain", std::string("ignored"), {"plain"}},
        {"withText", std::string("x"), {"withText:x"}},
        {"withText", std::nullopt, {"withText:"}},
        {"withResult", std::nullopt, {"withResult"}},
        {"row", std::string("y"), {"withText:row y"}},
    };
    for (const Case& c : cases) {
        Target target;
        EXPECT_TRUE(runNamed(kCalls, target, c.method, c.argument)) << c.method;
        EXPECT_EQ(target.calls, c.expected) << c.method;
    }
    Target target;
    Target::staticCalls = 0;
    EXPECT_TRUE(runNamed(kCalls, target, "noTarget", std::nullopt));
    EXPECT_EQ(Target::staticCalls, 1);
}

TEST(NamedCalls, UnknownAndNearNamesRunNothing) {
    // Names match exactly, so a different case or a trailing space finds nothing.
    for (const char* method : {"", "Plain", "plain ", "withtext", "unknown"}) {
        Target target;
        EXPECT_FALSE(runNamed(kCalls, target, method, std::nullopt)) << method;
        EXPECT_TRUE(target.calls.empty()) << method;
    }
}

}  // namespace
}  // namespace velmo

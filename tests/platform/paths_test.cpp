/*
 * Checks how the default application paths are derived from the environment, and how explicitly
 * set paths are normalized and published. The environment cases change process-wide state, so a
 * scoped guard puts the old values back after each row.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace velmo {
namespace {

// Sets an environment variable for the scope of one case and restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied before the change, because setenv may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv(name)) old_ = old;
        // A null value means unset, which differs from the empty string that one row uses.
        if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Just the pointer is kept, so the name must outlive the guard; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(AppPaths, DesktopDefaultsFollowXdgThenHome) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* base;
    };
    // An empty or relative XDG_DATA_HOME counts as unset and falls back to HOME. A trailing slash
    // must not double the separator.
    const Case cases[] = {
        {"/xdg/data", "/home/u", "/xdg/data/velmo"},
        {"/xdg/data/", "/home/u", "/xdg/data/velmo"},
        {nullptr, "/home/u", "/home/u/.local/share/velmo"},
        {"", "/home/u/", "/home/u/.local/share/velmo"},
        {"relative/ignored", "/home/u", "/home/u/.local/share/velmo"},
    };
    for (const Case& c : cases) {
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        const AppPaths paths = defaultAppPaths();
        const std::string base = c.base;
        EXPECT_EQ(paths.persistentDataPath, base + "/data");
        EXPECT_EQ(paths.streamingAssetsPath, base + "/streaming");
        EXPECT_EQ(paths.dataPath, base + "/app");
    }
}

TEST(AppPaths, SetValueIsSeenWithoutTrailingSlashesAndOldReferencesStayValid) {
    setAppPaths({"/p/", "/s", "/d//"});
    const AppPaths& first = appPaths();
    EXPECT_EQ(first.persistentDataPath, "/p");
    EXPECT_EQ(first.streamingAssetsPath, "/s");
    EXPECT_EQ(first.dataPath, "/d");
    // Trimming stops at the root: "/" stays "/". This second set must not overwrite the object
    // that first refers to.
    setAppPaths({"/q", "/", "/e"});
    EXPECT_EQ(appPaths().persistentDataPath, "/q");
    EXPECT_EQ(appPaths().streamingAssetsPath, "/");
    EXPECT_EQ(first.persistentDataPath, "/p") << "an earlier reference keeps its value";
}

}  // namespace
}  // namespace velmo

/*
 * Keeps every folder set in a growing list and publishes the newest through an atomic pointer, so
 * reads take no lock once a value exists. The first read without a setting builds the defaults
 * from the environment under the mutex; setting new paths appends an entry and moves the pointer.
 */
#include "platform/paths.h"

#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace velmo {
namespace {

// "/data//" becomes "/data"; the size check keeps "/" and leaves an empty path empty.
std::string trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// a + b. (Written with append: GCC 12 raises a false -Wrestrict on operator+ here.)
std::string joined(std::string a, std::string_view b) {
    a.append(b);
    return a;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

struct Registry {
    std::mutex mutex;
    // A deque never moves its elements, so references handed out stay valid.
    std::deque<AppPaths> values;
    std::atomic<const AppPaths*> current{nullptr};
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// The folder the app's own folder goes into.
std::string dataHome() {
    if (std::string xdg = environment("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/') return xdg;
    if (std::string home = environment("HOME"); !home.empty()) return joined(trimmed(std::move(home)), "/.local/share");
    // The error_code overload reports failure without throwing; the last resort is ".", which
    // makes the default folders relative to the working directory.
    std::error_code error;
    std::string temporary = std::filesystem::temp_directory_path(error).string();
    if (error || temporary.empty()) return std::string(1, '.');
    return temporary;
}

}  // namespace

AppPaths defaultAppPaths() {
    std::string base = trimmed(dataHome());
    // With a base of "/", clearing it gives "/velmo" instead of "//velmo".
    if (base == "/") base.clear();
    base.append("/velmo");
    return AppPaths{joined(base, "/data"), joined(base, "/streaming"), joined(base, "/app")};
}

const AppPaths& appPaths() {
    Registry& r = registry();
    // Pairs with the release stores below: a thread that sees the pointer also sees the finished
    // strings behind it.
    if (const AppPaths* current = r.current.load(std::memory_order_acquire)) return *current;
    std::lock_guard lock(r.mutex);
    // Another thread may have published while this one waited for the lock. Without this second
    // look, the defaults could replace paths just given to setAppPaths.
    if (const AppPaths* current = r.current.load(std::memory_order_acquire)) return *current;
    const AppPaths& added = r.values.emplace_back(defaultAppPaths());
    r.current.store(&added, std::memory_order_release);
    return added;
}

void setAppPaths(AppPaths paths) {
    paths.persistentDataPath = trimmed(std::move(paths.persistentDataPath));
    paths.streamingAssetsPath = trimmed(std::move(paths.streamingAssetsPath));
    paths.dataPath = trimmed(std::move(paths.dataPath));
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const AppPaths& added = r.values.emplace_back(std::move(paths));
    r.current.store(&added, std::memory_order_release);
}

}  // namespace velmo

// Opens a preference store on arbitrary file bytes: it must read them as a store (or as an
// empty one, with a log line) and never crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/log.h"
#include "platform/preferences.h"

namespace {

const std::string& storePath() {
    static const std::string path = [] {
        std::error_code error;
        // One folder per fuzzing process, so parallel jobs do not share the file.
        const auto folder =
            std::filesystem::temp_directory_path(error) / ("velmo-fuzz-preferences-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(folder, error);
        return (folder / "prefs.json").string();
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        velmo::setLogSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;

    {
        std::ofstream out(storePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    velmo::PreferenceStore store(storePath());
    // Read back a few keys of each type; a loaded store answers consistently.
    for (const char* key : {"cache_bg_music", "cache_front_music", "", "a"}) {
        if (store.hasKey(key)) {
            (void)store.getInt(key, -1);
            (void)store.getFloat(key, -1.0f);
            (void)store.getString(key, "default");
        } else if (store.getInt(key, 7) != 7 || store.getString(key, "d") != "d") {
            __builtin_trap();
        }
    }
    return 0;
}

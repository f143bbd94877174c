// The AR view's lists (the host's AR list, an AR package's "Config.txt") and the cache names
// made from their entries: splitting loses and adds nothing, and a name taken for the
// target data cache keeps its file inside the package's cache folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "ar/ar_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto entries = velmo::splitEntries(text);
    std::string joined;
    for (size_t i = 0; i < entries.size(); ++i) joined += (i ? "," : "") + entries[i];
    if (joined != text) __builtin_trap();
    const std::string folder = "/data/ARData/P/";
    for (const std::string& entry : entries) {
        const std::string name = velmo::nameFromPath(entry);
        if (name.find('/') != std::string::npos || name.find('.') != std::string::npos) __builtin_trap();
        if (!velmo::safeForCache(entry)) continue;
        const std::filesystem::path file = std::filesystem::path(folder + entry + ".etd").lexically_normal();
        if (file.parent_path().string() + "/" != folder) __builtin_trap();
        if (file.filename().string() != entry + ".etd") __builtin_trap();
    }
    return 0;
}

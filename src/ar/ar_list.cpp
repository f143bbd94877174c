/*
 * Splits comma-separated text, checks names for use in cache paths and takes the bare name out of
 * a path, with no state between calls.
 */
#include "ar/ar_list.h"

namespace velmo {

std::vector<std::string> splitEntries(std::string_view text) {
    std::vector<std::string> pieces;
    size_t begin = 0;
    for (;;) {
        const size_t comma = text.find(',', begin);
        if (comma == std::string_view::npos) {
            pieces.emplace_back(text.substr(begin));
            return pieces;
        }
        pieces.emplace_back(text.substr(begin, comma - begin));
        begin = comma + 1;
    }
}

bool safeForCache(std::string_view name) {
    if (name.find("..") != std::string_view::npos) return false;
    for (const char c : name) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and wrongly count as
        // control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

std::string nameFromPath(std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // "a/cat.v2.png" gives "cat"; without a dot the whole piece stays.
    return std::string(file.substr(0, file.find('.')));
}

}  // namespace velmo

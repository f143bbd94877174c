/*
 * Checks names purely as text, without touching the file system. Both loops walk the pieces from
 * slash to slash.
 */
#include "platform/entry_name.h"

#include <algorithm>
#include <cctype>

namespace velmo {

bool isSafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
    std::string_view rest = name;
    // Drops one slash only: "a/" passes as "a", but "a//" becomes "a/", whose last piece is empty
    // and refused.
    if (rest.back() == '/') rest.remove_suffix(1);
    size_t start = 0;
    // The <= is needed to see an empty piece after a final slash; after the last piece, start is
    // size + 1.
    while (start <= rest.size()) {
        const size_t end = std::min(rest.find('/', start), rest.size());
        const std::string_view piece = rest.substr(start, end - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        start = end + 1;
    }
    return true;
}

size_t longestNamePiece(std::string_view name) {
    size_t longest = 0;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    return longest;
}

std::string lowerExtension(std::string_view name) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    // In "a.b/c" the dot (1) precedes the slash (3), so it belongs to the folder.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string extension(name.substr(dot));
    // std::tolower is undefined for negative values, hence the unsigned cast.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

bool hasExtension(std::string_view name, std::string_view extension) { return lowerExtension(name) == extension; }

}  // namespace velmo

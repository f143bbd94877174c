// Entry names: the one rule for which relative names are safe to join under a folder, and
// the one rule for file extensions. Package entries, velmo-pack (building and extracting)
// and FileUtils (names joined under the app's folders) all use these, so a name refused by
// one is refused by all.
//
// Thread safety: pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmo {

// True for a relative name of "/"-separated pieces with no empty, "." or ".." piece, no
// backslash, no NUL and no drive letter: a name that stays inside any folder it is
// joined to or extracted under. A trailing "/" (a folder entry) is allowed.
bool isSafeEntryName(std::string_view name);

// The longest "/"-separated piece, in bytes (a file system refuses pieces above 255).
size_t longestNamePiece(std::string_view name);
inline constexpr size_t maxNamePiece = 255;

// The extension of the last piece, from its last ".", in lower case (".png"); "" when the
// last piece has none. Extensions are compared without regard to ASCII case everywhere.
std::string lowerExtension(std::string_view name);
// True when the name's extension is `extension` (given in lower case, with its dot).
bool hasExtension(std::string_view name, std::string_view extension);

}  // namespace velmo

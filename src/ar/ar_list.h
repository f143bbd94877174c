// The AR view's text lists and cache names: the host's AR list and an AR package's
// "Config.txt" are entries separated by "," taken exactly as they stand, and a target or
// package name becomes part of a path in the target data cache only when it cannot leave
// it or cut it short.
//
// Thread safety: pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmo {

// Every piece between ","s: "a,,b" has three pieces and "a," two (the last one empty).
std::vector<std::string> splitEntries(std::string_view text);

// False for a name holding "/", "\", "..", NUL or another control character.
bool safeForCache(std::string_view name);

// The part of the last "/"-piece before its first "."; a path ending in "/" gives "".
std::string nameFromPath(std::string_view path);

}  // namespace velmo

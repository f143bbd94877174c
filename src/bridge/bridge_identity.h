// What the world outside knows the bridge by: the module's version and the name of the
// bridge's scene object, to which the host addresses its commands. Constants only, so the
// shared library's entry points, the natives and the script reader need nothing else of
// the bridge.
#pragma once

#include <string_view>

namespace velmo {

// A literal, so its data ends in a NUL and also serves as a C string.
inline constexpr std::string_view kVersion = "3.0.6";

// The name of the bridge's scene object, through which the host sends its commands.
inline constexpr const char* kBridgeObjectName = "JavaAPI";

}  // namespace velmo

// What the world outside knows the bridge by: the module's version and the name of the
// bridge's scene object, to which the host addresses its commands. Constants only, so the
// shared library's entry points, the natives and the script reader need nothing else of
// the bridge.
#pragma once

#include <string_view>

#include "platform/version.h"

namespace velmo {

// The build's version (VELMO_VERSION, set from the project's version in the top
// CMakeLists.txt): "3.0.6". A literal, so its data ends in a NUL and also serves as a C string.
inline constexpr std::string_view kVersion = VELMO_VERSION;

// The name of the bridge's scene object, through which the host sends its commands.
inline constexpr const char* kBridgeObjectName = "JavaAPI";

}  // namespace velmo

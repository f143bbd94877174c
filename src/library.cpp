// The shared library the host loads: the whole of velmo_core, plus a C entry point that
// tells a loader which build it got. The JNI entry points are JNI_OnLoad (platform/host/)
// and the natives of org.velmo.Velmo (scene/velmo_jni.cpp).
#include "bridge/JavaAPI.h"

// kVersion is a literal, so its data ends in a NUL and serves as a C string.
extern "C" __attribute__((visibility("default"))) const char* velmo_library_version() {
    return velmo::JavaAPI::kVersion.data();
}

// The shared library the host loads: the whole of velmo_core, plus a C entry point that
// tells a loader which build it got. The JNI entry points are JNI_OnLoad, which binds the
// natives of org.velmo.Velmo, and JNI_OnUnload (module/velmo_jni.cpp).
#include "bridge/bridge_identity.h"

extern "C" __attribute__((visibility("default"))) const char* velmo_library_version() {
    return velmo::kVersion.data();
}

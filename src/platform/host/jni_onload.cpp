// The library's load and unload hooks: the VM calls JNI_OnLoad when a Java host loads
// libvelmo (System.loadLibrary / System.load) and JNI_OnUnload when its class loader goes.
// Loading only caches the VM and a few system classes; the module starts with Velmo.start.
#include <jni.h>

#include "platform/guard.h"
#include "platform/host/java_vm.h"

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
    velmo::guarded("JNI_OnLoad", [&] { velmo::jni::setJavaVm(vm); });
    return JNI_VERSION_1_6;
}

extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* /*vm*/, void* /*reserved*/) {
    velmo::guarded("JNI_OnUnload", [] { velmo::jni::setJavaVm(nullptr); });
}

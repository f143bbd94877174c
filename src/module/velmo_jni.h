// The native side of the Java facade org.velmo.Velmo:
//
//   public static native void start(String dataDir, int width, int height);
//   public static native void sendMessage(String object, String method, String arg);
//   public static native String getVersion();
//   public static native void stop();
//
// The VM binds them by their exported names when a host loads libvelmo; an embedder that
// creates its own VM can bind the same functions with RegisterNatives (registerVelmoNatives).
//
// Every entry point is guarded: no C++ exception reaches the VM. A call the module cannot
// honour throws a Java exception to its caller (IllegalArgumentException for a bad size,
// IllegalStateException for a start while running); everything else is queued for the
// module's main thread and returns at once.
//
// Thread safety: any Java thread.
#pragma once

#include <jni.h>

extern "C" {
JNIEXPORT void JNICALL Java_org_velmo_Velmo_start(JNIEnv* env, jclass cls, jstring dataDir, jint width, jint height);
JNIEXPORT void JNICALL Java_org_velmo_Velmo_sendMessage(JNIEnv* env, jclass cls, jstring object, jstring method,
                                                        jstring arg);
JNIEXPORT jstring JNICALL Java_org_velmo_Velmo_getVersion(JNIEnv* env, jclass cls);
JNIEXPORT void JNICALL Java_org_velmo_Velmo_stop(JNIEnv* env, jclass cls);
}

namespace velmo {

// Binds the four natives to `cls` (a class declaring them with the signatures above);
// false with the Java exception left pending when the VM refuses.
bool registerVelmoNatives(JNIEnv* env, jclass cls);

}  // namespace velmo

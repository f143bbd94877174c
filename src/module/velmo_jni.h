// The native side of the Java facade org.velmo.Velmo: every native it declares, bound from one
// table (velmo_jni.cpp) when the VM loads libvelmo:
//
//   static native void start(String dataDir, int width, int height);
//   static native void sendMessage(String object, String method, String arg);
//   static native String getVersion();
//   static native void stop();
//   static native void setSurface(Object surface, int width, int height);
//   static native void surfaceChanged(int width, int height);
//   static native void surfaceDestroyed();
//   static native void touch(int id, int phase, float x, float y);
//   static native void pause();
//   static native void resume();
//   static native boolean screenshot(String path);
//   static native boolean pushCameraFrame(byte[] pixels, int width, int height, int format,
//                                         long timestampNanos);
//   static native boolean setAssetManager(Object assetManager);
//
// JNI_OnLoad caches the VM (platform/host/java_vm.h) and registers the table on
// org.velmo.Velmo, found through the loader that loads the library; an embedder that creates
// its own VM binds the same table to a class of its choice with registerVelmoNatives. A
// class that lacks some of the natives gets the others (each missing one is logged as
// "native not declared:" + name).
//
// Every entry point is guarded: no C++ exception reaches the VM. A call the module cannot
// honour throws a Java exception to its caller (IllegalArgumentException for a bad size,
// phase or surface object, IllegalStateException for a start while running); the rest is
// queued for the module's main thread and returns at once, except surfaceDestroyed (it
// returns once the module has let go of the surface) and screenshot (once the next frame
// is written, at most 2 s; false without a surface, on the module's own thread, while
// paused or when the file cannot be written, with a log line "screenshot failed:" + why).
//
// Thread safety: any Java thread.
#pragma once

#include <jni.h>

namespace velmo {

// Binds the natives above to `cls`; false when none could be bound (a pending Java
// exception is taken and logged).
bool registerVelmoNatives(JNIEnv* env, jclass cls);

}  // namespace velmo

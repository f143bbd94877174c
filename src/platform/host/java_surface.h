// The host's drawing surface, from the Java object it hands to Velmo.setSurface, as a
// NativeWindow the module can put an EGL window surface on.
//
//   Android  an android.view.Surface (from SurfaceHolder.getSurface()): its ANativeWindow,
//            through ANativeWindow_fromSurface; the NativeWindow holds that reference.
//   desktop  a java.awt.Component with a native window of its own (a Canvas, shown): its
//            X11 window and display, through JAWT (libjawt of the running VM, found under
//            the VM's java.home and loaded on first use).
//
// Fails, with a text that names the reason, for a null or foreign object, a component that
// is not displayable yet (no native window), or a VM without AWT (headless). Leaves no Java
// exception pending and no local reference behind.
//
// Thread safety: any Java thread (the one calling setSurface); the NativeWindow may then go
// to any thread.
#pragma once

#include <jni.h>

#include "platform/native_window.h"
#include "platform/result.h"

namespace velmo::jni {

Result<NativeWindow> nativeWindowFromJava(JNIEnv* env, jobject surface);

}  // namespace velmo::jni

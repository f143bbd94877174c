// The Android half of java_surface.h: an android.view.Surface's ANativeWindow.
// (The desktop's half is host/jawt_window.cpp.)
#include "platform/host/android/ndk.h"
#include "platform/host/java_surface.h"

namespace velmo::jni {

Result<NativeWindow> nativeWindowFromJava(JNIEnv* env, jobject surface) {
    if (surface == nullptr) return fail("the surface is null");
    // Takes a reference to the window, released with the last copy of `hold`.
    ANativeWindow* native = ANativeWindow_fromSurface(env, surface);
    if (env->ExceptionCheck()) env->ExceptionClear();
    if (native == nullptr) return fail("the object is not a valid android.view.Surface");
    NativeWindow window;
    window.system = NativeWindow::System::android;
    window.handle = reinterpret_cast<uintptr_t>(native);
    window.hold = std::shared_ptr<void>(native, [](void* held) { ANativeWindow_release(static_cast<ANativeWindow*>(held)); });
    return window;
}

}  // namespace velmo::jni

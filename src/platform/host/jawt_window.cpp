// The desktop half of java_surface.h: an AWT component's X11 window through JAWT.
// (Android's half is android/android_window.cpp.)
#if !defined(__ANDROID__)

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "platform/host/java_surface.h"
#include "platform/host/java_vm.h"

// After our own headers: Xlib's macros (Status, Bool, None, ...) must not reach them.
#include <jawt.h>
#include <jawt_md.h>

namespace velmo::jni {
namespace {

using GetAwt = jboolean(JNICALL*)(JNIEnv*, JAWT*);
// The pointer is non-null in each JawtEntry that jawtEntry returns as a success, so callers check
// the Result and not the field.
struct JawtEntry {
    GetAwt getAwt = nullptr;
};

// The VM's java.home: libjawt lives in its lib/ folder.
std::string javaHome(JNIEnv* env) {
    // The class, the key and the value are local references that go with this frame. Only a
    // std::string leaves the function.
    LocalFrame frame(env, 4);
    if (!frame) return {};
    jclass system = env->FindClass("java/lang/System");
    // The pending exception has to be cleared before further JNI calls. The empty text then makes
    // jawtEntry try the bare name "libjawt.so" on the linker's own search path.
    if (system == nullptr) {
        env->ExceptionClear();
        return {};
    }
    jmethodID getProperty = env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    if (getProperty == nullptr) {
        env->ExceptionClear();
        return {};
    }
    jstring key = newString(env, "java.home");
    auto value = static_cast<jstring>(env->CallStaticObjectMethod(system, getProperty, key));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return {};
    }
    return toUtf8(env, value);
}

// JAWT_GetAWT of the running VM's libjawt, looked up once (the library stays loaded).
Result<JawtEntry> jawtEntry(JNIEnv* env) {
    static std::mutex mutex;
    static GetAwt entry = nullptr;
    std::lock_guard lock(mutex);
    // Only a successful lookup is remembered. After a failure entry stays null and the next call
    // tries again, with the mutex keeping two threads from doing so at once.
    if (entry != nullptr) return JawtEntry{entry};
    const std::string home = javaHome(env);
    const std::string path = home.empty() ? std::string("libjawt.so") : home + "/lib/libjawt.so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) {
        // Read once into a variable, because dlerror clears its text when it is called.
        const char* why = dlerror();
        return fail("cannot load JAWT (", path, "): ", why ? why : "unknown reason");
    }
    entry = reinterpret_cast<GetAwt>(dlsym(library, "JAWT_GetAWT"));
    if (entry == nullptr) return fail("JAWT_GetAWT is missing from ", path);
    return JawtEntry{entry};
}

// A VM that cannot find the AWT class answers false as well. IsInstanceOf is true for a null
// object, so the caller rules out null first.
bool isAwtComponent(JNIEnv* env, jobject surface) {
    LocalFrame frame(env, 2);
    if (!frame) return false;
    jclass component = env->FindClass("java/awt/Component");
    if (component == nullptr) {
        env->ExceptionClear();
        return false;
    }
    return env->IsInstanceOf(surface, component) == JNI_TRUE;
}

}  // namespace

// Walks JAWT's fixed order: get the AWT table, get the drawing surface, lock it, read its info.
// What was obtained is given back in reverse order before the result is judged.
Result<NativeWindow> nativeWindowFromJava(JNIEnv* env, jobject surface) {
    if (surface == nullptr) return fail("the surface is null");
    if (!isAwtComponent(env, surface)) return fail("on the desktop the surface must be a java.awt.Component (a Canvas)");
    Result<JawtEntry> jawt = jawtEntry(env);
    if (!jawt) return jawt.error();
    JAWT awt{};
    awt.version = JAWT_VERSION_1_4;
    if (jawt->getAwt(env, &awt) == JNI_FALSE) {
        env->ExceptionClear();
        return fail("JAWT is not available (a headless VM has no AWT windows)");
    }
    JAWT_DrawingSurface* surfaceInfo = awt.GetDrawingSurface(env, surface);
    if (surfaceInfo == nullptr) {
        env->ExceptionClear();
        return fail("the component has no drawing surface");
    }
    NativeWindow window;
    // Failures from here on are noted instead of returned, so that the drawing surface is freed on
    // each path.
    std::string failure;
    const jint locked = surfaceInfo->Lock(surfaceInfo);
    // Lock returns a set of bits, and only the error bit matters here. After a failed lock there
    // is nothing to unlock.
    if ((locked & JAWT_LOCK_ERROR) != 0) {
        failure = "the component's drawing surface cannot be locked (is it displayable?)";
    } else {
        JAWT_DrawingSurfaceInfo* info = surfaceInfo->GetDrawingSurfaceInfo(surfaceInfo);
        if (info == nullptr || info->platformInfo == nullptr) {
            failure = "the component has no native window yet (show it before setSurface)";
        } else {
            const auto* x11 = static_cast<const JAWT_X11DrawingSurfaceInfo*>(info->platformInfo);
            window.system = NativeWindow::System::x11;
            window.handle = static_cast<uintptr_t>(x11->drawable);
            // Takes the display's name (such as ":0") rather than JAWT's own connection pointer.
            if (x11->display != nullptr) window.display = DisplayString(x11->display);
        }
        // The info can exist while its platformInfo is null, so it is freed here for both
        // branches, and before the unlock.
        if (info != nullptr) surfaceInfo->FreeDrawingSurfaceInfo(info);
        surfaceInfo->Unlock(surfaceInfo);
    }
    awt.FreeDrawingSurface(surfaceInfo);
    env->ExceptionClear();
    if (!failure.empty()) return fail(failure);
    if (!window) return fail("the component's native window is 0");
    return window;
}

}  // namespace velmo::jni

#endif  // !__ANDROID__

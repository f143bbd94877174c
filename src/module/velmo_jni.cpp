// Every native of org.velmo.Velmo, and the library's load hooks that bind them.
#include "module/velmo_jni.h"

#include <array>
#include <cmath>
#include <span>
#include <string>

#include "bridge/bridge_identity.h"
#include "module/module_runtime.h"
#include "platform/guard.h"
#include "platform/host/android/android_assets.h"
#include "platform/host/java_surface.h"
#include "platform/host/java_vm.h"
#include "platform/log.h"
#include "platform/tracking/frame_source.h"

namespace velmo {
namespace {

constexpr const char* kIllegalArgument = "java/lang/IllegalArgumentException";
constexpr const char* kIllegalState = "java/lang/IllegalStateException";

// Runs an entry point's body; anything thrown becomes a Java RuntimeException.
template <class Body>
void entryPoint(JNIEnv* env, const char* where, Body&& body) noexcept {
    // The outer guard reports whether the body threw. Raising the Java exception is guarded as
    // well, because this function is noexcept and anything escaping it would end the process. The
    // Java message is only the entry point's name.
    if (!guarded(where, body)) guarded(where, [&] { jni::throwJava(env, "java/lang/RuntimeException", where); });
}

void JNICALL start(JNIEnv* env, jclass cls, jstring dataDir, jint width, jint height) {
    entryPoint(env, "Velmo.start", [&] {
        if (width <= 0 || height <= 0) {
            // A pending Java exception does not interrupt native code, so the return is what keeps
            // a refused call from going on to the runtime. The other argument checks follow the
            // same pattern.
            jni::throwJava(env, kIllegalArgument, "width and height must be positive");
            return;
        }
        if (jni::javaVm() == nullptr) {
            // Bound with RegisterNatives by an embedder that skipped JNI_OnLoad.
            JavaVM* vm = nullptr;
            // If the lookup fails the cache stays empty and the start still goes on.
            if (env->GetJavaVM(&vm) == JNI_OK) jni::setJavaVm(vm);
        }
        // Messages are sent from a native thread: resolve the host's classes through the
        // loader of the application that calls us.
        const Status captured = jni::captureClassLoader(env, cls);
        // Failing to capture the loader is logged but does not stop the start. The capture comes
        // before start() so that the loader is in place by the time the module can send messages.
        if (!captured) logLine("capture class loader error:", captured.message());
        ModuleOptions options;
        options.dataDir = jni::toUtf8(env, dataDir);
        options.width = width;
        options.height = height;
        const Status started = hostRuntime().start(std::move(options));
        if (!started) jni::throwJava(env, kIllegalState, started.message());
    });
}

void JNICALL sendMessage(JNIEnv* env, jclass /*cls*/, jstring object, jstring method, jstring arg) {
    entryPoint(env, "Velmo.sendMessage", [&] {
        HostCommand command;
        command.object = jni::toUtf8(env, object);
        command.method = jni::toUtf8(env, method);
        // A null arg leaves the argument unset, which the receiving side can tell from an empty
        // string.
        if (arg != nullptr) command.argument = jni::toUtf8(env, arg);
        hostRuntime().post(std::move(command));
    });
}

jstring JNICALL getVersion(JNIEnv* env, jclass /*cls*/) {
    // Stays null if the body throws, so Java then sees the RuntimeException rather than a value.
    jstring version = nullptr;
    entryPoint(env, "Velmo.getVersion", [&] { version = jni::newString(env, kVersion); });
    return version;
}

void JNICALL stop(JNIEnv* env, jclass /*cls*/) {
    entryPoint(env, "Velmo.stop", [&] {
        hostRuntime().stop();
        // The class loader is let go only once the runtime reports that it has stopped; while it
        // still runs, its thread may need the loader to find the host's classes.
        if (!hostRuntime().running()) jni::releaseClassLoader();
    });
}

void JNICALL setSurface(JNIEnv* env, jclass /*cls*/, jobject surface, jint width, jint height) {
    entryPoint(env, "Velmo.setSurface", [&] {
        // Tested before the conversion, so a refused size creates no native window. Zero is
        // allowed here, whereas surfaceChanged demands positive sizes.
        if (width < 0 || height < 0) {
            jni::throwJava(env, kIllegalArgument, "width and height must not be negative");
            return;
        }
        Result<NativeWindow> window = jni::nativeWindowFromJava(env, surface);
        if (!window) {
            jni::throwJava(env, kIllegalArgument, window.message());
            return;
        }
        hostRuntime().setSurface(std::move(window).value(), width, height);
    });
}

void JNICALL surfaceChanged(JNIEnv* env, jclass /*cls*/, jint width, jint height) {
    entryPoint(env, "Velmo.surfaceChanged", [&] {
        if (width <= 0 || height <= 0) {
            jni::throwJava(env, kIllegalArgument, "width and height must be positive");
            return;
        }
        hostRuntime().surfaceChanged(width, height);
    });
}

void JNICALL surfaceDestroyed(JNIEnv* env, jclass /*cls*/) {
    entryPoint(env, "Velmo.surfaceDestroyed", [&] { (void)hostRuntime().surfaceDestroyed(); });
}

void JNICALL touch(JNIEnv* env, jclass /*cls*/, jint id, jint phase, jfloat x, jfloat y) {
    entryPoint(env, "Velmo.touch", [&] {
        // The upper bound comes from the last enumerator, so the check must be revisited if a
        // phase is added after canceled. The cast below relies on it.
        if (phase < 0 || phase > static_cast<jint>(TouchPhase::canceled)) {
            jni::throwJava(env, kIllegalArgument, "phase must be one of Velmo.TOUCH_BEGAN .. TOUCH_CANCELED (0 to 4)");
            return;
        }
        if (!std::isfinite(x) || !std::isfinite(y)) {
            jni::throwJava(env, kIllegalArgument, "x and y must be finite");
            return;
        }
        hostRuntime().touch(HostTouch{id, static_cast<TouchPhase>(phase), x, y});
    });
}

void JNICALL pause(JNIEnv* env, jclass /*cls*/) {
    entryPoint(env, "Velmo.pause", [&] { hostRuntime().pause(); });
}

void JNICALL resume(JNIEnv* env, jclass /*cls*/) {
    entryPoint(env, "Velmo.resume", [&] { hostRuntime().resume(); });
}

jboolean JNICALL screenshot(JNIEnv* env, jclass /*cls*/, jstring path) {
    bool written = false;
    entryPoint(env, "Velmo.screenshot", [&] {
        // A missing path is answered with false and a log line, not with an exception, like the
        // other screenshot failures.
        if (path == nullptr) {
            logLine("screenshot failed:", "no path");
            return;
        }
        const Status status = hostRuntime().screenshot(jni::toUtf8(env, path));
        if (!status) logLine("screenshot failed:", status.message());
        written = status.ok();
    });
    return written ? JNI_TRUE : JNI_FALSE;
}

jboolean JNICALL pushCameraFrame(JNIEnv* env, jclass /*cls*/, jbyteArray pixels, jint width, jint height, jint format,
                                 jlong timestampNanos) {
    // No exceptions for a refused frame: they come 30 times a second.
    bool accepted = false;
    // Uses guarded directly instead of entryPoint, so even a thrown C++ exception ends as a plain
    // false.
    guarded("Velmo.pushCameraFrame", [&] {
        // Format 0 is RGBA and 1 is NV21; any other value is refused before the array is pinned.
        // The timestamp is passed on in seconds: 1500000000 ns becomes 1.5.
        if (pixels == nullptr || (format != 0 && format != 1)) return;
        const jsize length = env->GetArrayLength(pixels);
        // The VM may hand out the array's own memory and hold up garbage collection until the
        // release, so the work in between has to stay short.
        void* data = env->GetPrimitiveArrayCritical(pixels, nullptr);
        if (data == nullptr) return;
        // No JNI call may happen while the array is held: push only copies and converts.
        const Status pushed = tracking::pushHostFrame(
            std::span<const uint8_t>(static_cast<const uint8_t*>(data), static_cast<size_t>(length)), width, height,
            format == 0 ? tracking::PixelFormat::rgba : tracking::PixelFormat::nv21,
            static_cast<double>(timestampNanos) * 1e-9);
        // The pixels were only read, so JNI_ABORT frees the buffer without copying anything back
        // into the Java array.
        env->ReleasePrimitiveArrayCritical(pixels, data, JNI_ABORT);
        accepted = pushed.ok();
    });
    return accepted ? JNI_TRUE : JNI_FALSE;
}

jboolean JNICALL setAssetManager(JNIEnv* env, jclass /*cls*/, jobject assetManager) {
    bool used = false;
    entryPoint(env, "Velmo.setAssetManager", [&] {
#if defined(__ANDROID__)
        // Only Android builds read the manager; elsewhere the call returns false without logging.
        const Status read = jni::useAppAssetsForResources(env, assetManager);
        if (!read) logLine("app assets unusable:", read.message());
        used = read.ok();
#else
        (void)assetManager;  // desktop hosts keep the resources file beside the library
#endif
    });
    return used ? JNI_TRUE : JNI_FALSE;
}

#define VELMO_NATIVE(name, signature) \
    JNINativeMethod { const_cast<char*>(#name), const_cast<char*>(signature), reinterpret_cast<void*>(&name) }

// The VM matches name and signature against the Java declaration but can't check the C++
// parameters, so all three must change together. For example, "([BIIIJ)Z" takes a byte[], three
// ints and a long and returns a boolean, which is pushCameraFrame after its env and class
// parameters.
const std::array kNatives{
    VELMO_NATIVE(start, "(Ljava/lang/String;II)V"),
    VELMO_NATIVE(sendMessage, "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
    VELMO_NATIVE(getVersion, "()Ljava/lang/String;"),
    VELMO_NATIVE(stop, "()V"),
    VELMO_NATIVE(setSurface, "(Ljava/lang/Object;II)V"),
    VELMO_NATIVE(surfaceChanged, "(II)V"),
    VELMO_NATIVE(surfaceDestroyed, "()V"),
    VELMO_NATIVE(touch, "(IIFF)V"),
    VELMO_NATIVE(pause, "()V"),
    VELMO_NATIVE(resume, "()V"),
    VELMO_NATIVE(screenshot, "(Ljava/lang/String;)Z"),
    VELMO_NATIVE(pushCameraFrame, "([BIIIJ)Z"),
    VELMO_NATIVE(setAssetManager, "(Ljava/lang/Object;)Z"),
};

#undef VELMO_NATIVE

}  // namespace

// Tries the whole table in one call first and goes entry by entry only when that fails.
bool registerVelmoNatives(JNIEnv* env, jclass cls) {
    if (env->RegisterNatives(cls, kNatives.data(), static_cast<jint>(kNatives.size())) == JNI_OK) return true;
    // One missing declaration fails the whole table: bind what the class does declare.
    env->ExceptionClear();
    // One success is enough for true: a class that declares 12 of the 13 natives gives one log
    // line and true.
    int bound = 0;
    for (const JNINativeMethod& native : kNatives) {
        if (env->RegisterNatives(cls, &native, 1) == JNI_OK) {
            ++bound;
        } else {
            // A failed registration leaves a Java exception pending, and it must be cleared before
            // the next RegisterNatives call.
            env->ExceptionClear();
            logLine("native not declared:", native.name);
        }
    }
    return bound > 0;
}

}  // namespace velmo

// The VM calls these when a Java host loads libvelmo (System.loadLibrary / System.load) and
// when the class loader that loaded it goes. Loading caches the VM and binds the natives; the
// module starts with Velmo.start.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
    velmo::guarded("JNI_OnLoad", [&] {
        // Cached before anything that can fail, so the VM is known even when the class isn't
        // found.
        velmo::jni::setJavaVm(vm);
        JNIEnv* env = nullptr;
        if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return;
        jclass velmoClass = env->FindClass("org/velmo/Velmo");
        if (velmoClass == nullptr) {
            // Without this the pending error from FindClass would surface in the host's load call.
            // Cleared, the library still loads and an embedder can bind the natives later.
            env->ExceptionClear();
            velmo::logLine("native not declared:", "org.velmo.Velmo is not loaded");
            return;
        }
        velmo::registerVelmoNatives(env, velmoClass);
        env->DeleteLocalRef(velmoClass);
    });
    // Returned even when binding failed; the VM would refuse to load the library if given a
    // version it doesn't support.
    return JNI_VERSION_1_6;
}

extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* /*vm*/, void* /*reserved*/) {
    velmo::guarded("JNI_OnUnload", [] { velmo::jni::setJavaVm(nullptr); });
}

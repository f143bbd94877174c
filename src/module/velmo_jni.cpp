#include "module/velmo_jni.h"

#include <array>
#include <optional>
#include <string>

#include "bridge/bridge_identity.h"
#include "platform/guard.h"
#include "platform/host/java_vm.h"
#include "platform/log.h"
#include "module/module_runtime.h"

namespace {

// Runs an entry point's body; anything thrown becomes a Java RuntimeException.
template <class Body>
void entryPoint(JNIEnv* env, const char* where, Body&& body) noexcept {
    if (!velmo::guarded(where, body)) {
        velmo::guarded(where, [&] { velmo::jni::throwJava(env, "java/lang/RuntimeException", where); });
    }
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_org_velmo_Velmo_start(JNIEnv* env, jclass cls, jstring dataDir, jint width, jint height) {
    entryPoint(env, "Velmo.start", [&] {
        if (width <= 0 || height <= 0) {
            velmo::jni::throwJava(env, "java/lang/IllegalArgumentException", "width and height must be positive");
            return;
        }
        if (velmo::jni::javaVm() == nullptr) {
            // Bound with RegisterNatives by an embedder that skipped JNI_OnLoad.
            JavaVM* vm = nullptr;
            if (env->GetJavaVM(&vm) == JNI_OK) velmo::jni::setJavaVm(vm);
        }
        // Messages are sent from a native thread: resolve the host's classes through the
        // loader of the application that calls us.
        const velmo::Status captured = velmo::jni::captureClassLoader(env, cls);
        if (!captured) velmo::logLine("capture class loader error:", captured.message());
        velmo::ModuleOptions options;
        options.dataDir = velmo::jni::toUtf8(env, dataDir);
        options.width = width;
        options.height = height;
        const velmo::Status started = velmo::hostRuntime().start(std::move(options));
        if (!started) velmo::jni::throwJava(env, "java/lang/IllegalStateException", started.message());
    });
}

JNIEXPORT void JNICALL Java_org_velmo_Velmo_sendMessage(JNIEnv* env, jclass /*cls*/, jstring object, jstring method,
                                                        jstring arg) {
    entryPoint(env, "Velmo.sendMessage", [&] {
        velmo::HostCommand command;
        command.object = velmo::jni::toUtf8(env, object);
        command.method = velmo::jni::toUtf8(env, method);
        if (arg != nullptr) command.argument = velmo::jni::toUtf8(env, arg);
        velmo::hostRuntime().post(std::move(command));
    });
}

JNIEXPORT jstring JNICALL Java_org_velmo_Velmo_getVersion(JNIEnv* env, jclass /*cls*/) {
    jstring version = nullptr;
    entryPoint(env, "Velmo.getVersion", [&] { version = velmo::jni::newString(env, velmo::kVersion); });
    return version;
}

JNIEXPORT void JNICALL Java_org_velmo_Velmo_stop(JNIEnv* env, jclass /*cls*/) {
    entryPoint(env, "Velmo.stop", [&] {
        velmo::hostRuntime().stop();
        if (!velmo::hostRuntime().running()) velmo::jni::releaseClassLoader();
    });
}

}  // extern "C"

namespace velmo {

bool registerVelmoNatives(JNIEnv* env, jclass cls) {
    const std::array<JNINativeMethod, 4> methods{{
        {const_cast<char*>("start"), const_cast<char*>("(Ljava/lang/String;II)V"),
         reinterpret_cast<void*>(&Java_org_velmo_Velmo_start)},
        {const_cast<char*>("sendMessage"), const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
         reinterpret_cast<void*>(&Java_org_velmo_Velmo_sendMessage)},
        {const_cast<char*>("getVersion"), const_cast<char*>("()Ljava/lang/String;"),
         reinterpret_cast<void*>(&Java_org_velmo_Velmo_getVersion)},
        {const_cast<char*>("stop"), const_cast<char*>("()V"), reinterpret_cast<void*>(&Java_org_velmo_Velmo_stop)},
    }};
    return env->RegisterNatives(cls, methods.data(), static_cast<jint>(methods.size())) == JNI_OK;
}

}  // namespace velmo

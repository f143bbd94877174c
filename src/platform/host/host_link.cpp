/*
 * Routes an outgoing message either to an installed sink or to a static Java method. The sink is
 * shared between threads under a mutex, which guards only the choice of route and not the
 * delivery. The Java route gets an env for the thread, opens a local frame, finds the class and
 * its method, then calls it, turning a Java exception at any step into the returned error.
 */
#include "platform/host/host_link.h"

#include <mutex>

#include "platform/host/java_vm.h"

namespace velmo {
namespace {

std::mutex g_sinkMutex;
HostMessageSink g_sink;

constexpr const char* kReceiverMethod = "velmoMessageToNative";
constexpr const char* kReceiverSignature = "(Ljava/lang/String;)V";

Status sendThroughJava(std::string_view className, std::string_view message) {
    jni::ThreadEnv scoped("velmo-send");
    if (!scoped) return fail("no Java VM: the module does not run inside a Java host");
    JNIEnv* env = scoped.get();
    if (env->ExceptionCheck()) env->ExceptionClear();  // not ours to keep; never call with one pending
    // Declared after scoped, so it is popped before a thread attached here is detached.
    jni::LocalFrame frame(env, 8);
    if (!frame) return fail("java.lang.OutOfMemoryError: no room for local references");

    Result<jclass> receiver = jni::findClass(env, className);
    if (!receiver) return receiver.error();
    jmethodID method = env->GetStaticMethodID(*receiver, kReceiverMethod, kReceiverSignature);
    // The lookup throws when the method is missing or not static; that exception's text is
    // preferred to the fixed one.
    if (env->ExceptionCheck() || method == nullptr) {
        std::string why = jni::takeException(env);
        if (why.empty()) why = "java.lang.NoSuchMethodError: velmoMessageToNative";
        return fail(why);
    }
    jstring text = jni::newString(env, message);
    if (text == nullptr) return fail("java.lang.OutOfMemoryError: cannot make the message string");
    env->CallStaticVoidMethod(*receiver, method, text);
    if (env->ExceptionCheck()) return fail(jni::takeException(env));
    return {};
}

}  // namespace

Status sendToHost(std::string_view className, std::string_view message) {
    HostMessageSink sink;
    {
        std::lock_guard lock(g_sinkMutex);
        // Copied so the call runs unlocked: a sink may itself call setHostMessageSink without
        // deadlock.
        sink = g_sink;
    }
    if (sink) return sink(className, message);
    return sendThroughJava(className, message);
}

HostMessageSink setHostMessageSink(HostMessageSink sink) {
    std::lock_guard lock(g_sinkMutex);
    HostMessageSink previous = std::move(g_sink);
    g_sink = std::move(sink);
    return previous;
}

}  // namespace velmo

// The module's link to the Java VM that hosts it: the cached JavaVM, environments for the
// calling thread, the application's class loader, and safe conversions of strings and
// exceptions. Everything else that talks JNI goes through here.
//
// Set-up: JNI_OnLoad (or a test that created its own VM) calls setJavaVm(vm) on a thread that
// is attached; that also caches global references to the few system classes used below.
// setJavaVm(nullptr) releases them. Without a VM every call here reports "no Java VM".
//
// The application class loader: a native thread's FindClass sees only the system classes
// on Android, so the loader of the host's own classes is captured when the module starts
// (captureClassLoader, from a Java thread) and classes are resolved through it. Without a
// captured loader, findClass falls back to FindClass with "." turned into "/".
//
// Local references: functions returning a jobject return a local reference the caller owns
// (run them inside a LocalFrame). Failures are values: a pending Java exception is always
// taken (described and cleared) before a function returns a failure.
//
// Thread safety: every function may be called from any thread; JNIEnv pointers belong to
// the thread they were obtained on.
#pragma once

#include <jni.h>

#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmo::jni {

void setJavaVm(JavaVM* vm);
JavaVM* javaVm();

// The calling thread's environment. Attaches the thread (as a daemon, so it never keeps the
// VM alive) when it is not attached yet, and detaches it again on destruction in that case.
class ThreadEnv {
public:
    explicit ThreadEnv(const char* threadName = "velmo");
    ~ThreadEnv();
    ThreadEnv(const ThreadEnv&) = delete;
    ThreadEnv& operator=(const ThreadEnv&) = delete;

    JNIEnv* get() const { return env_; }
    explicit operator bool() const { return env_ != nullptr; }

private:
    JNIEnv* env_ = nullptr;
    bool attachedHere_ = false;
};

// Pushes a local reference frame and pops it (with every local reference made inside) when
// it goes out of scope.
class LocalFrame {
public:
    LocalFrame(JNIEnv* env, jint capacity);
    ~LocalFrame();
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;
    explicit operator bool() const { return pushed_; }

private:
    JNIEnv* env_;
    bool pushed_;
};

// The loader of `anchor` (a class of the host's application), or the system class loader
// when `anchor` is null or was loaded by the boot loader. Replaces an earlier capture.
Status captureClassLoader(JNIEnv* env, jclass anchor);
void releaseClassLoader();

// The class of that dotted name ("com.example.Receiver"), resolved through the captured
// application class loader; a local reference, or the failure's text.
Result<jclass> findClass(JNIEnv* env, std::string_view dottedName);

// Takes the pending exception, if any: clears it and returns its class, message and stack
// trace as printStackTrace would print them. An empty text when nothing was pending.
std::string takeException(JNIEnv* env);

// A Java string from UTF-8 bytes (invalid bytes become U+FFFD); a local reference, or null
// with the failure taken.
jstring newString(JNIEnv* env, std::string_view utf8);
// The string's text as UTF-8; the empty text for null.
std::string toUtf8(JNIEnv* env, jstring text);

// Throws a Java exception of that class (e.g. "java/lang/IllegalStateException") unless one
// is already pending; used by entry points to report a failure to their Java caller.
void throwJava(JNIEnv* env, const char* className, std::string_view message);

}  // namespace velmo::jni

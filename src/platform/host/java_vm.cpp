/*
 * Keeps the process's link to the Java VM and the helpers that native code calls Java through.
 * setJavaVm comes first: it fills a table of global class references and method ids, then
 * publishes the VM pointer that ThreadEnv reads. captureClassLoader stores a loader that findClass
 * prefers over the VM's own lookup. The class table and the loader share one mutex and are copied
 * or re-referenced under it, so Java code runs without the lock. Failures in Java calls pass
 * through takeException, which clears the exception and returns its stack trace as text.
 */
#include "platform/host/java_vm.h"

#include <atomic>
#include <mutex>

#include "platform/host/utf16.h"

namespace velmo::jni {
namespace {

// Global references to system classes and their method ids, valid while the VM is set.
struct SystemClasses {
    jclass classClass = nullptr;
    jmethodID forName = nullptr;           // Class.forName(String, boolean, ClassLoader)
    jmethodID getClassLoader = nullptr;    // Class.getClassLoader()
    jclass classLoaderClass = nullptr;
    jmethodID getSystemClassLoader = nullptr;
    jclass throwableClass = nullptr;
    jmethodID printStackTrace = nullptr;   // Throwable.printStackTrace(PrintWriter)
    jclass objectClass = nullptr;
    jmethodID toString = nullptr;
    jclass stringWriterClass = nullptr;
    jmethodID stringWriterInit = nullptr;
    jclass printWriterClass = nullptr;
    jmethodID printWriterInit = nullptr;   // PrintWriter(Writer)
    jmethodID flush = nullptr;
};

// Null while setJavaVm swaps the class table, so a ThreadEnv made meanwhile finds no VM.
std::atomic<JavaVM*> g_vm{nullptr};
// Guards g_classes and g_classLoader.
std::mutex g_mutex;
SystemClasses g_classes;
jobject g_classLoader = nullptr;

constexpr const char* kNoVm = "no Java VM: the module does not run inside a Java host";

// FindClass gives a local reference, which dies when the native call returns and belongs to one
// thread; the table outlives both, so it needs a global one. A class that is not found gives null
// with the exception cleared.
jclass globalClass(JNIEnv* env, const char* name) {
    jclass local = env->FindClass(name);
    if (local == nullptr) {
        env->ExceptionClear();
        return nullptr;
    }
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

// A null class gives a null id, so one failed class lookup carries through to its methods without
// a JNI call on null.
jmethodID method(JNIEnv* env, jclass cls, const char* name, const char* signature, bool isStatic = false) {
    if (cls == nullptr) return nullptr;
    jmethodID id = isStatic ? env->GetStaticMethodID(cls, name, signature) : env->GetMethodID(cls, name, signature);
    if (id == nullptr) env->ExceptionClear();
    return id;
}

// Method ids are not references and need no release, but they are valid only while their class
// stays loaded, so the reset drops them too. The caller holds g_mutex.
void releaseClasses(JNIEnv* env, SystemClasses& classes) {
    for (jclass cls : {classes.classClass, classes.classLoaderClass, classes.throwableClass, classes.objectClass,
                       classes.stringWriterClass, classes.printWriterClass}) {
        if (cls != nullptr) env->DeleteGlobalRef(cls);
    }
    classes = SystemClasses{};
}

// Returns a copy, so callers can run Java code without holding g_mutex.
SystemClasses classes() {
    std::lock_guard lock(g_mutex);
    return g_classes;
}


// printStackTrace into a StringWriter; the empty text when any step fails (never leaves an
// exception pending).
std::string printStackTrace(JNIEnv* env, const SystemClasses& c, jthrowable thrown) {
    // Reports whether the last call threw and clears it, because the next JNI call must not start
    // with an exception pending.
    auto failed = [env] {
        if (!env->ExceptionCheck()) return false;
        env->ExceptionClear();
        return true;
    };
    jobject writer = env->NewObject(c.stringWriterClass, c.stringWriterInit);
    if (failed() || writer == nullptr) return {};
    jobject printer = env->NewObject(c.printWriterClass, c.printWriterInit, writer);
    if (failed() || printer == nullptr) return {};
    env->CallVoidMethod(thrown, c.printStackTrace, printer);
    if (failed()) return {};
    // Pushes anything the printer still buffers into the writer before its text is taken.
    env->CallVoidMethod(printer, c.flush);
    if (failed()) return {};
    // The id comes from Object, but the call is virtual and runs StringWriter's own toString.
    auto printed = static_cast<jstring>(env->CallObjectMethod(writer, c.toString));
    if (failed()) return {};
    return toUtf8(env, printed);
}

}  // namespace

void setJavaVm(JavaVM* vm) {
    // The pointer goes to null before the old references are deleted, so new ThreadEnvs stop using
    // the old VM first.
    JavaVM* previous = g_vm.exchange(nullptr);
    if (previous != nullptr) {
        JNIEnv* env = nullptr;
        // Global references can be deleted only through an env of their own VM, which GetEnv gives
        // only on an attached thread.
        if (previous->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK) {
            std::lock_guard lock(g_mutex);
            releaseClasses(env, g_classes);
            if (g_classLoader != nullptr) env->DeleteGlobalRef(g_classLoader);
            g_classLoader = nullptr;
        }
    }
    if (vm == nullptr) return;
    JNIEnv* env = nullptr;
    // GetEnv does not attach: the calling thread must already belong to the VM, otherwise no VM is
    // published.
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return;
    SystemClasses c;
    c.classClass = globalClass(env, "java/lang/Class");
    c.forName = method(env, c.classClass, "forName", "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;", true);
    c.getClassLoader = method(env, c.classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
    c.classLoaderClass = globalClass(env, "java/lang/ClassLoader");
    c.getSystemClassLoader = method(env, c.classLoaderClass, "getSystemClassLoader", "()Ljava/lang/ClassLoader;", true);
    c.throwableClass = globalClass(env, "java/lang/Throwable");
    c.printStackTrace = method(env, c.throwableClass, "printStackTrace", "(Ljava/io/PrintWriter;)V");
    c.objectClass = globalClass(env, "java/lang/Object");
    c.toString = method(env, c.objectClass, "toString", "()Ljava/lang/String;");
    c.stringWriterClass = globalClass(env, "java/io/StringWriter");
    c.stringWriterInit = method(env, c.stringWriterClass, "<init>", "()V");
    c.printWriterClass = globalClass(env, "java/io/PrintWriter");
    c.printWriterInit = method(env, c.printWriterClass, "<init>", "(Ljava/io/Writer;)V");
    c.flush = method(env, c.printWriterClass, "flush", "()V");
    {
        std::lock_guard lock(g_mutex);
        g_classes = c;
    }
    // Stored last, so a thread that sees the VM also finds the class table filled.
    g_vm.store(vm);
}

JavaVM* javaVm() { return g_vm.load(); }

ThreadEnv::ThreadEnv(const char* threadName) {
    JavaVM* vm = javaVm();
    if (vm == nullptr) return;
    // An attached thread gets its existing env and attachedHere_ stays false. Nested ThreadEnvs
    // therefore leave the detaching to the outermost one that attached.
    const jint state = vm->GetEnv(reinterpret_cast<void**>(&env_), JNI_VERSION_1_6);
    if (state == JNI_OK) return;
    env_ = nullptr;
    if (state != JNI_EDETACHED) return;
    JavaVMAttachArgs args{JNI_VERSION_1_6, const_cast<char*>(threadName), nullptr};
    void* attached = nullptr;
    // A daemon thread does not hold up the VM's shutdown.
    if (vm->AttachCurrentThreadAsDaemon(&attached, &args) == JNI_OK) {
        env_ = static_cast<JNIEnv*>(attached);
        attachedHere_ = true;
    }
}

ThreadEnv::~ThreadEnv() {
    if (!attachedHere_) return;
    if (JavaVM* vm = javaVm()) vm->DetachCurrentThread();
}

// A failed push leaves an OutOfMemoryError pending. It is cleared here, and callers must test the
// frame before relying on it.
LocalFrame::LocalFrame(JNIEnv* env, jint capacity) : env_(env), pushed_(env->PushLocalFrame(capacity) == 0) {
    if (!pushed_) env_->ExceptionClear();
}

LocalFrame::~LocalFrame() {
    // Frees every local reference made since the push; null means that none is carried out to the
    // outer frame.
    if (pushed_) env_->PopLocalFrame(nullptr);
}

Status captureClassLoader(JNIEnv* env, jclass anchor) {
    const SystemClasses c = classes();
    if (c.getClassLoader == nullptr || c.getSystemClassLoader == nullptr) return fail(kNoVm);
    LocalFrame frame(env, 4);
    if (!frame) return fail("cannot capture the class loader: out of local references");
    jobject loader = nullptr;
    if (anchor != nullptr) {
        loader = env->CallObjectMethod(anchor, c.getClassLoader);
        if (env->ExceptionCheck()) return fail(takeException(env));
    }
    // getClassLoader returns null for classes of the bootstrap loader, so those, like a null
    // anchor, fall back to the system loader.
    if (loader == nullptr) {
        loader = env->CallStaticObjectMethod(c.classLoaderClass, c.getSystemClassLoader);
        if (env->ExceptionCheck()) return fail(takeException(env));
    }
    // The frame frees the local reference on return; the global one keeps the loader usable from
    // other calls and threads.
    jobject global = loader != nullptr ? env->NewGlobalRef(loader) : nullptr;
    std::lock_guard lock(g_mutex);
    if (g_classLoader != nullptr) env->DeleteGlobalRef(g_classLoader);
    g_classLoader = global;
    return {};
}

void releaseClassLoader() {
    // Constructed before the lock, so it is destroyed after it: a thread attached here detaches
    // with g_mutex already released.
    ThreadEnv env;
    std::lock_guard lock(g_mutex);
    if (g_classLoader != nullptr && env) env.get()->DeleteGlobalRef(g_classLoader);
    g_classLoader = nullptr;
}

Result<jclass> findClass(JNIEnv* env, std::string_view dottedName) {
    const SystemClasses c = classes();
    jobject loader = nullptr;
    {
        std::lock_guard lock(g_mutex);
        // The local reference keeps the loader alive for this call even if another thread replaces
        // or releases the global one once the lock is dropped.
        if (g_classLoader != nullptr) loader = env->NewLocalRef(g_classLoader);
    }
    if (loader != nullptr && c.forName != nullptr) {
        jstring name = newString(env, dottedName);
        if (name == nullptr) {
            env->DeleteLocalRef(loader);
            return fail("cannot make a Java string of the class name");
        }
        // JNI_TRUE also runs the class's static initialisers, so an exception thrown by one of
        // them comes back as this lookup's error.
        jobject found = env->CallStaticObjectMethod(c.classClass, c.forName, name, JNI_TRUE, loader);
        if (env->ExceptionCheck()) {
            std::string why = takeException(env);
            env->DeleteLocalRef(name);
            env->DeleteLocalRef(loader);
            return fail(why);
        }
        env->DeleteLocalRef(name);
        env->DeleteLocalRef(loader);
        if (found == nullptr) return fail("java.lang.ClassNotFoundException: ", dottedName);
        return static_cast<jclass>(found);
    }
    // FindClass wants the binary name with "/" and modified UTF-8; a name that is not plain
    // ASCII cannot be passed safely, so it is refused here rather than handed to the VM.
    std::string slashed(dottedName);
    // For example, "a.b.C" becomes "a/b/C". A zero byte would end the C string early and look up a
    // different, shorter name.
    for (char& ch : slashed) {
        if (static_cast<unsigned char>(ch) >= 0x80 || ch == '\0') {
            return fail("java.lang.ClassNotFoundException: ", dottedName);
        }
        if (ch == '.') ch = '/';
    }
    jclass found = env->FindClass(slashed.c_str());
    if (env->ExceptionCheck()) return fail(takeException(env));
    if (found == nullptr) return fail("java.lang.NoClassDefFoundError: ", slashed);
    return found;
}

std::string takeException(JNIEnv* env) {
    if (!env->ExceptionCheck()) return {};
    jthrowable thrown = env->ExceptionOccurred();
    // Cleared before the description is made, since that calls Java methods, which is not allowed
    // with an exception pending. The local reference keeps the throwable reachable.
    env->ExceptionClear();
    const SystemClasses c = classes();
    std::string text;
    {
        // The inner scope pops the frame with the writers and strings in it; thrown was made
        // outside it and is deleted separately below.
        LocalFrame frame(env, 8);
        if (frame && c.stringWriterInit != nullptr && c.printWriterInit != nullptr && c.printStackTrace != nullptr) {
            text = printStackTrace(env, c, thrown);
        }
    }
    if (text.empty()) text = "java.lang.Throwable (its description failed)";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    env->DeleteLocalRef(thrown);
    return text;
}

jstring newString(JNIEnv* env, std::string_view utf8) {
    const std::u16string units = utf16FromUtf8(utf8);
    static_assert(sizeof(jchar) == sizeof(char16_t));
    // The length is passed explicitly, so a zero unit inside the text does not cut it short.
    jstring made = env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return nullptr;
    }
    return made;
}

std::string toUtf8(JNIEnv* env, jstring text) {
    if (text == nullptr) return {};
    const jsize length = env->GetStringLength(text);
    // Sized in UTF-16 units, as GetStringLength counts them: a character outside the basic plane
    // takes two.
    std::u16string units(static_cast<size_t>(length), u'\0');
    env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(units.data()));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return {};
    }
    return utf8FromUtf16(units);
}

void throwJava(JNIEnv* env, const char* className, std::string_view message) {
    // An exception already pending is kept and the new one dropped.
    if (env->ExceptionCheck()) return;
    jclass cls = env->FindClass(className);
    if (cls == nullptr) return;  // FindClass left its own exception pending
    const std::string text(message);
    // ThrowNew takes modified UTF-8: keep only ASCII so the message is always valid.
    std::string ascii;
    for (char ch : text) ascii.push_back(static_cast<unsigned char>(ch) < 0x80 && ch != '\0' ? ch : '?');
    env->ThrowNew(cls, ascii.c_str());
    env->DeleteLocalRef(cls);
}

}  // namespace velmo::jni

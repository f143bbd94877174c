// The message channel and the Java entry points against a real JVM, created here with
// -Xcheck:jni. Everything the VM prints goes through a vfprintf hook into one buffer; every
// test fails on any JNI warning in it.
#include <jni.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bridge/JavaAPI.h"
#include "audio/SoundPlayer.h"
#include "bridge/bridge_test_support.h"
#include "platform/audio/audio_backend.h"
#include "platform/audio/recording_backend.h"
#include "platform/host/java_vm.h"
#include "module/module.h"
#include "module/module_runtime.h"
#include "module/velmo_jni.h"
#include "support/test_support.h"

namespace velmo {
namespace {

// Guards the buffer because the VM may print from threads of its own.
std::mutex g_vmOutputMutex;
std::string g_vmOutput;

// vsnprintf returns the length the text needed, which can be more than it wrote. A line of 5000
// characters is therefore appended as the 4095 that fit, and a negative result, a formatting
// error, adds nothing. The value is returned as vfprintf would return it.
jint JNICALL captureVmOutput(FILE* /*stream*/, const char* format, va_list args) {
    char buffer[4096];
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    std::lock_guard lock(g_vmOutputMutex);
    if (n > 0) g_vmOutput.append(buffer, static_cast<size_t>(std::min<int>(n, sizeof buffer - 1)));
    return n;
}

std::string vmOutput() {
    std::lock_guard lock(g_vmOutputMutex);
    return g_vmOutput;
}

void clearVmOutput() {
    std::lock_guard lock(g_vmOutputMutex);
    g_vmOutput.clear();
}

// The process's one VM, created on first use by the thread that runs the tests.
JavaVM* vm() {
    // The static initialiser runs once, and its result is kept even when it is null, so a failed
    // creation is not tried again. JNI supports one VM per process, which is why the tests share
    // it and nothing here destroys it.
    static JavaVM* created = [] {
        // The option points into this string, so it must live until the VM has been created.
        std::string classPath = std::string("-Djava.class.path=") + VELMO_JVM_CLASS_PATH;
        std::vector<JavaVMOption> options(3);
        options[0].optionString = classPath.data();
        options[1].optionString = const_cast<char*>("-Xcheck:jni");
        options[2].optionString = const_cast<char*>("vfprintf");
        // For the vfprintf option the function pointer travels in extraInfo and not in the option
        // text.
        options[2].extraInfo = reinterpret_cast<void*>(&captureVmOutput);
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_8;
        args.nOptions = static_cast<jint>(options.size());
        args.options = options.data();
        // An option the VM does not know makes creation fail. Were it ignored, the tests could run
        // without the JNI checks they rely on.
        args.ignoreUnrecognized = JNI_FALSE;
        JavaVM* made = nullptr;
        void* env = nullptr;
        // Creation also attaches the calling thread, so that thread can get its environment from
        // testEnv() later.
        if (JNI_CreateJavaVM(&made, &env, &args) != JNI_OK) return static_cast<JavaVM*>(nullptr);
        // The message channel finds the VM through this registration; without it every send would
        // end in the error for no Java VM.
        jni::setJavaVm(made);
        return made;
    }();
    return created;
}

// GetEnv does not attach anything: it works on the thread that made the VM and on threads attached
// elsewhere, and leaves the pointer null on others.
JNIEnv* testEnv() {
    JNIEnv* env = nullptr;
    vm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
    return env;
}

// The messages a Java class collected (its static takeAll()), through that class.
std::vector<std::string> takeAll(JNIEnv* env, jclass receiver) {
    // On a failure the result is empty or short and the Java exception stays pending, where the
    // check in TearDown reports it.
    std::vector<std::string> taken;
    jmethodID take = env->GetStaticMethodID(receiver, "takeAll", "()[Ljava/lang/String;");
    if (take == nullptr) return taken;
    auto array = static_cast<jobjectArray>(env->CallStaticObjectMethod(receiver, take));
    if (env->ExceptionCheck() || array == nullptr) return taken;
    const jsize n = env->GetArrayLength(array);
    for (jsize i = 0; i < n; ++i) {
        auto item = static_cast<jstring>(env->GetObjectArrayElement(array, i));
        taken.push_back(jni::toUtf8(env, item));
        // Released one by one because on an attached native thread local references last until it
        // detaches. Up to a thousand strings per call would otherwise stay alive and distort the
        // heap measurement.
        env->DeleteLocalRef(item);
    }
    env->DeleteLocalRef(array);
    return taken;
}

// Taking also empties the receiver, so each call returns what arrived since the one before.
std::vector<std::string> receiverMessages() {
    JNIEnv* env = testEnv();
    jclass receiver = env->FindClass("velmo/test/Receiver");
    std::vector<std::string> taken = takeAll(env, receiver);
    env->DeleteLocalRef(receiver);
    return taken;
}

class JavaHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(vm(), nullptr) << "JNI_CreateJavaVM failed";
        env = testEnv();
        // Captured anew for every test, because one of them releases the loader and installs
        // another.
        ASSERT_TRUE(jni::captureClassLoader(env, nullptr));
        receiverMessages();  // start from an empty receiver
        // Drops what earlier tests or the VM's own start printed, so a warning found in TearDown
        // belongs to this test.
        clearVmOutput();
        module = std::make_unique<Module>(ModuleOptions{temp.path().string(), 640, 480}, clock);
    }
    void TearDown() override {
        // The module goes first, so any JNI work in its destruction falls under the two checks
        // that follow.
        module.reset();
        EXPECT_FALSE(env->ExceptionCheck());
        EXPECT_EQ(vmOutput().find("WARNING"), std::string::npos) << vmOutput();
    }
    JavaAPI& bridge() { return *module->objects().javaApi; }

    JNIEnv* env = nullptr;
    test::TempDir temp;
    ManualClock clock;
    std::unique_ptr<Module> module;
};

struct FailureCase {
    const char* receiver;
    std::vector<std::string> fragments;  // each must be in the error line
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.receiver; }

class SendFailureTest : public JavaHostTest, public ::testing::WithParamInterface<FailureCase> {};

// Every kind of failure must look the same from outside: a send line, one error line, no pending
// exception, and a channel that works for the next message.
TEST_P(SendFailureTest, LogsSendAndErrorLinesAndTheNextMessageStillGoesOut) {
    const FailureCase& c = GetParam();
    bridge().setMessageActivity(c.receiver);
    // Begins after the class is named, so that command's own log line is left out and exactly two
    // lines remain.
    LogCapture log;
    bridge().velmoMessageToNative("MSG_AR_Lost");
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "send native message: MSG_AR_Lost");
    const std::string prefix = "android send message to native error:";
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    ASSERT_EQ(lines[1].rfind(prefix, 0), 0u) << lines[1];
    for (const std::string& fragment : c.fragments) EXPECT_NE(lines[1].find(fragment), std::string::npos) << lines[1];
    // A pending exception would make most further JNI calls on this thread illegal, so the channel
    // has to clear it itself.
    EXPECT_FALSE(env->ExceptionCheck());

    module->frame(0.016);  // the module goes on
    // Same module, new class: the earlier failure must not have left a state that blocks sending.
    bridge().setMessageActivity("velmo.test.Receiver");
    bridge().velmoMessageToNative("MSG_AR_Reg_cat_1");
    EXPECT_EQ(receiverMessages(), (std::vector<std::string>{"MSG_AR_Reg_cat_1"}));
}

// Names use dots, so the form with slashes counts as a missing class even though
// velmo.test.Receiver exists. The method is looked up as a static one by name and signature
// together, so an absent method, a wrong signature and an instance method give the same error. An
// exception from the receiver brings its message and stack frame into the line, and a failed class
// initialiser brings its cause. Test names are built from the index because dots and slashes are
// not allowed in them.
INSTANTIATE_TEST_SUITE_P(
    Receivers, SendFailureTest,
    ::testing::Values(
        FailureCase{"velmo.test.Missing", {"java.lang.ClassNotFoundException: velmo.test.Missing"}},
        FailureCase{"velmo/test/Receiver", {"java.lang.ClassNotFoundException"}},
        FailureCase{"velmo.test.NoMethod", {"java.lang.NoSuchMethodError", "velmoMessageToNative"}},
        FailureCase{"velmo.test.WrongSignature", {"java.lang.NoSuchMethodError", "velmoMessageToNative"}},
        FailureCase{"velmo.test.InstanceMethod", {"java.lang.NoSuchMethodError", "velmoMessageToNative"}},
        FailureCase{"velmo.test.Throws",
                    {"java.lang.IllegalStateException: receiver broke on MSG_AR_Lost",
                     "at velmo.test.Throws.velmoMessageToNative"}},
        FailureCase{"velmo.test.FailsToInit", {"java.lang.ExceptionInInitializerError", "NumberFormatException"}}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return "Case" + std::to_string(param.index); });

// An empty name is a valid state and not a failure, so there is no error line.
TEST_F(JavaHostTest, EmptyMessageActivityLogsTheSendLineAndCallsNothing) {
    bridge().setMessageActivity("");
    LogCapture log;
    bridge().velmoMessageToNative("MSG_AR_Lost");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"send native message: MSG_AR_Lost"}));
    EXPECT_TRUE(receiverMessages().empty());
}

TEST_F(JavaHostTest, OutsideTextReachesJavaAsUtf16WithInvalidBytesReplaced) {
    bridge().setMessageActivity("velmo.test.Receiver");
    // The four bytes from F0 are one character beyond 16 bits, which Java holds as a surrogate
    // pair. FF cannot occur in UTF-8 and becomes the replacement character, bytes EF BF BD, while
    // the x behind it survives.
    bridge().velmoMessageToNative("MSG_AR_Reg_猫\xF0\x9F\x98\x80\xFF" "x");
    EXPECT_EQ(receiverMessages(), (std::vector<std::string>{"MSG_AR_Reg_猫\xF0\x9F\x98\x80\xEF\xBF\xBDx"}));
}

// The second number in statm is the resident page count. With 4096-byte pages each counts 4 KiB,
// so 2000 pages give 8000. On other systems the result is a constant 0, so growth is 0 and the
// limits hold trivially.
long residentKilobytes() {
#if defined(__linux__)
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
#else
    return 0;
#endif
}

// Bytes of Java heap still in use after full collections.
long liveHeapBytes(JNIEnv* env) {
    // Used heap is total minus free, read after three collections so that mostly reachable objects
    // are left. If a Java call throws, the result is -1 and the exception stays pending.
    jclass system = env->FindClass("java/lang/System");
    jmethodID gc = env->GetStaticMethodID(system, "gc", "()V");
    jclass runtimeClass = env->FindClass("java/lang/Runtime");
    jmethodID getRuntime = env->GetStaticMethodID(runtimeClass, "getRuntime", "()Ljava/lang/Runtime;");
    jmethodID total = env->GetMethodID(runtimeClass, "totalMemory", "()J");
    jmethodID free = env->GetMethodID(runtimeClass, "freeMemory", "()J");
    for (int i = 0; i < 3; ++i) {
        env->CallStaticVoidMethod(system, gc);
        if (env->ExceptionCheck()) return -1;
    }
    jobject runtime = env->CallStaticObjectMethod(runtimeClass, getRuntime);
    if (env->ExceptionCheck()) return -1;
    const jlong used = env->CallLongMethod(runtime, total);
    if (env->ExceptionCheck()) return -1;
    const jlong unused = env->CallLongMethod(runtime, free);
    if (env->ExceptionCheck()) return -1;
    // The probe frees its own references, or repeated measuring would add to what it measures.
    env->DeleteLocalRef(runtime);
    env->DeleteLocalRef(runtimeClass);
    env->DeleteLocalRef(system);
    return static_cast<long>(used - unused);
}

// 10 000 leaked references to short strings keep well over this alive.
constexpr long kLeakThresholdBytes = 200 * 1024;

TEST_F(JavaHostTest, TenThousandMessagesLeaveNoLocalReferencesAndNoMemoryBehind) {
    bridge().setMessageActivity("velmo.test.Receiver");
    // Sent from an attached native thread, as the module's main thread sends: local
    // references made there live until the thread detaches unless each send frees them.
    long heapGrown = 0, residentGrown = 0;
    size_t received = 0;
    // The results are written through references, and join() ends the thread before they are read,
    // so they need no lock.
    std::thread([&] {
        jni::ThreadEnv attached("sender");
        // The receiver keeps what it gets: empty it after every thousand.
        auto sendBatch = [&](int count) {
            for (int i = 0; i < count; ++i) {
                bridge().velmoMessageToNative("MSG_AR_Reg_target_" + std::to_string(i));
                // Runs after messages 999, 1999 and so on. Batch sizes must be multiples of 1000,
                // or the remainder would stay in the receiver and count as heap growth.
                if (i % 1000 == 999) received += receiverMessages().size();
            }
        };
        sendBatch(1000);  // warm up the VM's compilers and caches
        const long heapBefore = liveHeapBytes(attached.get());
        const long residentBefore = residentKilobytes();
        sendBatch(10000);
        // Resident memory is read ahead of the closing collections, so the figure covers the batch
        // and not the probe's own work.
        residentGrown = residentKilobytes() - residentBefore;
        heapGrown = liveHeapBytes(attached.get()) - heapBefore;
    }).join();
    // The 1000 warm-up messages plus the 10 000 measured ones; a lost message would make the
    // memory figures meaningless.
    EXPECT_EQ(received, 11000u);
    EXPECT_LT(heapGrown, kLeakThresholdBytes) << "live Java heap grew by " << heapGrown << " bytes";
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(residentGrown, 8 * 1024) << "resident memory grew by " << residentGrown << " KiB";
#endif
    std::printf("10000 messages: live Java heap %+ld bytes, resident memory %+ld KiB\n", heapGrown, residentGrown);
}

// The probe for leaked local references: every leaked reference keeps its Java object
// alive, so the heap that survives a full collection grows with them.
TEST_F(JavaHostTest, LiveHeapProbeSeesLeakedLocalReferences) {
    // A separate attached thread has no Java caller to return to, so its references stay until
    // they are deleted or the thread detaches, as on the sending thread above.
    std::thread([] {
        jni::ThreadEnv attached("leaker");
        JNIEnv* threadEnv = attached.get();
        const long before = liveHeapBytes(threadEnv);
        std::vector<jstring> leaked;
        for (int i = 0; i < 10000; ++i) leaked.push_back(jni::newString(threadEnv, "MSG_AR_Reg_target_" + std::to_string(i)));
        const long grown = liveHeapBytes(threadEnv) - before;
        // Shows that the limit can catch a leak: 204 800 bytes over 10 000 references is about 20
        // bytes each, less than a string object and its characters take. If this fails, a pass of
        // the message test proves nothing.
        EXPECT_GT(grown, kLeakThresholdBytes);
        for (jstring s : leaked) threadEnv->DeleteLocalRef(s);
    }).join();
}

// An application class loader's classes are found through the captured loader, and only
// through it.
TEST_F(JavaHostTest, ReceiverIsResolvedThroughTheCapturedApplicationClassLoader) {
    // Builds in JNI what Java would write as a URLClassLoader over the URL of one jar. The class
    // in that jar is not on the VM's class path, so FindClass from this thread cannot reach it.
    jclass fileClass = env->FindClass("java/io/File");
    jmethodID fileInit = env->GetMethodID(fileClass, "<init>", "(Ljava/lang/String;)V");
    jmethodID toUri = env->GetMethodID(fileClass, "toURI", "()Ljava/net/URI;");
    jclass uriClass = env->FindClass("java/net/URI");
    jmethodID toUrl = env->GetMethodID(uriClass, "toURL", "()Ljava/net/URL;");
    jclass urlClass = env->FindClass("java/net/URL");
    jclass loaderClass = env->FindClass("java/net/URLClassLoader");
    jmethodID loaderInit = env->GetMethodID(loaderClass, "<init>", "([Ljava/net/URL;)V");
    jmethodID loadClass = env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    // The IDs are checked together before any is used, because calling through a null method ID is
    // undefined.
    ASSERT_TRUE(fileInit && toUri && toUrl && loaderInit && loadClass);

    jstring jarPath = jni::newString(env, VELMO_ISOLATED_JAR);
    jobject file = env->NewObject(fileClass, fileInit, jarPath);
    ASSERT_FALSE(env->ExceptionCheck());
    jobject uri = env->CallObjectMethod(file, toUri);
    ASSERT_FALSE(env->ExceptionCheck());
    jobject url = env->CallObjectMethod(uri, toUrl);
    ASSERT_FALSE(env->ExceptionCheck());
    // The array has one slot, and the URL given as the initial element fills it.
    jobjectArray urls = env->NewObjectArray(1, urlClass, url);
    ASSERT_FALSE(env->ExceptionCheck());
    jobject loader = env->NewObject(loaderClass, loaderInit, urls);
    ASSERT_FALSE(env->ExceptionCheck());
    jstring hiddenName = jni::newString(env, "velmo.test.isolated.Hidden");
    // Loaded through the new loader, so the class leads back to that loader when it is captured
    // below.
    auto hidden = static_cast<jclass>(env->CallObjectMethod(loader, loadClass, hiddenName));
    ASSERT_FALSE(env->ExceptionCheck());
    ASSERT_NE(hidden, nullptr);

    // Named once for both sends, which shows that the failed lookup of the first is not remembered
    // for the second.
    bridge().setMessageActivity("velmo.test.isolated.Hidden");
    {
        LogCapture log;
        jni::releaseClassLoader();  // FindClass alone cannot see it
        bridge().velmoMessageToNative("MSG_AR_Lost");
        // Without a loader the lookup falls back to FindClass, which reports a missing class as
        // NoClassDefFoundError, where the captured loader gives ClassNotFoundException.
        EXPECT_EQ(log.count("android send message to native error:java.lang.NoClassDefFoundError"), 1u);
    }
    // Takes the loader from a class of the application, here the only one that can see the
    // receiver.
    ASSERT_TRUE(jni::captureClassLoader(env, hidden));
    bridge().velmoMessageToNative("MSG_Load_AR_Complete");
    // Only the second message is there; the failed one is not sent again.
    EXPECT_EQ(takeAll(env, hidden), (std::vector<std::string>{"MSG_Load_AR_Complete"}));
    for (jobject local : {static_cast<jobject>(fileClass), static_cast<jobject>(uriClass), static_cast<jobject>(urlClass),
                          static_cast<jobject>(loaderClass), static_cast<jobject>(jarPath), file, uri, url,
                          static_cast<jobject>(urls), loader, static_cast<jobject>(hiddenName),
                          static_cast<jobject>(hidden)}) {
        // The test thread stays attached for the life of the process, so nothing else would free
        // these references.
        env->DeleteLocalRef(local);
    }
}

// The entry points of org.velmo.Velmo, bound to velmo.test.Flood, driven by Java threads.
class JavaEntryPointTest : public ::testing::Test {
protected:
    // No Module is built here: start() makes the runtime create one on its own thread, and tests
    // follow it through the log. The recorder is a member and so is listening before the first
    // start.
    void SetUp() override {
        ASSERT_NE(vm(), nullptr);
        env = testEnv();
        flood = env->FindClass("velmo/test/Flood");
        ASSERT_NE(flood, nullptr);
        ASSERT_TRUE(registerVelmoNatives(env, flood));
        receiverMessages();
        clearVmOutput();
    }
    void TearDown() override {
        // Runs even when the test has already stopped the module, so a second stop has to be
        // harmless. It comes first so that the module's thread has ended before the log recorder
        // is destroyed.
        call("stop", "()V");
        env->DeleteLocalRef(flood);
        EXPECT_FALSE(env->ExceptionCheck());
        EXPECT_EQ(vmOutput().find("WARNING"), std::string::npos) << vmOutput();
    }
    // Arguments go through C varargs without conversion, so they must already have the JNI type of
    // the signature, such as jint{640}. A failed assertion leaves only this helper, not the test
    // that called it.
    template <class... Args>
    void call(const char* name, const char* signature, Args... args) {
        jmethodID method = env->GetStaticMethodID(flood, name, signature);
        ASSERT_NE(method, nullptr) << name;
        env->CallStaticVoidMethod(flood, method, args...);
        ASSERT_FALSE(env->ExceptionCheck()) << jni::takeException(env);
    }
    void send(const char* object, const char* method, const char* arg) {
        jstring o = jni::newString(env, object), m = jni::newString(env, method), a = jni::newString(env, arg);
        call("sendMessage", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V", o, m, a);
        // Many sends can happen in one test on a thread that never returns to Java, so each frees
        // its three strings.
        env->DeleteLocalRef(o);
        env->DeleteLocalRef(m);
        env->DeleteLocalRef(a);
    }
    // Returns while the module goes on by itself, so a test waits for a log line before it relies
    // on anything having happened.
    void start() {
        jstring dir = jni::newString(env, temp.path().string());
        call("start", "(Ljava/lang/String;II)V", dir, jint{640}, jint{480});
        env->DeleteLocalRef(dir);
    }

    JNIEnv* env = nullptr;
    jclass flood = nullptr;
    test::TempDir temp;
    test::LogRecorder log;
};

TEST_F(JavaEntryPointTest, StartUpMessagesReachTheReceiverFromTheModulesThread) {
    // Sent before the module exists: the command must be kept and applied before the first frame,
    // or the start-up messages would have no receiver.
    send("JavaAPI", "setMessageActivity", "velmo.test.Receiver");
    start();
    ASSERT_TRUE(log.waitForCount("send native message: MSG_Version_3.0.6", 1));
    // The send line is logged before the Java call is made, so seeing it does not mean the message
    // has arrived. Stopping ends the module's thread and with it the send.
    call("stop", "()V");
    EXPECT_EQ(receiverMessages(), (std::vector<std::string>{"MSG_INIT_Complete", "MSG_Version_3.0.6"}));
    EXPECT_EQ(log.count("android send message to native error:"), 0u);
}

// A host that starts the module and at once sends a command hears the start-up pair first,
// every time.
TEST_F(JavaEntryPointTest, StartUpMessagesComeBeforeTheAnswerToACommandSentRightAfterStart) {
    // Repeated because a wrong order would depend on thread timing and might not show in a single
    // run.
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        send("JavaAPI", "setMessageActivity", "velmo.test.Receiver");
        start();
        send("JavaAPI", "loadAsset", "/no/such/A.dat");
        // The recorder keeps the lines of all rounds, so round 0 waits for one error line, round 1
        // for two, and so on.
        ASSERT_TRUE(log.waitForCount("send native message: MSG_Load_Model_Error", static_cast<size_t>(round + 1)));
        call("stop", "()V");
        const std::vector<std::string> messages = receiverMessages();
        ASSERT_EQ(messages, (std::vector<std::string>{"MSG_INIT_Complete", "MSG_Version_3.0.6", "MSG_Load_Model_Error"}))
            << "round " << round;
    }
}

// Threads may interleave freely; what must hold is that no text is torn, none is lost, and each
// thread's numbers rise by one.
TEST_F(JavaEntryPointTest, CommandsFromEightJavaThreadsArriveWholeAndInOrderPerThread) {
    start();
    constexpr int kThreads = 8, kEach = 500;
    call("run", "(II)V", jint{kThreads}, jint{kEach});
    // Eight threads with 500 commands each make 4000 lines, and stopping earlier could cut off
    // commands still waiting.
    ASSERT_TRUE(log.waitForCount("set message activity is:T", kThreads * kEach));
    call("stop", "()V");
    std::vector<int> next(kThreads, 0);
    const std::string prefix = "set message activity is:T";
    for (const std::string& line : log.items()) {
        if (line.rfind(prefix, 0) != 0) continue;
        const std::string rest = line.substr(prefix.size());
        // For a rest of 3_17_ and the two characters, the digits before the first underscore give
        // thread 3, and the line is right if next[3] is 17.
        const int t = std::stoi(rest.substr(0, rest.find('_')));
        // Checked before the number is used as an index.
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(rest, std::to_string(t) + "_" + std::to_string(next[t]) + "_猫😀") << line;
        ++next[t];
    }
    // The loop above cannot notice lines missing at the end of a thread's run; the totals do.
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kEach) << "thread " << t;
}

// The version is available before any start. A refused start must leave nothing running, since the
// good start after it has to succeed.
TEST_F(JavaEntryPointTest, VersionAndBadStartsAreAnsweredInJava) {
    jmethodID getVersion = env->GetStaticMethodID(flood, "getVersion", "()Ljava/lang/String;");
    auto version = static_cast<jstring>(env->CallStaticObjectMethod(flood, getVersion));
    ASSERT_FALSE(env->ExceptionCheck());
    EXPECT_EQ(jni::toUtf8(env, version), "3.0.6");
    env->DeleteLocalRef(version);

    jmethodID startMethod = env->GetStaticMethodID(flood, "start", "(Ljava/lang/String;II)V");
    env->CallStaticVoidMethod(flood, startMethod, nullptr, jint{-1}, jint{480});
    // takeException also clears the exception, without which the next JNI call would not be
    // allowed.
    EXPECT_NE(jni::takeException(env).find("java.lang.IllegalArgumentException"), std::string::npos);
    start();
    // The sizes are valid this time, and the answer is that a module is already running.
    env->CallStaticVoidMethod(flood, startMethod, nullptr, jint{640}, jint{480});
    EXPECT_NE(jni::takeException(env).find("java.lang.IllegalStateException: the module is already running"),
              std::string::npos);
}

// The Overview's model load, end to end: the host calls the facade from Java, the module
// runs on its own thread, the receiver hears the outcome; the sounds land on the recording
// backend (read after stop, when the module's thread has ended).
class JavaModelLoadTest : public JavaEntryPointTest {
protected:
    void SetUp() override {
        JavaEntryPointTest::SetUp();
        // Installed before any test starts the module, so no sound goes to another backend.
        previous = setAudioBackend(audio);
    }
    void TearDown() override {
        // The base stops the module first; only then is it right to swap the backend and reset the
        // static sound state, which its thread may have been using.
        JavaEntryPointTest::TearDown();
        setAudioBackend(previous);
        SoundPlayer::reset();
    }
    // Every command before it has run once the marker's log line is there.
    void sync() {
        // Sent to an object that does not exist, so it only leaves a log line when its turn comes.
        // Commands run in order, so the earlier ones are done by then. The number makes each
        // marker new; a repeated one would match its old line and wait for nothing.
        const std::string marker = "sync" + std::to_string(++syncs);
        send(marker.c_str(), "probe", "");
        ASSERT_TRUE(log.waitForCount("unknown host object:" + marker, 1));
    }
    // Whether a live object of that path exists in the module's scene (a command to it is
    // found: its operation is unknown).
    bool present(const std::string& path) {
        // The probe is followed by a sync, so its log line, if there is to be one, is already
        // written when it is counted.
        send(path.c_str(), "probe", "");
        sync();
        return log.count("unknown host command:" + path + ".probe") > seenProbes[path]++;
    }
    // Keeps the order of the events and drops everything that is not the start of a sound.
    std::vector<std::string> effectClips() const {
        std::vector<std::string> clips;
        for (const auto& e : audio->events()) {
            if (e.op == RecordingBackend::Op::play || e.op == RecordingBackend::Op::oneShot) clips.push_back(e.clip);
        }
        return clips;
    }

    // Shared with the installed backend, so the events can still be read after the module has
    // stopped.
    std::shared_ptr<RecordingBackend> audio = std::make_shared<RecordingBackend>(systemClock());
    std::shared_ptr<AudioBackend> previous;
    int syncs = 0;
    std::map<std::string, size_t> seenProbes;
};

TEST_F(JavaModelLoadTest, LoadAssetPlaysUnloadsAndFiftyCyclesComeBackToTheirLevel) {
    send("JavaAPI", "setMessageActivity", "velmo.test.Receiver");
    start();
    send("JavaAPI", "loadAsset", VELMO_SAMPLE_DAT);
    // Loading finishes on the module's thread, so the test waits for the completion message before
    // it looks for the object.
    ASSERT_TRUE(log.waitForCount("send native message: MSG_Load_Model_Complete", 1));
    EXPECT_TRUE(present("ModelObject/ModelHolder/Fox")) << "the model under the holder";
    send("JavaAPI", "playVoice", "");
    send("JavaAPI", "unloadAsset", "");
    sync();
    EXPECT_FALSE(present("ModelObject/ModelHolder/Fox")) << "unloadAsset removes the copy";

    // 50 more load/unload cycles: resident memory returns to its level (a few cycles first,
    // so allocator pools and caches are warm).
    size_t loads = 1;
    // The total counts all loads of the test, so each pass waits for one more completion than the
    // last. Unloading only after that makes every cycle a full load. With the first load and 5
    // plus 50 cycles it ends at 56.
    auto cycle = [&](int n) {
        for (int i = 0; i < n; ++i) {
            send("JavaAPI", "loadAsset", VELMO_SAMPLE_DAT);
            ASSERT_TRUE(log.waitForCount("send native message: MSG_Load_Model_Complete", ++loads));
            send("JavaAPI", "unloadAsset", "");
        }
        sync();
        // A second frame: the last copy, destroyed by the unload, is released at the end of
        // the frame that ran it, together with the decoded pictures it held.
        sync();
    };
    cycle(5);
    // Read after the warm-up and its two syncs, so the baseline contains neither cold caches nor a
    // copy still waiting for release.
    const long before = residentKilobytes();
    cycle(50);
    const long grown = residentKilobytes() - before;
#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer keeps freed memory in quarantine, so resident memory only counts
    // without it; there, leaks are its own to report.)
    EXPECT_LT(grown, 4 * 1024) << "resident memory grew by " << grown << " KiB over 50 cycles";
#endif
    std::printf("50 load/unload cycles of the sample .dat: resident memory %+ld KiB\n", grown);
    // Ends the module's thread before the messages and sound events are read.
    call("stop", "()V");

    const auto messages = receiverMessages();
    ASSERT_GE(messages.size(), 3u);
    // Entries 0 and 1 are the start-up messages, so the first load's answer is the third.
    EXPECT_EQ(messages[2], "MSG_Load_Model_Complete");
    // Each load must be answered exactly once in Java, not just in the log.
    EXPECT_EQ(static_cast<size_t>(std::count(messages.begin(), messages.end(), "MSG_Load_Model_Complete")), loads);
    const auto clips = effectClips();
    ASSERT_GE(clips.size(), 2u);
    EXPECT_EQ(clips[0], "Fox.mp3") << "the information clip on load";
    EXPECT_EQ(clips[1], "Fox_voice.mp3") << "playVoice";
    bool released = false;
    // Either kind of event is enough, so the check does not depend on whether a clip was still
    // playing when it was unloaded.
    for (const auto& e : audio->events()) released |= e.op == RecordingBackend::Op::released || e.op == RecordingBackend::Op::stop;
    EXPECT_TRUE(released) << "unloadAsset stops and releases the clips";
}

}  // namespace
}  // namespace velmo

// A recognised picture, end to end, from a real JVM (support/test_jvm.h, -Xcheck:jni): the
// host class velmo.test.ARHost is bound to the natives of org.velmo.Velmo, starts the
// module, sends "a.jpg,b.dat" with the sample AR package, and its camera thread pushes
// frames through pushCameraFrame while the test puts the target picture in front of the
// camera and takes it away. The module runs on its own thread in real time; the test waits
// for its messages (never a fixed sleep). Sounds land on a recording backend, read once the
// module's thread has ended.
#include <jni.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "audio/SoundPlayer.h"
#include "bridge/bridge_test_support.h"
#include "module/velmo_jni.h"
#include "platform/audio/audio_backend.h"
#include "platform/audio/recording_backend.h"
#include "platform/host/java_vm.h"
#include "platform/tracking/geometry.h"
#include "platform/tracking/image_target.h"
#include "platform/tracking/synthetic_source.h"
#include "support/test_jvm.h"
#include "support/test_support.h"

namespace velmo {
namespace {

JavaVM* vm() { return test::testVm(VELMO_JVM_CLASS_PATH); }

// A 640x480 camera frame as RGBA: a plain table top with the picture (or nothing) on it.
std::vector<uint8_t> cameraFrame(const cv::Mat& picture) {
    std::vector<cv::Mat> targets;
    tracking::SyntheticScene scene;
    if (!picture.empty()) {
        targets.push_back(picture);
        tracking::SyntheticView view;
        view.width = 320;
        view.tiltX = -30;
        view.focal = tracking::CameraIntrinsics::forFrame(cv::Size(640, 480)).fx;
        scene.views.push_back(view);
    }
    cv::RNG rng(3);
    const tracking::SyntheticFrame frame = tracking::renderSynthetic(targets, cv::Mat(), cv::Size(640, 480), scene, rng);
    cv::Mat rgba;
    cv::cvtColor(frame.colour, rgba, cv::COLOR_BGR2RGBA);
    return {rgba.data, rgba.data + rgba.total() * 4};
}

class ARHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(vm(), nullptr) << "JNI_CreateJavaVM failed";
        vm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
        host = env->FindClass("velmo/test/ARHost");
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(registerVelmoNatives(env, host));
        previousAudio = setAudioBackend(audio);
    }
    void TearDown() override {
        call("stopCamera", "()V");
        call("stop", "()V");
        setAudioBackend(previousAudio);
        SoundPlayer::reset();
        env->DeleteLocalRef(host);
        EXPECT_FALSE(env->ExceptionCheck());
        EXPECT_EQ(test::vmOutput().find("WARNING"), std::string::npos) << test::vmOutput();
    }
    template <class... Args>
    void call(const char* name, const char* signature, Args... args) {
        jmethodID method = env->GetStaticMethodID(host, name, signature);
        ASSERT_NE(method, nullptr) << name;
        env->CallStaticVoidMethod(host, method, args...);
        ASSERT_FALSE(env->ExceptionCheck()) << jni::takeException(env);
    }
    void send(const char* method, const std::string& arg, const char* object = "JavaAPI") {
        jstring o = jni::newString(env, object), m = jni::newString(env, method), a = jni::newString(env, arg);
        call("sendMessage", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V", o, m, a);
        env->DeleteLocalRef(o);
        env->DeleteLocalRef(m);
        env->DeleteLocalRef(a);
    }
    void show(const std::vector<uint8_t>& rgba) {
        jbyteArray pixels = env->NewByteArray(static_cast<jsize>(rgba.size()));
        env->SetByteArrayRegion(pixels, 0, static_cast<jsize>(rgba.size()), reinterpret_cast<const jbyte*>(rgba.data()));
        call("show", "([B)V", pixels);
        env->DeleteLocalRef(pixels);
    }
    std::vector<std::string> received() {
        std::vector<std::string> taken;
        jmethodID take = env->GetStaticMethodID(host, "takeAll", "()[Ljava/lang/String;");
        auto array = static_cast<jobjectArray>(env->CallStaticObjectMethod(host, take));
        EXPECT_FALSE(env->ExceptionCheck()) << jni::takeException(env);
        for (jsize i = 0; array && i < env->GetArrayLength(array); ++i) {
            auto item = static_cast<jstring>(env->GetObjectArrayElement(array, i));
            taken.push_back(jni::toUtf8(env, item));
            env->DeleteLocalRef(item);
        }
        if (array) env->DeleteLocalRef(array);
        return taken;
    }
    bool sent(const std::string& message, size_t times = 1) { return log.waitForCount("send native message: " + message, times); }

    JNIEnv* env = nullptr;
    jclass host = nullptr;
    test::TempDir temp;
    test::LogRecorder log;
    std::shared_ptr<RecordingBackend> audio = std::make_shared<RecordingBackend>(systemClock());
    std::shared_ptr<AudioBackend> previousAudio;
};

TEST_F(ARHostTest, ARecognisedPictureShowsItsObjectAndALostOneStaysInTheFrontView) {
    Result<cv::Mat> beach = tracking::loadPicture(VELMO_SAMPLE_AR_PICTURES "/beach.jpg", true);
    ASSERT_TRUE(beach) << beach.message();
    const std::vector<uint8_t> empty = cameraFrame(cv::Mat()), withBeach = cameraFrame(*beach);

    send("setMessageActivity", "velmo.test.ARHost");
    jstring dir = jni::newString(env, temp.path().string());
    call("start", "(Ljava/lang/String;II)V", dir, jint{1280}, jint{720});
    env->DeleteLocalRef(dir);
    show(empty);
    call("startCamera", "(II)V", jint{640}, jint{480});
    send("loadAR", std::string(VELMO_SAMPLE_AR_PICTURES) + "/box.png," + VELMO_SAMPLE_AR_DAT);
    ASSERT_TRUE(sent("MSG_Load_AR_Complete"));

    show(withBeach);
    ASSERT_TRUE(sent("MSG_AR_Reg_fox_beach"));
    show(empty);
    ASSERT_TRUE(sent("MSG_AR_Lost"));
    // The front model view shows the fox (a command to its object finds it), and the
    // host's playVoice plays the fox's voice.
    send("probe", "", "ARObject/ModelContainer/fox");
    ASSERT_TRUE(log.waitForCount("unknown host command:ARObject/ModelContainer/fox.probe", 1));
    send("playVoice", "");
    send("probe", "", "ARObject/ModelContainer/fox");
    ASSERT_TRUE(log.waitForCount("unknown host command:ARObject/ModelContainer/fox.probe", 2));
    jmethodID accepted = env->GetStaticMethodID(host, "acceptedFrames", "()I");
    const jint frames = env->CallStaticIntMethod(host, accepted);
    ASSERT_FALSE(env->ExceptionCheck()) << jni::takeException(env);
    EXPECT_GT(frames, 10) << "frames the module took";

    call("stopCamera", "()V");
    call("stop", "()V");
    EXPECT_EQ(received(), (std::vector<std::string>{"MSG_INIT_Complete", "MSG_Version_3.0.6", "MSG_Load_AR_Complete",
                                                    "MSG_AR_Reg_fox_beach", "MSG_AR_Lost"}));
    std::vector<std::string> clips;
    for (const auto& e : audio->events()) {
        if (e.op == RecordingBackend::Op::play || e.op == RecordingBackend::Op::oneShot) clips.push_back(e.clip);
    }
    EXPECT_EQ(clips, (std::vector<std::string>{"Assets/Models/ARSample/Models/fox/fox.mp3",
                                               "Assets/Models/ARSample/Models/fox/fox_voice.mp3"}))
        << "the information clip on recognition, the voice on the host's command";
    EXPECT_EQ(log.count("android send message to native error:"), 0u);
}

}  // namespace
}  // namespace velmo

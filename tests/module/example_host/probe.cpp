// libvelmo_test_probe: what the example host's end-to-end check reads from inside the running
// library (linked against libvelmo, so it sees the module the host loaded): live GL objects,
// the runtime's module time, the native heap in use, and a clock the check can jump forward
// to stand for time the host spent paused.
#include <jni.h>
#include <malloc.h>

#include <atomic>
#include <cmath>
#include <string>

#include "module/module_runtime.h"
#include "platform/clock.h"
#include "platform/render/renderer.h"

namespace {

// The real clock, plus whatever the check jumped.
class JumpClock final : public velmo::Clock {
public:
    velmo::UtcTime utcNow() const override { return velmo::systemClock().utcNow(); }
    int64_t monotonicNanos() const override { return velmo::systemClock().monotonicNanos() + jumped.load(); }
    std::atomic<int64_t> jumped{0};
};

JumpClock& jumpClock() {
    static JumpClock clock;
    return clock;
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_velmo_test_Probe_useJumpClock(JNIEnv*, jclass) { velmo::hostRuntime().setClock(jumpClock()); }

JNIEXPORT void JNICALL Java_velmo_test_Probe_jumpClock(JNIEnv*, jclass, jdouble seconds) {
    jumpClock().jumped += static_cast<int64_t>(std::llround(seconds * 1e9));
}

JNIEXPORT jdouble JNICALL Java_velmo_test_Probe_moduleTime(JNIEnv*, jclass) {
    return velmo::hostRuntime().stats().moduleTime;
}

// Bytes the process's malloc has handed out and not taken back, mapped blocks included (the
// VM's own Java heap is not in it).
JNIEXPORT jlong JNICALL Java_velmo_test_Probe_nativeHeapBytes(JNIEnv*, jclass) {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<jlong>(info.uordblks + info.hblkhd);
}

JNIEXPORT jstring JNICALL Java_velmo_test_Probe_gpuObjects(JNIEnv* env, jclass) {
    const velmo::render::GpuObjectCounts c = velmo::render::gpuObjectCounts();
    const std::string text = "buffers=" + std::to_string(c.buffers) + " textures=" + std::to_string(c.textures) +
                             " vertexArrays=" + std::to_string(c.vertexArrays) + " programs=" +
                             std::to_string(c.programs) + " framebuffers=" + std::to_string(c.framebuffers) +
                             " renderbuffers=" + std::to_string(c.renderbuffers);
    return env->NewStringUTF(text.c_str());
}

}  // extern "C"

/*
 * Borrows a Java byte array just long enough to push it as one camera frame, with its timestamp
 * turned from nanoseconds into seconds (1500000000 becomes 1.5).
 */
#include "platform/tracking/camera_jni.h"

#include <span>

#include "platform/guard.h"
#include "platform/tracking/frame_source.h"

extern "C" JNIEXPORT jboolean JNICALL Java_org_velmo_Velmo_pushCameraFrame(JNIEnv* env, jclass /*cls*/, jbyteArray pixels,
                                                                           jint width, jint height, jint format,
                                                                           jlong timestampNanos) {
    bool accepted = false;
    velmo::guarded("Velmo.pushCameraFrame", [&] {
        if (pixels == nullptr || (format != 0 && format != 1)) return;
        // Fetched first, since GetArrayLength is itself a JNI call and may not run while the array
        // is held.
        const jsize length = env->GetArrayLength(pixels);
        void* data = env->GetPrimitiveArrayCritical(pixels, nullptr);
        if (data == nullptr) return;
        // No JNI call may happen while the array is held: push only copies and converts.
        const velmo::Status pushed = velmo::tracking::pushHostFrame(
            std::span<const uint8_t>(static_cast<const uint8_t*>(data), static_cast<size_t>(length)), width, height,
            format == 0 ? velmo::tracking::PixelFormat::rgba : velmo::tracking::PixelFormat::nv21,
            static_cast<double>(timestampNanos) * 1e-9);
        // JNI_ABORT skips writing the bytes back to the Java array, which is enough because they
        // were only read.
        env->ReleasePrimitiveArrayCritical(pixels, data, JNI_ABORT);
        accepted = pushed.ok();
    });
    return accepted ? JNI_TRUE : JNI_FALSE;
}

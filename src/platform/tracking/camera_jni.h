// The host's camera frames into the tracker: the JNI entry point the Android host calls for
// every preview frame, declared in org.velmo.Velmo as
//
//   static native boolean pushCameraFrame(byte[] pixels, int width, int height, int format,
//                                         long timestampNanos);
//
// format 0 is RGBA (4 bytes a pixel), 1 is NV21 (the camera's default YUV 4:2:0 layout). The
// pixels are copied and converted before the call returns, so the host may reuse its buffer
// at once. Returns false, without throwing, when no AR view is listening or the buffer does
// not fit its size and format (frames come 30 times a second; an exception each would only
// cost). Runs on the host's camera thread; it only touches the host frame source
// (PushedFrameSource::hostSource(), locked). Nothing thrown crosses into Java.
#pragma once

#include <jni.h>

extern "C" {
JNIEXPORT jboolean JNICALL Java_org_velmo_Velmo_pushCameraFrame(JNIEnv* env, jclass cls, jbyteArray pixels, jint width,
                                                                jint height, jint format, jlong timestampNanos);
}

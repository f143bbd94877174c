// The Android NDK's window and asset calls the host link uses. On Android these are the
// NDK's own headers; elsewhere the same declarations stand in for them, as the NDK
// documents them, so that the Android sources keep compiling on the desktop (they are
// compiled there, never linked: see src/platform/CMakeLists.txt).
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>

#if defined(__ANDROID__)
#include <android/asset_manager.h>
#include <android/asset_manager_jni.h>
#include <android/native_window.h>
#include <android/native_window_jni.h>
#else
extern "C" {
typedef struct ANativeWindow ANativeWindow;
ANativeWindow* ANativeWindow_fromSurface(JNIEnv* env, jobject surface);
void ANativeWindow_release(ANativeWindow* window);
int32_t ANativeWindow_getWidth(ANativeWindow* window);
int32_t ANativeWindow_getHeight(ANativeWindow* window);

typedef struct AAssetManager AAssetManager;
typedef struct AAsset AAsset;
enum { AASSET_MODE_UNKNOWN = 0, AASSET_MODE_RANDOM = 1, AASSET_MODE_STREAMING = 2, AASSET_MODE_BUFFER = 3 };
AAssetManager* AAssetManager_fromJava(JNIEnv* env, jobject assetManager);
AAsset* AAssetManager_open(AAssetManager* manager, const char* filename, int mode);
int AAsset_read(AAsset* asset, void* buffer, size_t count);
int64_t AAsset_getLength64(AAsset* asset);
void AAsset_close(AAsset* asset);
}
#endif

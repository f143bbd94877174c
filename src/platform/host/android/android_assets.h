// The app's packaged assets (the APK's assets/ folder) through the NDK's AAssetManager.
// The Android host hands its AssetManager (Context.getAssets()) to Velmo.setAssetManager
// before start; the built-in resources package, "velmo-resources.asset" at the top of
// assets/, is then read from there (useAppAssetsForResources) instead of from a file.
//
// Failures are values naming the asset: missing, unreadable, larger than allowed.
// Thread safety: any Java thread; the AssetManager object must stay alive during the call
// (the caller's local reference keeps it).
#pragma once

#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace velmo::jni {

// The largest asset read whole.
inline constexpr size_t kMaxAppAssetBytes = size_t{512} << 20;

Result<std::vector<uint8_t>> readAppAsset(JNIEnv* env, jobject assetManager, const std::string& name,
                                          size_t maxBytes = kMaxAppAssetBytes);

// Reads the built-in resources package from the app's assets and installs it for the
// module (setBuiltInResourcesBytes).
Status useAppAssetsForResources(JNIEnv* env, jobject assetManager);

}  // namespace velmo::jni

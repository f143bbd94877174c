/*
 * Loads one packaged asset whole into memory and can install the result as the built-in resources.
 * The Java AssetManager becomes the NDK's, the asset is opened and its length checked against a
 * limit, and only then is the buffer allocated and filled. A failed or empty read returns before
 * the install, so the resources already set stay as they were.
 */
#include "platform/host/android/android_assets.h"

#include <memory>

#include "platform/assets/resources.h"
#include "platform/host/android/ndk.h"

namespace velmo::jni {

Result<std::vector<uint8_t>> readAppAsset(JNIEnv* env, jobject assetManager, const std::string& name, size_t maxBytes) {
    if (assetManager == nullptr) return fail("no AssetManager to read ", name, " from");
    AAssetManager* manager = AAssetManager_fromJava(env, assetManager);
    if (env->ExceptionCheck()) env->ExceptionClear();
    if (manager == nullptr) return fail("the object is not an android.content.res.AssetManager");
    std::unique_ptr<AAsset, void (*)(AAsset*)> asset(AAssetManager_open(manager, name.c_str(), AASSET_MODE_STREAMING),
                                                     AAsset_close);
    if (asset == nullptr) return fail("the app's assets hold no ", name);
    const int64_t length = AAsset_getLength64(asset.get());
    if (length < 0) return fail("cannot tell the length of the asset ", name);
    // The cast is sound because negative lengths have already returned. An asset of exactly
    // maxBytes passes.
    if (static_cast<uint64_t>(length) > maxBytes) {
        return fail("the asset ", name, " has ", std::to_string(length), " bytes, more than the ",
                    std::to_string(maxBytes), " allowed");
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    size_t filled = 0;
    // One read may deliver less than asked: 10 bytes can arrive as 6 and then 4, so filled goes 0,
    // 6, 10. Zero bytes before the end is an error.
    while (filled < bytes.size()) {
        const int read = AAsset_read(asset.get(), bytes.data() + filled, bytes.size() - filled);
        if (read < 0) return fail("reading the asset ", name, " failed");
        if (read == 0) return fail("the asset ", name, " ended after ", std::to_string(filled), " bytes");
        filled += static_cast<size_t>(read);
    }
    return bytes;
}

Status useAppAssetsForResources(JNIEnv* env, jobject assetManager) {
    Result<std::vector<uint8_t>> bytes = readAppAsset(env, assetManager, resourcesFileName);
    if (!bytes) return bytes.error();
    if (bytes->empty()) return fail("the asset ", resourcesFileName, " is empty");
    setBuiltInResourcesBytes(std::move(bytes).value());
    return {};
}

}  // namespace velmo::jni

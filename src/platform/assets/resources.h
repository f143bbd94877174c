// BuiltInResources: the module's built-in resources, one asset package built from the
// source folder resources/ by velmo-pack at build time and installed beside the library
// as "velmo-resources.asset".
//
// Lookups by resource name, the entry name without its extension:
//   objectTemplate("Enviroments/Farm")  entry "Enviroments/Farm.objt"
//   objectTemplate("MessageImageTarget") entry "MessageImageTarget.objt"
//   sprite("HeadIcons/Fox")             entry "HeadIcons/Fox.png" (or .jpg, .jpeg)
//   soundClip("click")                   entry "click.mp3" (or .wav, .ogg)
// A missing name returns absent; a present but broken entry returns absent and logs why.
//
// Where the package is found (defaultResourcesPath): the VELMO_RESOURCES environment
// variable when set, else beside the shared library (or program) that holds this code, else
// in the installed library folder seen from an installed program (bin/../lib/), else the
// path the build wrote it to. openDefault() opens the bytes a host installed with
// setBuiltInResourcesBytes instead, when it did (Android: the package inside the app's
// assets, read through its AAssetManager).
//
// Ownership: whoever opens the resources owns them (the module scene keeps one); what is
// handed out is shared as AssetPackage describes. Its decoded pictures have no budget (the
// content is the module's own) and stay with the templates that use them.
//
// Thread safety: main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/asset_package.h"

namespace velmo {

inline constexpr const char* resourcesFileName = "velmo-resources.asset";

std::string defaultResourcesPath();

// Built-in resources from memory for every later openDefault(); empty bytes put the file
// back. Any thread (the host link calls it on the host's thread before the module starts).
void setBuiltInResourcesBytes(std::vector<uint8_t> bytes);

class BuiltInResources {
public:
    static Result<std::shared_ptr<BuiltInResources>> open(const std::string& path = defaultResourcesPath());
    // The installed bytes (setBuiltInResourcesBytes), else the file at defaultResourcesPath().
    static Result<std::shared_ptr<BuiltInResources>> openDefault();

    Ref<SceneObject> objectTemplate(std::string_view name);
    std::shared_ptr<const Picture> sprite(std::string_view name);
    std::shared_ptr<const SoundClipData> soundClip(std::string_view name);

    AssetPackage& package() { return *package_; }

    explicit BuiltInResources(std::shared_ptr<AssetPackage> package) : package_(std::move(package)) {}

private:
    std::shared_ptr<AssetPackage> package_;
};

}  // namespace velmo

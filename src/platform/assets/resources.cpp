/*
 * Finds, opens and serves the package of built-in resources. openDefault() takes bytes a host
 * installed if there are some, and otherwise goes through open() to the file that
 * defaultResourcesPath() picks. The installed bytes are the one piece of shared state here, a
 * pointer guarded by a mutex, and they must be set before openDefault() to have an effect on it.
 * Lookups then add an extension to the caller's name and ask the package.
 */
#include "platform/assets/resources.h"

#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>

#include "platform/log.h"

namespace velmo {

// The first match wins. An empty VELMO_RESOURCES counts as unset; a non-empty one is returned
// without a check that the file exists, so a wrong path shows up as an error in open() and not as
// a fallback.
std::string defaultResourcesPath() {
    if (const char* path = std::getenv("VELMO_RESOURCES"); path && *path) return path;
    Dl_info info{};
    // Asking for the address of this very function yields the binary that contains this code,
    // which may be a shared library and not the running program.
    if (dladdr(reinterpret_cast<void*>(&defaultResourcesPath), &info) != 0 && info.dli_fname) {
        const auto folder = std::filesystem::path(info.dli_fname).parent_path();
        // With an error_code, exists() answers false for a folder it cannot examine instead of
        // throwing.
        std::error_code error;
        if (const auto beside = folder / resourcesFileName; std::filesystem::exists(beside, error)) return beside.string();
#ifdef VELMO_INSTALLED_LIBDIR_FROM_BINDIR
        // A tool of an installed prefix: bin/ holds the program, the library folder the package.
        if (const auto installed = folder / VELMO_INSTALLED_LIBDIR_FROM_BINDIR / resourcesFileName;
            std::filesystem::exists(installed, error)) {
            return installed.lexically_normal().string();
        }
#endif
    }
#ifdef VELMO_BUILD_RESOURCES_PATH
    return VELMO_BUILD_RESOURCES_PATH;
#else
    return resourcesFileName;
#endif
}

namespace {

std::mutex g_installedMutex;
std::shared_ptr<const std::vector<uint8_t>> g_installed;

}  // namespace

void setBuiltInResourcesBytes(std::vector<uint8_t> bytes) {
    // Empty bytes become a null pointer, which openDefault() reads as "use the file". The copy
    // into shared storage is made before the lock is taken.
    auto shared = bytes.empty() ? nullptr : std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    std::lock_guard lock(g_installedMutex);
    g_installed = std::move(shared);
}

Result<std::shared_ptr<BuiltInResources>> BuiltInResources::openDefault() {
    std::shared_ptr<const std::vector<uint8_t>> installed;
    {
        // Only the pointer is copied under the lock. The local reference keeps the bytes alive
        // while the package opens, even if another thread replaces them meanwhile.
        std::lock_guard lock(g_installedMutex);
        installed = g_installed;
    }
    if (installed == nullptr) return open();
    auto package = AssetPackage::openMemory(std::span<const uint8_t>(*installed), installed,
                                            std::string(resourcesFileName) + " (app assets)");
    if (!package) return package.error();
    return std::make_shared<BuiltInResources>(std::move(package.value()));
}

Result<std::shared_ptr<BuiltInResources>> BuiltInResources::open(const std::string& path) {
    // The module's own content, open for the whole run: its pictures are not held to the
    // budget that protects a load from a package it was handed.
    PackageLimits limits;
    limits.pictures.maxPixels = UINT64_MAX;
    logDebug("built-in resources:", path);
    auto package = AssetPackage::openFile(path, limits);
    if (!package) return package.error();
    return std::make_shared<BuiltInResources>(std::move(package.value()));
}

Ref<SceneObject> BuiltInResources::objectTemplate(std::string_view name) {
    return package_->objectTemplate(std::string(name) + ".objt");
}

std::shared_ptr<const Picture> BuiltInResources::sprite(std::string_view name) {
    // Order matters: with both a .png and a .jpg under one name, the .png is used. The first entry
    // present decides, so a broken .png does not fall through to the .jpg.
    for (const char* extension : {".png", ".jpg", ".jpeg"}) {
        const std::string entry = std::string(name) + extension;
        if (package_->contains(entry)) return package_->picture(entry);
    }
    return nullptr;
}

std::shared_ptr<const SoundClipData> BuiltInResources::soundClip(std::string_view name) {
    for (const char* extension : {".mp3", ".wav", ".ogg"}) {
        const std::string entry = std::string(name) + extension;
        if (package_->contains(entry)) return package_->soundClip(entry);
    }
    return nullptr;
}

}  // namespace velmo

// Fuzzes a plain package (the input is the archive) through everything the module does
// with one: the directory, then every entry through the loader of its kind (pictures,
// clips, text, templates) and glTF entries parsed, each CRC-checked on the way.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/assets/asset_package.h"
#include "platform/entry_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmo::PackageLimits limits;
    limits.maxTotalUncompressed = 8u << 20;
    limits.maxEntries = 256;
    auto opened = velmo::AssetPackage::openMemory(std::vector<uint8_t>(data, data + size), "fuzz.asset", limits);
    if (!opened) return 0;
    velmo::AssetPackage& package = *opened.value();
    for (const auto& entry : package.entries()) {
        switch (entry.kind) {
            case velmo::AssetKind::picture: (void)package.loadPicture(entry.name); break;
            case velmo::AssetKind::soundClip: (void)package.loadSoundClip(entry.name); break;
            case velmo::AssetKind::objectTemplate: (void)package.loadObjectTemplate(entry.name); break;
            case velmo::AssetKind::text:
                if (velmo::hasExtension(entry.name, ".glb") || velmo::hasExtension(entry.name, ".gltf")) {
                    (void)package.gltfModel(entry.name);
                } else {
                    (void)package.loadTextAsset(entry.name);
                }
                break;
        }
    }
    return 0;
}

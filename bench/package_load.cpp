// package_load FILE: the module's package path as a whole process, for side-by-side timing
// against `cat FILE` (bench/assets_ratios.sh). It maps the file (unscrambling a .dat in
// place), opens the package and loads every entry through the loader of its kind, as the
// module's users reach them: pictures, sound clips, templates, text; every entry is
// CRC-checked, stored ones in place. Prints the bytes loaded and the private (anonymous)
// resident memory the load added.
//
// Kept apart from assets_bench so that its start-up is the engine layer's alone.
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/assets/asset_package.h"
#include "platform/assets/scrambled_package.h"
#include "platform/entry_name.h"

namespace {

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velmo;
    if (argc != 2) {
        std::cerr << "usage: package_load FILE\n";
        return 2;
    }
    const std::string path = argv[1];
    const long before = statusKilobytes("RssAnon:");
    std::shared_ptr<AssetPackage> package;
    if (hasExtension(path, ".dat")) {
        auto opened = scrambled::openScrambledPackage(path);
        if (!opened) {
            std::cerr << opened.error << "\n";
            return 1;
        }
        package = opened.package;
    } else {
        auto opened = AssetPackage::openFile(path);
        if (!opened) {
            std::cerr << opened.message() << "\n";
            return 1;
        }
        package = opened.value();
    }
    uint64_t total = 0;
    for (const auto& entry : package->entries()) {
        Status status;
        switch (entry.kind) {
            case AssetKind::picture:
                if (auto r = package->loadPicture(entry.name); !r) status = r.error();
                break;
            case AssetKind::soundClip:
                if (auto r = package->loadSoundClip(entry.name); !r) status = r.error();
                break;
            case AssetKind::objectTemplate:
                if (auto r = package->loadObjectTemplate(entry.name); !r) status = r.error();
                break;
            case AssetKind::text:
                if (auto r = package->loadTextAsset(entry.name); !r) status = r.error();
                break;
        }
        if (!status) {
            std::cerr << status.message() << "\n";
            return 1;
        }
        total += entry.size;
    }
    std::cout << "loaded_bytes " << total << "\nprivate_extra_bytes " << (statusKilobytes("RssAnon:") - before) * 1024 << "\n";
    return 0;
}

// The module's package path as one whole load, shared by package_load (a lean process of
// the engine layer alone) and `assets_bench load`: map the file (unscrambling a .dat in
// place), open the package and load every entry through the loader of its kind, as the
// module's users reach them (pictures, sound clips, templates, text; every entry
// CRC-checked, stored ones in place). Header only, so that package_load links nothing but
// velmo_platform.
//
// Linux only (reads /proc/self/status), like the benchmarks that use it.
#pragma once

#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "platform/assets/asset_package.h"
#include "platform/assets/scrambled_package.h"
#include "platform/entry_name.h"

namespace velmo::bench {

// A "Field:  N kB" line of /proc/self/status, in kilobytes (0 when it is not there).
inline long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    }
    return 0;
}

// Every entry through the loader of its kind; adds the entries' sizes to total.
inline Status loadEverything(AssetPackage& package, uint64_t& total) {
    for (const auto& entry : package.entries()) {
        Status status;
        switch (entry.kind) {
            case AssetKind::picture:
                if (auto r = package.loadPicture(entry.name); !r) status = r.error();
                break;
            case AssetKind::soundClip:
                if (auto r = package.loadSoundClip(entry.name); !r) status = r.error();
                break;
            case AssetKind::objectTemplate:
                if (auto r = package.loadObjectTemplate(entry.name); !r) status = r.error();
                break;
            case AssetKind::text:
                if (auto r = package.loadTextAsset(entry.name); !r) status = r.error();
                break;
        }
        if (!status) return status;
        total += entry.size;
    }
    return {};
}

// A .dat through the unscrambler, anything else as a plain package.
inline Result<std::shared_ptr<AssetPackage>> openForLoad(const std::string& path) {
    if (!hasExtension(path, ".dat")) return AssetPackage::openFile(path);
    auto opened = scrambled::openScrambledPackage(path);
    if (!opened) return fail(opened.error);
    return opened.package;
}

// Opens and loads the file; prints "loaded_bytes N" and "private_extra_bytes N" (the
// anonymous resident memory the load added beyond the shared page cache of the file) and
// returns 0, or prints the error and returns 1.
inline int loadAndReport(const std::string& path) {
    const long before = statusKilobytes("RssAnon:");
    auto package = openForLoad(path);
    if (!package) {
        std::cerr << package.message() << "\n";
        return 1;
    }
    uint64_t total = 0;
    if (auto s = loadEverything(*package.value(), total); !s) {
        std::cerr << s.message() << "\n";
        return 1;
    }
    std::cout << "loaded_bytes " << total << "\nprivate_extra_bytes " << (statusKilobytes("RssAnon:") - before) * 1024 << "\n";
    return 0;
}

}  // namespace velmo::bench

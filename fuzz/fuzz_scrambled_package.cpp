// Fuzzes the scrambled reader and the package open behind it. Input: one control byte
// (low 6 bits: the name length n; bit 7: treat the rest as a plain package), then the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/assets/asset_package.h"
#include "platform/assets/scrambled_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t units = data[0] & 0x3F;
    const bool plain = (data[0] & 0x80) != 0;
    std::vector<uint8_t> file(data + 1, data + size);
    velmo::PackageLimits limits;
    limits.maxTotalUncompressed = 8u << 20;
    limits.maxEntries = 256;
    std::span<uint8_t> package(file);
    if (!plain) {
        auto unscrambled = velmo::scrambled::unscrambleInPlace(file, units, "VelmoPack1");
        if (unscrambled.failure != velmo::scrambled::Failure::none) return 0;
        package = unscrambled.package;
    }
    auto opened = velmo::AssetPackage::openMemory(package, nullptr, "fuzz.dat", limits);
    if (!opened) return 0;
    for (const auto& entry : opened.value()->entries()) (void)opened.value()->readBytes(entry.name);
    return 0;
}

#include "platform/assets/scrambled_package.h"

#include "platform/assets/mapped_file.h"

#ifndef VELMO_SCRAMBLE_KEY
#error "VELMO_SCRAMBLE_KEY must be defined by the build"
#endif

namespace velmo::scrambled {

std::string_view builtInKey() {
    static_assert(sizeof(VELMO_SCRAMBLE_KEY) == keyLength + 1, "VELMO_SCRAMBLE_KEY must be 10 characters");
    return VELMO_SCRAMBLE_KEY;
}

size_t nameLength(std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto continuation = [&](size_t at) { return at < name.size() && (static_cast<uint8_t>(name[at]) & 0xC0) == 0x80; };
    size_t units = 0;
    size_t at = 0;
    while (at < name.size()) {
        const auto lead = static_cast<uint8_t>(name[at]);
        size_t length = 1;
        size_t counts = 1;
        if (lead >= 0xC0 && lead <= 0xDF && continuation(at + 1)) {
            length = 2;  // includes C0 80, modified UTF-8's NUL
        } else if (lead >= 0xE0 && lead <= 0xEF && continuation(at + 1) && continuation(at + 2)) {
            length = 3;  // includes a lone surrogate, as modified UTF-8 writes each half
        } else if (lead >= 0xF0 && lead <= 0xF4 && continuation(at + 1) && continuation(at + 2) && continuation(at + 3)) {
            length = 4;
            counts = 2;  // outside the Basic Multilingual Plane: a surrogate pair
        }
        at += length;
        units += counts;
    }
    return units;
}

Layout layoutFor(size_t fileSize, size_t nameUnits) {
    Layout layout;
    if (fileSize < minimumFileSize) {
        layout.failure = Failure::tooShort;
        return layout;
    }
    layout.packageOffset = nameUnits + headerBase;
    layout.headLength = nameUnits + headerBase + headPackageBytes;
    layout.tailOffset = fileSize - tailStartFromEnd;
    // A name so long that the head reaches the tail (or the end) is outside the format.
    if (nameUnits > fileSize || layout.headLength > layout.tailOffset) layout.failure = Failure::notAPackage;
    return layout;
}

void scrambleInPlace(std::span<uint8_t> file, const Layout& layout, std::string_view key) {
    for (size_t x = 0; x < layout.headLength; ++x) file[x] ^= static_cast<uint8_t>(key[x % keyLength]);
    for (size_t j = 0; j < tailLength; ++j) file[layout.tailOffset + j] ^= static_cast<uint8_t>(key[j % keyLength]);
}

Unscrambled unscrambleInPlace(std::span<uint8_t> file, size_t nameUnits, std::string_view key) {
    const Layout layout = layoutFor(file.size(), nameUnits);
    if (layout.failure != Failure::none) return {layout.failure, {}};
    if (key.size() != keyLength) return {Failure::notAPackage, {}};
    scrambleInPlace(file, layout, key);
    return {Failure::none, file.subspan(layout.packageOffset)};
}

Result<std::vector<uint8_t>> pack(std::span<const uint8_t> package, size_t nameUnits, std::string_view key) {
    if (key.size() != keyLength) return fail("the key must be ", std::to_string(keyLength), " bytes, not ", std::to_string(key.size()));
    const size_t total = nameUnits + headerBase + package.size();
    if (total < minimumFileSize) {
        return fail("a scrambled file needs at least ", std::to_string(minimumFileSize), " bytes; this one would have ",
                    std::to_string(total), " (header ", std::to_string(nameUnits + headerBase), " + package ",
                    std::to_string(package.size()), "): add content to the package or use a plain .asset file");
    }
    const Layout layout = layoutFor(total, nameUnits);
    if (layout.failure != Failure::none) {
        return fail("the file name (", std::to_string(nameUnits), " UTF-16 units) is too long for a file of ",
                    std::to_string(total), " bytes: the scrambled head would reach the tail");
    }
    std::vector<uint8_t> file(total, 0);
    // The header's content is never read; a fixed filler keeps builds reproducible.
    for (size_t x = 0; x < layout.packageOffset; ++x) file[x] = static_cast<uint8_t>(x * 131u + 7u);
    std::copy(package.begin(), package.end(), file.begin() + static_cast<std::ptrdiff_t>(layout.packageOffset));
    scrambleInPlace(file, layout, key);
    return file;
}

const char* describe(Failure failure) {
    switch (failure) {
        case Failure::none: return "no failure";
        case Failure::unreadable: return "cannot read the file";
        case Failure::tooShort: return "too short (fewer than 1024 bytes)";
        case Failure::notAPackage: return "not a package";
    }
    return "unknown failure";
}

namespace {

Opened openUnscrambled(std::span<uint8_t> file, std::shared_ptr<const void> owner, const std::string& path,
                       std::string_view key, const PackageLimits& limits) {
    const size_t units = nameLength(path);
    const Unscrambled unscrambled = unscrambleInPlace(file, units, key);
    if (unscrambled.failure == Failure::tooShort) {
        return {nullptr, Failure::tooShort, path + ": " + describe(Failure::tooShort) + ", " + std::to_string(file.size()) + " bytes"};
    }
    if (unscrambled.failure != Failure::none) {
        return {nullptr, unscrambled.failure,
                path + ": not a package: a name of " + std::to_string(units) + " UTF-16 units does not fit a file of " +
                    std::to_string(file.size()) + " bytes"};
    }
    auto opened = AssetPackage::openMemory(unscrambled.package, std::move(owner), path, limits);
    if (!opened) return {nullptr, Failure::notAPackage, opened.message()};
    return {std::move(opened.value()), Failure::none, {}};
}

}  // namespace

Opened openScrambledPackage(const std::string& path, std::string_view key, const PackageLimits& limits) {
    auto mapped = MappedFile::open(path);
    if (!mapped) return {nullptr, Failure::unreadable, mapped.message()};
    std::shared_ptr<MappedFile> file = std::move(mapped.value());
    if (file->size() < minimumFileSize) {
        return {nullptr, Failure::tooShort, path + ": " + describe(Failure::tooShort) + ", " + std::to_string(file->size()) + " bytes"};
    }
    const std::span<uint8_t> bytes = file->bytes();
    return openUnscrambled(bytes, std::move(file), path, key, limits);
}

Opened openScrambledPackage(std::shared_ptr<std::vector<uint8_t>> file, const std::string& path, std::string_view key,
                            const PackageLimits& limits) {
    const std::span<uint8_t> bytes(file->data(), file->size());
    return openUnscrambled(bytes, std::move(file), path, key, limits);
}

Operation<Opened> openScrambledPackageAsync(const std::string& path, std::string_view key, const PackageLimits& limits) {
    Operation<Opened> operation;
    operation.complete(openScrambledPackage(path, key, limits));
    return operation;
}

}  // namespace velmo::scrambled

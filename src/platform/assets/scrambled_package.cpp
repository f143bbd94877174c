/*
 * Builds scrambled package files and opens them again. layoutFor() derives the region offsets from
 * file size and name length, and scrambleRange() does the XOR for writer and readers alike.
 * Opening runs from the path to its name length, the layout, the XOR in place and then
 * AssetPackage. Because that XOR changes the caller's buffer or mapping, unscrambling the same
 * bytes a second time would scramble them again.
 */
#include "platform/assets/scrambled_package.h"

#include "platform/assets/mapped_file.h"

#include <algorithm>
#include <optional>

#ifndef VELMO_SCRAMBLE_KEY
#error "VELMO_SCRAMBLE_KEY must be defined by the build"
#endif

namespace velmo::scrambled {

std::string_view builtInKey() {
    // sizeof counts the literal's terminating NUL, hence the + 1.
    static_assert(sizeof(VELMO_SCRAMBLE_KEY) == keyLength + 1, "VELMO_SCRAMBLE_KEY must be 10 characters");
    return VELMO_SCRAMBLE_KEY;
}

// Walks the name one sequence at a time. "a/é.dat" gives 5: the folder is dropped, the two-byte é
// counts 1 and ".dat" counts 4. A path ending in "/" gives 0.
size_t nameLength(std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The bounds test comes first, so a sequence cut off by the end of the name fails here and its
    // lead byte falls back to one unit.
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

// For 1024 bytes and a 5-unit name: package at 261, head up to 329, tail from 768. At that size
// the longest name that fits has 444 units. Callers must look at failure first, since the offsets
// are filled in even for a name that does not fit.
Layout layoutFor(size_t fileSize, size_t nameUnits) {
    Layout layout;
    if (fileSize < minimumFileSize) {
        layout.failure = Failure::tooShort;
        return layout;
    }
    // These sums can wrap for an absurdly large nameUnits and look small; the separate nameUnits >
    // fileSize test below catches that.
    layout.packageOffset = nameUnits + headerBase;
    layout.headLength = nameUnits + headerBase + headPackageBytes;
    layout.tailOffset = fileSize - tailStartFromEnd;
    // A name so long that the head reaches the tail (or the end) is outside the format.
    if (nameUnits > fileSize || layout.headLength > layout.tailOffset) layout.failure = Failure::notAPackage;
    return layout;
}

void scrambleInPlace(std::span<uint8_t> file, const Layout& layout, std::string_view key) { scrambleRange(file, 0, layout, key); }

// Every check precedes the first write, so a failure leaves the bytes as they were.
Unscrambled unscrambleInPlace(std::span<uint8_t> file, size_t nameUnits, std::string_view key) {
    const Layout layout = layoutFor(file.size(), nameUnits);
    if (layout.failure != Failure::none) return {layout.failure, {}};
    if (key.size() != keyLength) return {Failure::notAPackage, {}};
    scrambleInPlace(file, layout, key);
    return {Failure::none, file.subspan(layout.packageOffset)};
}

// The key index comes from the file offset, not the position in `bytes`, so a file gives the same
// result however it is cut into pieces. With a head of 329 bytes, a piece at offset 300 has its
// first 29 bytes XORed, with key[0] to key[8] repeating.
void scrambleRange(std::span<uint8_t> bytes, uint64_t fileOffset, const Layout& layout, std::string_view key) {
    const uint64_t end = fileOffset + bytes.size();
    for (uint64_t x = fileOffset; x < std::min<uint64_t>(end, layout.headLength); ++x) {
        bytes[x - fileOffset] ^= static_cast<uint8_t>(key[x % keyLength]);
    }
    const uint64_t tailEnd = layout.tailOffset + tailLength;
    // The key restarts at the tail: offset 768 as tail start uses key[0], where the head's rule
    // would give key[8].
    for (uint64_t x = std::max<uint64_t>(fileOffset, layout.tailOffset); x < std::min(end, tailEnd); ++x) {
        bytes[x - fileOffset] ^= static_cast<uint8_t>(key[(x - layout.tailOffset) % keyLength]);
    }
}

// Keeps the low eight bits, so the bytes begin 7, 138, 13. pack() then XORs them with the rest of
// the head.
void fillHeader(std::span<uint8_t> header) {
    for (size_t x = 0; x < header.size(); ++x) header[x] = static_cast<uint8_t>(x * 131u + 7u);
}

// fileSize is the whole file, header included; the error text subtracts the header to report the
// package's share. A 5-unit name has a 261-byte header, so its package needs at least 763 bytes.
Result<Layout> layoutToWrite(size_t fileSize, size_t nameUnits, std::string_view key) {
    if (key.size() != keyLength) return fail("the key must be ", std::to_string(keyLength), " bytes, not ", std::to_string(key.size()));
    if (fileSize < minimumFileSize) {
        const size_t header = nameUnits + headerBase;
        return fail("a scrambled file needs at least ", std::to_string(minimumFileSize), " bytes; this one would have ",
                    std::to_string(fileSize), " (header ", std::to_string(header), " + package ", std::to_string(fileSize - header),
                    "): add content to the package or use a plain .asset file");
    }
    const Layout layout = layoutFor(fileSize, nameUnits);
    if (layout.failure != Failure::none) {
        return fail("the file name (", std::to_string(nameUnits), " UTF-16 units) is too long for a file of ",
                    std::to_string(fileSize), " bytes: the scrambled head would reach the tail");
    }
    return layout;
}

Result<std::vector<uint8_t>> pack(std::span<const uint8_t> package, size_t nameUnits, std::string_view key) {
    const size_t total = nameUnits + headerBase + package.size();
    auto layout = layoutToWrite(total, nameUnits, key);
    if (!layout) return layout.error();
    std::vector<uint8_t> file(total, 0);
    // Header and package must both be in place before the XOR, because the head region runs 68
    // bytes into the package.
    fillHeader(std::span(file).first(layout->packageOffset));
    std::copy(package.begin(), package.end(), file.begin() + static_cast<std::ptrdiff_t>(layout->packageOffset));
    scrambleInPlace(file, layout.value(), key);
    return file;
}

const char* describe(Failure failure) {
    switch (failure) {
        case Failure::none: return "no failure";
        case Failure::unreadable: return "cannot read the file";
        // The size is spelled out in this text, so it has to change together with minimumFileSize.
        case Failure::tooShort: return "too short (fewer than 1024 bytes)";
        case Failure::notAPackage: return "not a package";
    }
    return "unknown failure";
}

namespace {

// The name length a scrambled file was built for, read from the package's end record: the
// tail's scrambling depends on the file's length only, so it can be undone on a copy, and
// the end record then says how far the central directory (and so the package) is from the
// file's end. Absent when no end record is found (a wrong key, or not a scrambled file).
std::optional<size_t> builtForUnits(std::span<const uint8_t> file, std::string_view key) {
    // The size test also guarantees that the 256 bytes copied next exist.
    if (file.size() < minimumFileSize || key.size() != keyLength) return std::nullopt;
    std::vector<uint8_t> tail(file.end() - static_cast<std::ptrdiff_t>(tailStartFromEnd), file.end());
    for (size_t j = 0; j < tailLength; ++j) tail[j] ^= static_cast<uint8_t>(key[j % keyLength]);
    auto u32 = [&](size_t at) { return uint32_t{tail[at]} | (uint32_t{tail[at + 1]} << 8) | (uint32_t{tail[at + 2]} << 16) | (uint32_t{tail[at + 3]} << 24); };
    // Searches backwards from the last place where a 22-byte record fits: at runs from 234 down to
    // 0, which keeps every read below inside the 256-byte copy.
    for (size_t at = tail.size() - 22 + 1; at-- > 0;) {
        if (u32(at) != 0x06054b50) continue;
        const uint64_t commentLength = tail[at + 20] | (tail[at + 21] << 8);
        // The record and its comment must end exactly at the end of the file; this weeds out a
        // signature that merely occurs in other data.
        if (at + 22 + commentLength != tail.size()) continue;
        const uint64_t endInFile = file.size() - tail.size() + at;
        // Widened to 64 bits so that the sum of two 32-bit fields cannot wrap.
        const uint64_t directoryEnd = uint64_t{u32(at + 12)} + u32(at + 16);  // in package coordinates
        if (directoryEnd > endInFile || endInFile - directoryEnd < headerBase) return std::nullopt;
        // The directory ends where the end record begins, so the difference between the two
        // coordinates is the header length. A record at 1002 in the file with a directory end of
        // 741 gives 261, hence a name of 5 units.
        return static_cast<size_t>(endInFile - directoryEnd - headerBase);
    }
    return std::nullopt;
}

// Shared by the mapped and the in-memory forms. A non-null `mapped` selects openMapped();
// otherwise `owner` is what is handed over with the bytes.
Opened openUnscrambled(std::span<uint8_t> file, std::shared_ptr<const void> owner, std::shared_ptr<MappedFile> mapped,
                       const std::string& path, std::string_view key, const PackageLimits& limits) {
    if (key.size() != keyLength) {
        return {nullptr, Failure::notAPackage,
                path + ": the key must be " + std::to_string(keyLength) + " bytes, not " + std::to_string(key.size())};
    }
    const size_t units = nameLength(path);
    if (file.size() < minimumFileSize) {
        return {nullptr, Failure::tooShort, path + ": " + describe(Failure::tooShort) + ", " + std::to_string(file.size()) + " bytes"};
    }
    // Read before unscrambling changes the bytes.
    const std::optional<size_t> builtFor = builtForUnits(file, key);
    // Builds the error from the reason and the two name lengths. If they are equal, the name is
    // ruled out and the key or the data is blamed; if they differ, the text gives both numbers.
    auto misfit = [&](const std::string& what) -> Opened {
        std::string text = path + ": not a package (" + what + "): ";
        if (builtFor) {
            text += "a scrambled package opens only under a file name of " + std::to_string(*builtFor) +
                    " UTF-16 units and with its key; ";
            text += *builtFor == units ? "the name fits, so the key is wrong (or the package is damaged)"
                                       : "this name has " + std::to_string(units);
        } else {
            text += "a scrambled package opens only under a file name of the length it was built for and with its key; "
                    "with this key no package was found (this name has " + std::to_string(units) + " UTF-16 units)";
        }
        return {nullptr, Failure::notAPackage, text};
    };
    // Size and key length were checked above, so the one failure left here is a name too long for
    // the file.
    const Unscrambled unscrambled = unscrambleInPlace(file, units, key);
    if (unscrambled.failure != Failure::none) return misfit("the name does not fit a file of " + std::to_string(file.size()) + " bytes");
    const Layout layout = layoutFor(file.size(), units);
    auto opened = mapped ? [&] {
        // Both changed regions are reported before the mapping is moved into openMapped(), since
        // `mapped` is empty afterwards.
        mapped->markWritten(0, layout.headLength);
        mapped->markWritten(layout.tailOffset, tailLength);
        return AssetPackage::openMapped(std::move(mapped), layout.packageOffset, path, limits);
    }()
                         : AssetPackage::openMemory(unscrambled.package, std::move(owner), path, limits);
    if (!opened) {
        // The package's own reason stays, after the label openMemory put first.
        std::string reason = opened.message();
        // misfit() puts the path in front again, so the prefix is removed to avoid naming the file
        // twice.
        if (reason.rfind(path + ": ", 0) == 0) reason.erase(0, path.size() + 2);
        return misfit(reason);
    }
    return {std::move(opened.value()), Failure::none, {}};
}

}  // namespace

Opened openScrambledPackage(const std::string& path, std::string_view key, const PackageLimits& limits) {
    auto mapped = MappedFile::open(path);
    if (!mapped) return {nullptr, Failure::unreadable, mapped.message()};
    return openScrambledPackage(std::move(mapped.value()), path, key, limits);
}

Opened openScrambledPackage(std::shared_ptr<MappedFile> file, const std::string& path, std::string_view key, const PackageLimits& limits) {
    if (file->size() < minimumFileSize) {
        return {nullptr, Failure::tooShort, path + ": " + describe(Failure::tooShort) + ", " + std::to_string(file->size()) + " bytes"};
    }
    // Taken before the call, because the order in which arguments are evaluated is unspecified and
    // `file` might already have been moved from.
    const std::span<uint8_t> bytes = file->bytes();
    return openUnscrambled(bytes, nullptr, std::move(file), path, key, limits);
}

Opened openScrambledPackage(std::shared_ptr<std::vector<uint8_t>> file, const std::string& path, std::string_view key,
                            const PackageLimits& limits) {
    // Moving the shared_ptr does not move the vector, so this span stays valid in the call.
    const std::span<uint8_t> bytes(file->data(), file->size());
    return openUnscrambled(bytes, std::move(file), nullptr, path, key, limits);
}

Operation<Opened> openScrambledPackageAsync(const std::string& path, std::string_view key, const PackageLimits& limits) {
    Operation<Opened> operation;
    // A failed open also completes the operation; the awaiting routine has to test the Opened it
    // receives.
    operation.complete(openScrambledPackage(path, key, limits));
    return operation;
}

}  // namespace velmo::scrambled

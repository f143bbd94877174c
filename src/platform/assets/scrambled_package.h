// The scrambled package file (".dat"): an asset package behind a header whose length
// depends on the length of the file's own name, with two short regions XORed with a key.
//
// Layout of a file of L bytes whose final name is n UTF-16 code units long:
//   [0, n + 256)            header, never interpreted
//   [n + 256, L)            the asset package, byte for byte, except for:
//   head  [0, n + 324)      every byte XOR key[x mod 10]          (x = file offset)
//   tail  [L - 256, L - 38) 218 bytes XOR key[(x - (L - 256)) mod 10], restarting at key[0]
// The last 38 bytes are plain. A file needs at least 1024 bytes, and the head must end
// before the tail begins (n + 324 <= L - 256); a file that breaks either rule is refused
// before any byte is touched. XOR does and undoes the scrambling alike, so the writer and
// the readers share scrambleInPlace().
//
// The key is a build setting (CMake cache variable VELMO_SCRAMBLE_KEY, 10 ASCII characters,
// default "VelmoPack1") shared by the library and velmo-pack; packages made with one key do
// not open with another.
//
// Memory: openScrambledPackage() maps the file privately, unscrambles only the n + 324 + 218
// touched bytes in place (the mapping copies just the pages it writes) and opens the package
// on the sub-span, so a load costs about the file's size, not twice it.
//
// Thread safety: pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/asset_package.h"
#include "platform/result.h"

namespace velmo {
class MappedFile;
}

namespace velmo::scrambled {

inline constexpr size_t minimumFileSize = 1024;
inline constexpr size_t headerBase = 256;       // header length = n + headerBase
inline constexpr size_t headPackageBytes = 68;  // package bytes inside the head region
inline constexpr size_t tailStartFromEnd = 256;
inline constexpr size_t tailLength = 218;
inline constexpr size_t keyLength = 10;

// The key built into this library (VELMO_SCRAMBLE_KEY).
std::string_view builtInKey();

// Number of UTF-16 code units of the path's final "/"-piece (the whole path when it has
// none). Accepts UTF-8 and modified UTF-8 (JNI's form: C0 80 for NUL, supplementary
// characters as two 3-byte surrogates): a 4-byte sequence counts 2, every other complete
// sequence 1. A byte that does not start a complete sequence counts as one unit on its
// own, so invalid text gets a length and never a crash.
size_t nameLength(std::string_view path);

enum class Failure {
    none,
    unreadable,   // the file could not be opened or mapped
    tooShort,     // fewer than minimumFileSize bytes; nothing was touched
    notAPackage,  // the name does not fit the file, or the bytes do not open as a package
};

// Where the package lies in a file of `fileSize` bytes for a name of `nameUnits` units,
// or Failure::tooShort / Failure::notAPackage when the file cannot hold that layout.
struct Layout {
    Failure failure = Failure::none;
    size_t packageOffset = 0;  // n + 256
    size_t headLength = 0;     // n + 324
    size_t tailOffset = 0;     // L - 256
};
Layout layoutFor(size_t fileSize, size_t nameUnits);

// XORs the head and tail regions of a whole file in place (scrambles or unscrambles).
// The layout must have been accepted by layoutFor(file.size(), nameUnits).
void scrambleInPlace(std::span<uint8_t> file, const Layout& layout, std::string_view key);
// The same for a piece of the file: `bytes` lie at `fileOffset`; what of them falls in the
// head or the tail is XORed (a writer that streams the file scrambles its two ends so).
void scrambleRange(std::span<uint8_t> bytes, uint64_t fileOffset, const Layout& layout, std::string_view key);

// What a writer puts in the header (never read; fixed, so builds are reproducible).
void fillHeader(std::span<uint8_t> header);
// The layout of a file of `fileSize` bytes that a writer may make for the name, or why none:
// under minimumFileSize, a name too long for the size, a key of the wrong length.
Result<Layout> layoutToWrite(size_t fileSize, size_t nameUnits, std::string_view key);

// Unscrambles a whole file in place and returns the package bytes as a sub-span of it.
struct Unscrambled {
    Failure failure = Failure::none;
    std::span<uint8_t> package;
};
Unscrambled unscrambleInPlace(std::span<uint8_t> file, size_t nameUnits, std::string_view key = builtInKey());

// Builds a scrambled file for a final name of `nameUnits` units around `package`. Fails
// (with the reason) when the result would be under minimumFileSize bytes or the name is too
// long for it, or when the key is not 10 bytes.
Result<std::vector<uint8_t>> pack(std::span<const uint8_t> package, size_t nameUnits,
                                  std::string_view key = builtInKey());

// Opening a scrambled package. `failure` says which of the format's failures happened and
// `error` names the file and the reason.
struct Opened {
    std::shared_ptr<AssetPackage> package;
    Failure failure = Failure::none;
    std::string error;
    explicit operator bool() const { return package != nullptr; }
};

// From a file: name length from `path` itself, the file mapped (see the header comment).
Opened openScrambledPackage(const std::string& path, std::string_view key = builtInKey(),
                            const PackageLimits& limits = {});
// From a file already mapped or read (MappedFile), unscrambled in place.
Opened openScrambledPackage(std::shared_ptr<MappedFile> file, const std::string& path, std::string_view key = builtInKey(),
                            const PackageLimits& limits = {});
// From bytes already in memory, unscrambled in place; the package keeps `file` alive.
// `path` gives the name length and the name in error texts.
Opened openScrambledPackage(std::shared_ptr<std::vector<uint8_t>> file, const std::string& path,
                            std::string_view key = builtInKey(), const PackageLimits& limits = {});

// The file form as a request a frame routine awaits; complete on return (the work is done
// on the calling thread), so the routine resumes on a later frame.
Operation<Opened> openScrambledPackageAsync(const std::string& path, std::string_view key = builtInKey(),
                                            const PackageLimits& limits = {});

const char* describe(Failure failure);

}  // namespace velmo::scrambled

// Zip directory: the entries of a zip archive read straight from its bytes (end record,
// central directory, each entry's local header), with no library and no system call. It is
// the one reader of archive structure: AssetPackage opens with it, so opening costs one pass
// over the directory and never asks for file times or anything of the environment.
//
// What is checked, so that every entry handed out lies inside the archive: the end record
// and the directory are where they say and inside the bytes; every record is complete; each
// local header is present at its offset, carries the same name and method, and its data
// (offset + compressed size, computed without overflow) ends before the central directory.
// Refused with a reason: encrypted entries, methods other than stored (0) and deflate (8),
// ZIP64 records, split archives, a stored entry whose two sizes differ, and a deflated
// entry declaring more than deflate can make of its compressed bytes (maxDeflateRatio), so
// nobody allocates by a declared size that the bytes present cannot back.
//
// Names are returned as they are; the caller decides what is a safe name.
//
// Thread safety: pure function; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace velmo::zipdir {

// Deflate cannot expand better than about 1032:1; anything above is not real data.
inline constexpr uint64_t maxDeflateRatio = 1032;

enum class Method : uint16_t { stored = 0, deflated = 8 };

struct Entry {
    std::string name;
    Method method = Method::stored;
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint64_t dataOffset = 0;  // first byte of the (compressed) data in the archive
};

struct Directory {
    std::vector<Entry> entries;
    std::string comment;
};

// Reads the directory; `maxEntries` bounds the records read (checked before any is).
Result<Directory> read(std::span<const uint8_t> archive, uint64_t maxEntries);

// True when [offset, offset + length) lies inside a run of `size` bytes, without overflow.
constexpr bool fits(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

}  // namespace velmo::zipdir

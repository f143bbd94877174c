// The records a package's zip archive is written with, shared by the writer that builds an
// archive in memory (PackageWriter) and the one that streams it into a file
// (PackageFileWriter): local headers, the central directory and the end record, the choice
// between stored and deflated entries, and the deflating itself. Plain zip only (no ZIP64):
// what would pass 4 GiB or 65535 entries is refused. Fixed times keep builds reproducible;
// names are flagged UTF-8.
//
// Internal to the assets area. Thread safety: pure functions; a Deflater on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

struct libdeflate_compressor;

namespace velmo::zipwrite {

struct Entry {
    std::string name;
    uint32_t crc = 0, compressedSize = 0, size = 0, offset = 0;  // offset from the archive's start
    bool deflated = false;
};

// Pictures, sound clips and .glb files are stored as they are (compressed already);
// everything else is deflated.
bool storedAsIs(std::string_view name);

// The local header before an entry's data; its CRC sits `crcOffset` bytes into it.
inline constexpr size_t crcOffset = 14;
void appendLocalHeader(std::vector<uint8_t>& out, const Entry& entry);

// The central directory of `entries` at `directoryOffset` and the end record with `comment`.
Result<std::vector<uint8_t>> directoryAndEnd(const std::vector<Entry>& entries, uint64_t directoryOffset, std::string_view comment);

// libdeflate at level 9, made once per writer.
class Deflater {
public:
    Deflater();
    // Deflates `bytes` into `out` (resized); fails when out of memory.
    Status deflate(std::span<const uint8_t> bytes, std::vector<uint8_t>& out);

private:
    struct Free {
        void operator()(libdeflate_compressor* compressor) const;
    };
    std::unique_ptr<libdeflate_compressor, Free> compressor_;
};

}  // namespace velmo::zipwrite

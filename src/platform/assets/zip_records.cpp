/*
 * Builds the byte records that frame entry data in a zip archive, and deflates that data. For an
 * entry, appendLocalHeader produces what goes before its data; once CRCs, sizes and offsets are
 * final, directoryAndEnd turns the same Entry values into the central directory and the end record
 * as one block. Both headers take their common fields from putSharedFields, so they cannot drift
 * apart. Numbers go out low byte first through put16 and put32, as zip requires.
 */
#include "platform/assets/zip_records.h"

#include <libdeflate.h>

#include "platform/assets/asset_package.h"
#include "platform/entry_name.h"

namespace velmo::zipwrite {
namespace {

constexpr uint32_t dosTime = 0;                                    // 00:00:00
// The year since 1980 sits in bits 9 and up, the month in bits 5 to 8, the day below: 40 << 9 | 1
// << 5 | 1 = 0x5021.
constexpr uint32_t dosDate = ((2020 - 1980) << 9) | (1 << 5) | 1;  // 2020-01-01
constexpr uint32_t utf8Names = 0x0800;

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The run both headers of an entry share, from "version needed" to the extra field's length
// (none): the local header and the central record must agree on every field.
void putSharedFields(std::vector<uint8_t>& out, const Entry& e) {
    put16(out, 20);  // version needed: 2.0
    put16(out, utf8Names);
    put16(out, e.deflated ? 8 : 0);
    put16(out, dosTime);
    put16(out, dosDate);
    // In the local header the CRC follows a 4-byte signature and five 2-byte fields, 4 + 10 = 14,
    // which is crcOffset; a field added above would move it.
    put32(out, e.crc);
    put32(out, e.compressedSize);
    put32(out, e.size);
    put16(out, static_cast<uint32_t>(e.name.size()));
    put16(out, 0);  // extra
}

}  // namespace

bool storedAsIs(std::string_view name) {
    const AssetKind kind = kindForName(name);
    return kind == AssetKind::picture || kind == AssetKind::soundClip || hasExtension(name, ".glb");
}

void appendLocalHeader(std::vector<uint8_t>& out, const Entry& entry) {
    put32(out, 0x04034b50);
    putSharedFields(out, entry);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
}

Result<std::vector<uint8_t>> directoryAndEnd(const std::vector<Entry>& entries, uint64_t directoryOffset, std::string_view comment) {
    if (entries.size() > 0xFFFF) return fail("cannot write the archive: more than 65535 entries");
    if (comment.size() > 0xFFFF) return fail("cannot write the archive: the package name is too long");
    std::vector<uint8_t> out;
    for (const Entry& e : entries) {
        put32(out, 0x02014b50);
        put16(out, (3 << 8) | 20);  // made by Unix, version 2.0
        putSharedFields(out, e);
        put16(out, 0);  // comment
        put16(out, 0);  // disk
        put16(out, 0);  // internal attributes
        // The high half is a Unix mode because the made-by field above names Unix (3).
        put32(out, 0100644u << 16);  // external attributes: a regular file, rw-r--r--
        put32(out, e.offset);
        out.insert(out.end(), e.name.begin(), e.name.end());
    }
    const uint64_t directorySize = out.size();
    // Past this check both numbers fit 32 bits, so the casts below lose nothing.
    if (directoryOffset + directorySize > 0xFFFFFFFEu) return fail("cannot write the archive: it would pass 4 GiB");
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(entries.size()));
    put16(out, static_cast<uint32_t>(entries.size()));
    put32(out, static_cast<uint32_t>(directorySize));
    put32(out, static_cast<uint32_t>(directoryOffset));
    put16(out, static_cast<uint32_t>(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
}

Deflater::Deflater() : compressor_(libdeflate_alloc_compressor(9)) {}

void Deflater::Free::operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }

Status Deflater::deflate(std::span<const uint8_t> bytes, std::vector<uint8_t>& out) {
    if (!compressor_) return fail("out of memory for the compressor");
    // Sized for the worst case, then cut to what was made; libdeflate returns 0 when the output
    // does not fit.
    out.resize(libdeflate_deflate_compress_bound(compressor_.get(), bytes.size()));
    const size_t made = libdeflate_deflate_compress(compressor_.get(), bytes.data(), bytes.size(), out.data(), out.size());
    if (made == 0) return fail("it does not deflate");
    out.resize(made);
    return {};
}

}  // namespace velmo::zipwrite

/*
 * Parses a zip archive's central directory into a list of entries, reading headers only and
 * decompressing nothing. It finds the end record from the back of the bytes, checks the
 * directory's place and entry count, then walks the records in order and matches each with its
 * local header to learn where the data starts. A failed check ends the whole read with an error,
 * so callers never get a partial directory.
 */
#include "platform/assets/zip_directory.h"

#include <algorithm>
#include <cstring>

namespace velmo::zipdir {
namespace {

constexpr uint32_t endSignature = 0x06054b50;
constexpr uint32_t centralSignature = 0x02014b50;
constexpr uint32_t localSignature = 0x04034b50;
constexpr uint32_t zip64LocatorSignature = 0x07064b50;
constexpr uint64_t endRecordSize = 22;
constexpr uint64_t centralRecordSize = 46;
constexpr uint64_t localHeaderSize = 30;

// Built byte by byte, low byte first, so alignment and the host's byte order don't matter. The
// caller must have checked that the bytes exist.
uint32_t u16(const uint8_t* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8); }
uint32_t u32(const uint8_t* p) { return u16(p) | (u16(p + 2) << 16); }

}  // namespace

Result<Directory> read(std::span<const uint8_t> archive, uint64_t maxEntries) {
    const uint8_t* b = archive.data();
    const uint64_t size = archive.size();
    if (size < endRecordSize) return fail("not a zip archive: ", std::to_string(size), " bytes are too few");
    // The end record is the last 22 bytes plus a comment of up to 65535 bytes: search back.
    const uint64_t lowest = size - endRecordSize > 0xFFFF ? size - endRecordSize - 0xFFFF : 0;
    uint64_t end = size - endRecordSize;
    for (;;) {
        // The comment length must reach exactly to the end of the input, which passes over
        // signature bytes that merely occur inside a comment. With 100 bytes and a 10-byte comment
        // the record is at 68: 100 - 68 - 22 = 10.
        if (u32(b + end) == endSignature && u16(b + end + 20) == size - end - endRecordSize) break;
        if (end == lowest) return fail("not a zip archive: no end of central directory record");
        --end;
    }
    // The locator takes the 20 bytes directly before the end record; the first test keeps the read
    // from starting before the archive.
    if (end >= 20 && u32(b + end - 20) == zip64LocatorSignature) return fail("ZIP64 archives are not supported");
    if (u16(b + end + 4) != 0 || u16(b + end + 6) != 0) return fail("split (multi-disk) archives are not supported");
    const uint64_t count = u16(b + end + 10);
    if (u16(b + end + 8) != count) return fail("split (multi-disk) archives are not supported");
    const uint64_t directorySize = u32(b + end + 12);
    const uint64_t directoryOffset = u32(b + end + 16);
    if (!fits(directoryOffset, directorySize, end)) return fail("the central directory lies outside the archive");
    if (count > maxEntries) return fail("the archive has ", std::to_string(count), " entries, more than the limit ", std::to_string(maxEntries));
    if (count * centralRecordSize > directorySize) return fail("the central directory is too small for its ", std::to_string(count), " entries");

    Directory directory;
    directory.comment.assign(reinterpret_cast<const char*>(b + end + endRecordSize), u16(b + end + 20));
    directory.entries.reserve(count);  // backed: count records of 46 bytes fit the directory
    uint64_t at = directoryOffset;
    const uint64_t directoryEnd = directoryOffset + directorySize;
    for (uint64_t i = 0; i < count; ++i) {
        const std::string where = "entry " + std::to_string(i);
        // The fixed 46 bytes are checked first, because the lengths that give the full record size
        // are read from inside them.
        if (!fits(at, centralRecordSize, directoryEnd) || u32(b + at) != centralSignature) return fail(where, ": damaged central directory record");
        const uint8_t* r = b + at;
        const uint64_t nameLength = u16(r + 28);
        const uint64_t recordLength = centralRecordSize + nameLength + u16(r + 30) + u16(r + 32);
        if (!fits(at, recordLength, directoryEnd)) return fail(where, ": damaged central directory record");
        Entry entry;
        entry.name.assign(reinterpret_cast<const char*>(r + centralRecordSize), nameLength);
        const std::string named = "entry \"" + entry.name + "\"";
        const uint32_t flags = u16(r + 8);
        const uint32_t method = u16(r + 10);
        // Bit 0 marks encryption and bit 6 strong encryption.
        if (flags & 0x0041) return fail(named, " is encrypted");
        if (method != 0 && method != 8) return fail(named, " uses compression method ", std::to_string(method), "; only stored and deflate are supported");
        entry.method = static_cast<Method>(method);
        entry.crc32 = u32(r + 16);
        entry.compressedSize = u32(r + 20);
        entry.size = u32(r + 24);
        const uint64_t local = u32(r + 42);
        // All ones means the real value is held in a ZIP64 extra field, so it must not be taken as
        // a size or offset.
        if (entry.compressedSize == 0xFFFFFFFFu || entry.size == 0xFFFFFFFFu || local == 0xFFFFFFFFu || u16(r + 34) == 0xFFFF) {
            return fail(named, ": ZIP64 records are not supported");
        }
        if (u16(r + 34) != 0) return fail(named, ": split (multi-disk) archives are not supported");
        if (entry.method == Method::stored && entry.compressedSize != entry.size) {
            return fail(named, " is stored but declares ", std::to_string(entry.size), " bytes for ", std::to_string(entry.compressedSize));
        }
        // The extra 64 bytes leave room for tiny entries, where the ratio alone would allow little
        // or nothing.
        if (entry.method == Method::deflated && entry.size > entry.compressedSize * maxDeflateRatio + 64) {
            return fail(named, " declares ", std::to_string(entry.size), " bytes, more than its ", std::to_string(entry.compressedSize),
                        " compressed bytes can hold");
        }
        // The local header: same name and method, data inside the part before the directory.
        if (!fits(local, localHeaderSize, directoryOffset) || u32(b + local) != localSignature) {
            return fail(named, ": no local header at offset ", std::to_string(local));
        }
        const uint8_t* l = b + local;
        const uint64_t localName = u16(l + 26);
        // The lengths and the name's range are tested before memcmp, so the comparison stays
        // within the bytes ahead of the directory.
        if (u16(l + 8) != method || localName != nameLength || !fits(local + localHeaderSize, localName, directoryOffset) ||
            std::memcmp(l + localHeaderSize, entry.name.data(), nameLength) != 0) {
            return fail(named, ": the local header does not match the central directory");
        }
        // The local extra field may differ in length from the central one, so the local length
        // counts here. A header at 0 with a 5-byte name and no extra field puts the data at 35.
        entry.dataOffset = local + localHeaderSize + localName + u16(l + 28);
        if (!fits(entry.dataOffset, entry.compressedSize, directoryOffset)) return fail(named, ": its data runs past the end of the archive");
        directory.entries.push_back(std::move(entry));
        at += recordLength;
    }
    return directory;
}

}  // namespace velmo::zipdir

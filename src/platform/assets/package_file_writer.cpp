/*
 * Streams a zip archive into an atomically replaced output file. create() opens the file and, for
 * scrambled output, first writes a header whose length becomes base_. add() and addFile() both go
 * through begin(), which checks the name and limits and fixes the entry's offset, then write a
 * local header and data and record the entry in entries_. finish() must come last: it turns
 * entries_ into the directory, scrambles both ends if asked, and commits.
 */
#include "platform/assets/package_file_writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/assets/asset_package.h"
#include "platform/assets/scrambled_package.h"
#include "platform/crc32.h"
#include "platform/entry_name.h"

namespace velmo {
namespace {

constexpr size_t blockSize = 1 << 20;
// The largest size or offset accepted, 4294967294: one below 0xFFFFFFFF, which zip reserves to
// mean that the real value is in a zip64 record.
constexpr uint64_t zipLimit = 0xFFFFFFFEu;

// Closes the descriptor on every return path of addFile(); a negative fd means the open failed and
// there is nothing to close.
struct Source {
    int fd = -1;
    ~Source() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Result<PackageFileWriter> PackageFileWriter::create(const std::string& path, PackageFileOptions options) {
    auto file = AtomicFile::create(path);
    if (!file) return file.error();
    uint64_t base = 0;
    if (options.scrambledNameUnits) {
        if (options.key.size() != scrambled::keyLength) {
            return fail("the key must be ", std::to_string(scrambled::keyLength), " bytes, not ", std::to_string(options.key.size()));
        }
        // One byte per name unit on top of the fixed part, so the header's length, and with it
        // base_, depends on the final name.
        std::vector<uint8_t> header(*options.scrambledNameUnits + scrambled::headerBase);
        scrambled::fillHeader(header);
        if (auto s = file->write(header); !s) return s.error();
        base = header.size();
    }
    return PackageFileWriter(std::move(file).value(), std::move(options), base);
}

Result<zipwrite::Entry> PackageFileWriter::begin(const std::string& name, uint64_t size, bool deflated) {
    if (!isSafeEntryName(name) || name.back() == '/') return fail("unsafe entry name \"", name, "\"");
    if (names_.count(name)) return fail("entry \"", name, "\" is added twice");
    if (entries_.size() >= 0xFFFF) return fail("cannot write the archive: more than 65535 entries");
    // Zip offsets count from the archive's start, not the file's: with a base_ of 100 and 250
    // bytes written, the entry's offset is 150.
    const uint64_t offset = file_.size() - base_;
    // Keeps both casts to 32 bits below from dropping bits.
    if (size > zipLimit || offset > zipLimit) return fail("cannot write the archive: it would pass 4 GiB");
    names_.insert(name);
    return zipwrite::Entry{name, 0, 0, static_cast<uint32_t>(size), static_cast<uint32_t>(offset), deflated};
}

Status PackageFileWriter::add(const std::string& name, std::span<const uint8_t> bytes) {
    auto entry = begin(name, bytes.size(), !zipwrite::storedAsIs(name));
    if (!entry) return entry.error();
    zipwrite::Entry& e = entry.value();
    e.crc = crc32(bytes);
    std::span<const uint8_t> data = bytes;
    if (e.deflated) {
        if (auto s = deflater_.deflate(bytes, packed_); !s) return fail("cannot write the archive: ", name, ": ", s.message());
        // A view into packed_, which must stay untouched until the write below is done.
        data = packed_;
    }
    e.compressedSize = static_cast<uint32_t>(data.size());
    buffer_.clear();
    zipwrite::appendLocalHeader(buffer_, e);
    if (auto s = file_.write(buffer_); !s) return s;
    if (auto s = file_.write(data); !s) return s;
    // Recorded only after both writes succeed, so the directory never lists an entry whose data
    // failed to go out.
    entries_.push_back(std::move(e));
    return {};
}

Status PackageFileWriter::addFile(const std::string& name, const std::string& sourcePath) {
    Source source{::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC)};
    if (source.fd < 0) return fail("cannot read ", sourcePath, ": ", std::strerror(errno));
    struct stat info {};
    if (::fstat(source.fd, &info) != 0 || !S_ISREG(info.st_mode)) return fail("cannot read ", sourcePath, ": not a regular file");
    const auto size = static_cast<uint64_t>(info.st_size);
    // read() may return fewer bytes than asked, so this loops; a result below `want` means the end
    // of the file was reached.
    const auto readAll = [&](uint8_t* into, size_t want) -> Result<size_t> {
        size_t got = 0;
        while (got < want) {
            const ssize_t n = ::read(source.fd, into + got, want - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail("cannot read ", sourcePath, ": ", std::strerror(errno));
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        return got;
    };
    const auto changed = [&] { return fail("cannot read ", sourcePath, ": it changed size while it was packed"); };

    if (!zipwrite::storedAsIs(name)) {
        // Deflated whole (one entry at a time): templates and texts, small next to the media.
        if (size > zipLimit) return fail("cannot write the archive: it would pass 4 GiB");
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        auto got = readAll(bytes.data(), bytes.size());
        if (!got) return got.error();
        // Tries one byte past the recorded size to catch growth: for a 10-byte file now holding
        // 12, the first read gets 10 and the probe gets 1.
        uint8_t probe = 0;
        auto more = readAll(&probe, 1);
        if (got.value() != bytes.size() || !more || more.value() != 0) return changed();
        return add(name, bytes);
    }
    auto entry = begin(name, size, false);
    if (!entry) return entry.error();
    zipwrite::Entry& e = entry.value();
    e.compressedSize = e.size;
    buffer_.clear();
    zipwrite::appendLocalHeader(buffer_, e);
    // A position in the file, base_ included, because writeAt() below needs that rather than the
    // entry's archive offset.
    const uint64_t header = file_.size();
    if (auto s = file_.write(buffer_); !s) return s;
    // Copied through in blocks, each one's CRC taken while it is in cache; the header gets the
    // CRC once the data is written.
    buffer_.resize(blockSize);
    uint32_t crc = 0;
    uint64_t copied = 0;
    while (true) {
        auto got = readAll(buffer_.data(), buffer_.size());
        if (!got) return got.error();
        if (got.value() == 0) break;
        copied += got.value();
        // Tested before the write, so bytes beyond the size already in the header are not written;
        // a source that shrank is caught after the loop.
        if (copied > size) return changed();
        const std::span<const uint8_t> block(buffer_.data(), got.value());
        crc = crc32(block, crc);
        if (auto s = file_.write(block); !s) return s;
    }
    if (copied != size) return changed();
    e.crc = crc;
    // Zip fields are little-endian: 0x11223344 is written as 44 33 22 11.
    const uint8_t crcBytes[4] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc >> 16),
                                 static_cast<uint8_t>(crc >> 24)};
    if (auto s = file_.writeAt(header + zipwrite::crcOffset, crcBytes); !s) return s;
    entries_.push_back(std::move(e));
    return {};
}

Status PackageFileWriter::finish() {
    const std::string comment = options_.packageName.empty() ? std::string() : packageNameComment(options_.packageName);
    // Takes the directory's offset from the current size, so it must run before the directory
    // itself is written.
    auto directory = zipwrite::directoryAndEnd(entries_, file_.size() - base_, comment);
    if (!directory) return directory.error();
    if (auto s = file_.write(directory.value()); !s) return s;
    if (options_.scrambledNameUnits) {
        // The layout depends on the file's full length, so it is computed only once the directory
        // is in.
        auto layout = scrambled::layoutToWrite(file_.size(), *options_.scrambledNameUnits, options_.key);
        if (!layout) return layout.error();
        // The two scrambled ends, read back, XORed and written over.
        for (const auto& [from, length] : {std::pair<uint64_t, uint64_t>{0, layout->headLength},
                                          std::pair<uint64_t, uint64_t>{layout->tailOffset, scrambled::tailLength}}) {
            std::vector<uint8_t> piece(length);
            if (auto s = file_.readAt(from, piece); !s) return s;
            scrambled::scrambleRange(piece, from, layout.value(), options_.key);
            if (auto s = file_.writeAt(from, piece); !s) return s;
        }
    }
    return file_.commit();
}

}  // namespace velmo

// MappedFile: a whole file mapped into memory with a private, writable mapping. Pages are
// read from the file on first touch and copied only when written, so changing a few bytes
// in place (unscrambling a package's head and tail) costs a page or two, and the file on
// disk never changes. Where mapping is not available the file is read into one buffer,
// with the same interface.
//
// Checking: crc32() computes the CRC-32 of a range as the object holds it. A mapped file's
// range is read through the mapping, so checking an entry maps the pages its decoder reads
// next and every byte comes from the file once. A file taken in with read() has its blocks'
// CRCs computed as they arrive, and crc32() combines them, so checking costs no second pass
// over memory; markWritten() tells it which blocks were changed in place since (they are
// computed again from memory).
//
// Ownership: the mapping and the descriptor live as long as the object; share it with a
// shared_ptr when a package keeps reading from it.
//
// Thread safety: a MappedFile is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace velmo {

class MappedFile {
public:
    static Result<std::shared_ptr<MappedFile>> open(const std::string& path);
    // The whole file read into private memory instead (nothing of the file stays mapped, so
    // a file truncated meanwhile cannot raise SIGBUS): large pages where the system has
    // them, not zero-filled first. For tools that read files they do not control.
    static Result<std::shared_ptr<MappedFile>> read(const std::string& path);

    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<uint8_t> bytes() { return {data_, size_}; }
    std::span<const uint8_t> bytes() const { return {data_, size_}; }
    size_t size() const { return size_; }

    // Records that [offset, offset + length) was changed in place (see above).
    void markWritten(uint64_t offset, uint64_t length);
    // The CRC-32 of [offset, offset + length) of the mapped bytes; the range must lie inside.
    Result<uint32_t> crc32(uint64_t offset, uint64_t length) const;

    struct Key {
    private:
        friend class MappedFile;
        Key() = default;
    };
    explicit MappedFile(Key) {}

private:
    std::string path_;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
    bool anonymous_ = false;  // read(): private memory, unmapped on destruction
    int fd_ = -1;
    std::vector<uint8_t> fallback_;
    // read(): the CRC-32 of every block as it arrived (still in cache then), so a range's
    // CRC is the combination of its whole blocks plus its two partial ends; a block
    // changed later (markWritten) is computed again from memory.
    static constexpr size_t blockSize = 128 << 10;
    std::vector<uint32_t> blockCrcs_;
    std::vector<bool> blockChanged_;
};

}  // namespace velmo

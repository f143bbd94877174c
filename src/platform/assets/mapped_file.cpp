/*
 * Gives a file's bytes as one writable block of memory and computes checksums over ranges of it.
 * open() maps the file, or falls back to a buffer when mapping fails; read() copies it into
 * anonymous memory and stores one CRC per block on the way. crc32() later joins those stored
 * values through crcCombine and goes over the bytes themselves for partial or changed blocks. Code
 * that changes bytes after read() must call markWritten before asking for a CRC, or the stored
 * value of the old bytes is used.
 */
#include "platform/assets/mapped_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/crc32.h"
#include "platform/files.h"

namespace velmo {
namespace {

// CRC-32 of two runs joined, from the CRC of each and the second's length (the method of
// zlib's crc32_combine: multiply by x^(8 * length) modulo the CRC polynomial).
constexpr uint32_t crcPolynomial = 0xEDB88320u;

// Polynomials are held with the lowest power in the top bit: bit 31 is x^0 and bit 30 is x^1. The
// loop ends at the last set bit of a, so a must not be zero; the callers here pass powers of x,
// which never are, while b may be zero.
uint32_t multiplyModP(uint32_t a, uint32_t b) {
    uint32_t m = 1u << 31;
    uint32_t p = 0;
    for (;;) {
        if (a & m) {
            p ^= b;
            if ((a & (m - 1)) == 0) break;
        }
        m >>= 1;
        // Multiplies b by x: a shift right in this bit order, with the polynomial folded in when a
        // term drops off the end.
        b = (b & 1) ? (b >> 1) ^ crcPolynomial : b >> 1;
    }
    return p;
}

// Computes x^(n * 2^k) by squaring, where table[i] holds x^(2^i). For n = 5 and k = 3 it
// multiplies table[3] and table[5]: x^8 * x^32 = x^40, which is five bytes of eight bits.
uint32_t xPowerModP(uint64_t n, unsigned k) {
    static const auto table = [] {
        std::array<uint32_t, 32> t{};
        uint32_t p = 1u << 30;  // x^1
        t[0] = p;
        for (size_t i = 1; i < t.size(); ++i) t[i] = p = multiplyModP(p, p);
        return t;
    }();
    uint32_t p = 1u << 31;  // x^0
    while (n) {
        if (n & 1) p = multiplyModP(table[k & 31], p);
        n >>= 1;
        ++k;
    }
    return p;
}

uint32_t crcCombine(uint32_t first, uint32_t second, uint64_t secondLength) {
    return multiplyModP(xPowerModP(secondLength, 3), first) ^ second;
}

// Closes the descriptor on every early return; setting fd to -1 hands it to another owner.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Result<std::shared_ptr<MappedFile>> MappedFile::open(const std::string& path) {
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return fail("cannot open ", path, ": ", std::strerror(errno));
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return fail("cannot read the size of ", path, ": ", std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return fail(path, " is not a regular file");

    auto mapped = std::make_shared<MappedFile>(Key());
    mapped->path_ = path;
    mapped->size_ = static_cast<size_t>(info.st_size);
    // mmap refuses a length of zero, so an empty file is returned with a null data pointer and
    // size 0.
    if (mapped->size_ == 0) return mapped;

    // A private mapping may be writable although the descriptor is read-only, because writes go to
    // copied pages.
    void* address = ::mmap(nullptr, mapped->size_, PROT_READ | PROT_WRITE, MAP_PRIVATE, file.fd, 0);
    if (address != MAP_FAILED) {
        mapped->data_ = static_cast<uint8_t*>(address);
        mapped->mapped_ = true;
        mapped->fd_ = file.fd;
        file.fd = -1;
        return mapped;
    }
    // Some file systems cannot map: read the file once instead.
    Result<std::vector<uint8_t>> whole = readAll(path);
    if (!whole) return whole.error();
    mapped->fallback_ = std::move(whole).value();
    // The size is taken again from the bytes actually read, since the file may have changed length
    // after fstat.
    mapped->size_ = mapped->fallback_.size();
    mapped->data_ = mapped->fallback_.data();
    return mapped;
}

Result<std::shared_ptr<MappedFile>> MappedFile::read(const std::string& path) {
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return fail("cannot open ", path, ": ", std::strerror(errno));
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return fail("cannot read the size of ", path, ": ", std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return fail(path, " is not a regular file");
    auto read = std::make_shared<MappedFile>(Key());
    read->path_ = path;
    read->size_ = static_cast<size_t>(info.st_size);
    if (read->size_ == 0) return read;
    void* address = ::mmap(nullptr, read->size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) return fail("cannot read ", path, ": not enough memory for ", std::to_string(read->size_), " bytes");
#ifdef MADV_HUGEPAGE
    (void)::madvise(address, read->size_, MADV_HUGEPAGE);  // fewer faults for a big buffer
#endif
    // Set before the reading starts, so that an error return below releases the memory through the
    // destructor.
    read->data_ = static_cast<uint8_t*>(address);
    read->anonymous_ = true;
    // Block by block, each one's CRC taken while it is still in cache.
    const size_t blocks = (read->size_ + blockSize - 1) / blockSize;
    read->blockCrcs_.resize(blocks);
    read->blockChanged_.assign(blocks, false);
    for (size_t block = 0; block < blocks; ++block) {
        const size_t start = block * blockSize;
        // The last block may be short: a file of 300000 bytes has three blocks, the third starting
        // at 262144 with 37856 bytes.
        const size_t length = std::min(blockSize, read->size_ - start);
        size_t done = 0;
        while (done < length) {
            // One call may deliver fewer bytes than asked for, so the loop goes on until the block
            // is full; its CRC must cover the whole block.
            const ssize_t got = ::read(file.fd, read->data_ + start + done, length - done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return fail("cannot read ", path, ": ", std::strerror(errno));
            if (got == 0) return fail("cannot read ", path, ": it ended after ", std::to_string(start + done), " of ", std::to_string(read->size_), " bytes");
            done += static_cast<size_t>(got);
        }
        read->blockCrcs_[block] = velmo::crc32({read->data_ + start, length});
    }
    return read;
}

MappedFile::~MappedFile() {
    if (mapped_ || anonymous_) ::munmap(data_, size_);
    if (fd_ >= 0) ::close(fd_);
}

void MappedFile::markWritten(uint64_t offset, uint64_t length) {
    // Starts at the block that holds offset: 200 bytes at 131000 touch blocks 0 and 1. After
    // open() the list is empty and nothing is recorded.
    for (uint64_t at = offset - offset % blockSize; at < offset + length && at / blockSize < blockChanged_.size(); at += blockSize) {
        blockChanged_[at / blockSize] = true;
    }
}

Result<uint32_t> MappedFile::crc32(uint64_t offset, uint64_t length) const {
    if (!blockCrcs_.empty()) {
        uint32_t crc = 0;
        uint64_t at = offset;
        const uint64_t end = offset + length;
        while (at < end) {
            const uint64_t block = at / blockSize;
            const uint64_t blockEnd = std::min<uint64_t>((block + 1) * blockSize, size_);
            // A stored CRC fits only a block that lies whole in the range and is unchanged.
            // blockEnd is cut to the file's size, so a short last block qualifies too.
            if (at == block * blockSize && blockEnd <= end && !blockChanged_[block]) {
                crc = crcCombine(crc, blockCrcs_[block], blockEnd - at);
                at = blockEnd;
            } else {
                const uint64_t stop = std::min(end, blockEnd);
                crc = velmo::crc32({data_ + at, stop - at}, crc);
                at = stop;
            }
        }
        return crc;
    }
    // Mapped (or the fallback buffer): over the bytes as they are, so the pages read for the
    // check are the ones the entry's user reads next, from memory.
    return velmo::crc32({data_ + offset, length});
}

}  // namespace velmo

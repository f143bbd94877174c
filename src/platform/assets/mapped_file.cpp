#include "platform/assets/mapped_file.h"

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace velmo {
namespace {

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
    if (mapped->size_ == 0) return mapped;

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
    read->data_ = static_cast<uint8_t*>(address);
    read->anonymous_ = true;
    size_t done = 0;
    while (done < read->size_) {
        const ssize_t got = ::read(file.fd, read->data_ + done, std::min<size_t>(read->size_ - done, size_t{1} << 30));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail("cannot read ", path, ": ", std::strerror(errno));
        if (got == 0) return fail("cannot read ", path, ": it ended after ", std::to_string(done), " of ", std::to_string(read->size_), " bytes");
        done += static_cast<size_t>(got);
    }
    return read;
}

MappedFile::~MappedFile() {
    if (mapped_ || anonymous_) ::munmap(data_, size_);
    if (fd_ >= 0) ::close(fd_);
}

Result<uint32_t> MappedFile::crc32(uint64_t offset, uint64_t length) const {
    if (!mapped_) return static_cast<uint32_t>(libdeflate_crc32(0, data_ + offset, length));
    // Blocks small enough to stay in cache between the read and the CRC.
    constexpr size_t blockSize = 128 << 10;
    thread_local std::unique_ptr<uint8_t[]> block(new uint8_t[blockSize]);
    uint32_t crc = 0;
    uint64_t at = offset;
    const uint64_t end = offset + length;
    while (at < end) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(blockSize, end - at));
        const ssize_t got = ::pread(fd_, block.get(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail("cannot read ", path_, ": ", std::strerror(errno));
        if (got == 0) return fail("cannot read ", path_, ": it is shorter than when it was opened");
        // Bytes changed in place are taken from the mapping.
        for (const auto& [from, count] : written_) {
            const uint64_t lo = std::max<uint64_t>(from, at);
            const uint64_t hi = std::min<uint64_t>(from + count, at + static_cast<uint64_t>(got));
            if (lo < hi) std::memcpy(block.get() + (lo - at), data_ + lo, hi - lo);
        }
        crc = static_cast<uint32_t>(libdeflate_crc32(crc, block.get(), static_cast<size_t>(got)));
        at += static_cast<uint64_t>(got);
    }
    return crc;
}

}  // namespace velmo

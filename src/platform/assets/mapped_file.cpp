#include "platform/assets/mapped_file.h"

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
    mapped->size_ = static_cast<size_t>(info.st_size);
    if (mapped->size_ == 0) return mapped;

    void* address = ::mmap(nullptr, mapped->size_, PROT_READ | PROT_WRITE, MAP_PRIVATE, file.fd, 0);
    if (address != MAP_FAILED) {
        mapped->data_ = static_cast<uint8_t*>(address);
        mapped->mapped_ = true;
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

MappedFile::~MappedFile() {
    if (mapped_) ::munmap(data_, size_);
}

}  // namespace velmo

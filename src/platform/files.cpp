#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <new>
#include <system_error>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// The system's text for an errno value ("No such file or directory"); thread-safe,
// unlike strerror.
std::string reason(int error) { return std::system_category().message(error); }

Error failure(std::string_view verb, const std::string& path, int error) {
    return fail(std::string(verb), " ", path, ": ", reason(error));
}

// Closes the descriptor it holds when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports the result: for written files a failed close is a failed write.
    int close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// Writes every byte, retrying interrupted and partial writes. Returns 0 or an errno value.
int writeFully(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const size_t chunk = std::min<size_t>(size - done, size_t{1} << 30);
        const ssize_t written = ::write(fd, data + done, chunk);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return EIO;
        done += static_cast<size_t>(written);
    }
    return 0;
}

int fsyncRetrying(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// "a/b/" -> "a/b"; "/" stays "/". A trailing slash would make the system resolve a
// symbolic link at the end of the path, which removeTree must never do.
std::string withoutTrailingSlashes(const std::string& path) {
    std::string result = path;
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

// A name for a temporary file that no other writer in this or another process picks.
std::string temporarySuffix() {
    static std::atomic<uint64_t> counter{0};
    const uint64_t count = counter.fetch_add(1, std::memory_order_relaxed);
    const uint64_t ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    uint64_t mixed = ticks ^ (static_cast<uint64_t>(::getpid()) << 32) ^ (count * 0x9E3779B97F4A7C15ull);
    mixed ^= mixed >> 29;
    static constexpr char digits[] = "0123456789abcdef";
    std::string suffix;
    for (int i = 0; i < 12; ++i) {
        suffix.push_back(digits[mixed & 15]);
        mixed >>= 4;
    }
    return suffix;
}

// Deletes everything inside the open folder dirFd; `shown` is its path for messages.
Status removeContents(int dirFd, const std::string& shown) {
    // Collect the names first, then delete: removing entries while a listing is open may
    // make the listing skip or repeat entries.
    std::vector<std::string> names;
    {
        const int listFd = ::dup(dirFd);
        if (listFd < 0) return failure("cannot list", shown, errno);
        DIR* listing = ::fdopendir(listFd);
        if (listing == nullptr) {
            const int error = errno;
            ::close(listFd);
            return failure("cannot list", shown, error);
        }
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(listing);
            if (entry == nullptr) break;
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            names.emplace_back(name);
        }
        const int error = errno;
        ::closedir(listing);
        if (error != 0) return failure("cannot list", shown, error);
    }

    for (const std::string& name : names) {
        const std::string childShown = shown + "/" + name;
        struct stat info {};
        if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return failure("cannot remove", childShown, errno);
        }
        if (S_ISDIR(info.st_mode)) {
            // O_NOFOLLOW: if the folder was swapped for a link since fstatat, this fails
            // instead of descending into the link's target.
            Descriptor child(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.valid()) return failure("cannot remove", childShown, errno);
            if (Status status = removeContents(child.get(), childShown); !status) return status;
            child.close();
            if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
                return failure("cannot remove", childShown, errno);
            }
        } else if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
            return failure("cannot remove", childShown, errno);
        }
    }
    return {};
}

}  // namespace

bool exists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::status(path, error));
}

bool isFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(fs::status(path, error));
}

bool isDirectory(const std::string& path) {
    std::error_code error;
    return fs::is_directory(fs::status(path, error));
}

Status createDirectories(const std::string& path) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) return fail("cannot create folder ", path, ": ", error.message());
    if (!isDirectory(path)) return failure("cannot create folder", path, ENOTDIR);
    return {};
}

Status removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return failure("cannot remove", path, errno);
    return {};
}

Status removeTree(const std::string& given) {
    const std::string path = withoutTrailingSlashes(given);
    if (path == "/") return failure("cannot remove", path, EPERM);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return failure("cannot remove", path, errno);
    if (S_ISLNK(info.st_mode)) return fail("cannot remove ", path, ": is a symbolic link, not a folder");
    if (!S_ISDIR(info.st_mode)) return failure("cannot remove", path, ENOTDIR);

    Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return failure("cannot remove", path, errno);
    if (Status status = removeContents(folder.get(), path); !status) return status;
    folder.close();
    if (::rmdir(path.c_str()) != 0) return failure("cannot remove", path, errno);
    return {};
}

Status copyFile(const std::string& from, const std::string& to) {
    Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.valid()) return failure("cannot read", from, errno);
    struct stat info {};
    if (::fstat(source.get(), &info) != 0) return failure("cannot read", from, errno);
    if (S_ISDIR(info.st_mode)) return failure("cannot read", from, EISDIR);

    // O_EXCL: an existing destination (a dangling link included) is refused by the system
    // itself, so there is no window between a test and the creation.
    Descriptor destination(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!destination.valid()) return failure("cannot create", to, errno);

    auto abandon = [&](Error error) -> Status {
        destination.close();
        ::unlink(to.c_str());
        return error;
    };

    std::vector<uint8_t> buffer(size_t{1} << 16);
    for (;;) {
        const ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return abandon(failure("cannot read", from, errno));
        }
        if (got == 0) break;
        if (const int error = writeFully(destination.get(), buffer.data(), static_cast<size_t>(got)); error != 0) {
            return abandon(failure("cannot write", to, error));
        }
    }
    if (const int error = destination.close(); error != 0) {
        ::unlink(to.c_str());
        return failure("cannot write", to, error);
    }
    return {};
}

namespace {

// Reads bytes [done, bytes.size()) of an open file of `size` bytes into `bytes`.
Status readRange(int fd, const std::string& path, std::vector<uint8_t>& bytes, size_t done, uint64_t size) {
    while (done < bytes.size()) {
        const size_t chunk = std::min<size_t>(bytes.size() - done, size_t{1} << 30);
        const ssize_t got = ::read(fd, bytes.data() + done, chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return failure("cannot read", path, errno);
        }
        if (got == 0) {
            return fail("cannot read ", path, ": file ended after ", std::to_string(done), " of ", std::to_string(size),
                        " bytes");
        }
        done += static_cast<size_t>(got);
    }
    return {};
}

Status resizeFor(std::vector<uint8_t>& bytes, uint64_t size, const std::string& path) {
    if (size > bytes.max_size()) return fail("cannot read ", path, ": file too large (", std::to_string(size), " bytes)");
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return fail("cannot read ", path, ": not enough memory for ", std::to_string(size), " bytes");
    }
    return {};
}

}  // namespace

Result<std::vector<uint8_t>> readAll(const std::string& path, ReadAccess access) {
    return readAllChecked(path, 0, nullptr, access);
}

Result<std::vector<uint8_t>> readAllChecked(const std::string& path, size_t headBytes, const HeadCheck& accept,
                                            ReadAccess access) {
    const int mode = access == ReadAccess::readWrite ? O_RDWR : O_RDONLY;
    Descriptor file(::open(path.c_str(), mode | O_CLOEXEC));
    if (!file.valid()) return failure("cannot read", path, errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return failure("cannot read", path, errno);
    if (S_ISDIR(info.st_mode)) return failure("cannot read", path, EISDIR);
    if (!S_ISREG(info.st_mode)) return fail("cannot read ", path, ": not a regular file");

    const auto size = static_cast<uint64_t>(info.st_size);
    std::vector<uint8_t> bytes;
    if (accept) {
        if (auto s = resizeFor(bytes, std::min<uint64_t>(size, headBytes), path); !s) return s.error();
        if (auto s = readRange(file.get(), path, bytes, 0, size); !s) return s.error();
        if (auto s = accept(size, bytes); !s) return s.error();
    }
    const size_t head = bytes.size();
    if (auto s = resizeFor(bytes, size, path); !s) return s.error();
    if (auto s = readRange(file.get(), path, bytes, head, size); !s) return s.error();
    return bytes;
}

namespace {

// A save's temporary is "." + the name's start + ".tmp-" + 12 hex digits, the name cut so
// that the whole stays within the 255-byte limit of a folder entry.
constexpr size_t kTemporaryTailSize = std::string_view(".tmp-").size() + 12;

std::string temporaryStem(const std::string& name) {
    const size_t room = 255 - 1 - kTemporaryTailSize;
    return "." + name.substr(0, std::min(name.size(), room)) + ".tmp-";
}

// Removes the temporaries ".<name>.tmp-*" that saves of `name` killed midway left in the
// folder. A save holds a lock on its temporary while it lives (the system drops it when the
// process dies), so one that can be locked belongs to nobody any more.
void removeStaleTemporaries(const std::string& folderPrefix, const std::string& name) {
    const std::string folder = folderPrefix.empty() ? std::string(".") : folderPrefix;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return;
    const std::string prefix = temporaryStem(name);
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::string_view(entry->d_name).starts_with(prefix)) stale.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    for (const std::string& candidate : stale) {
        const std::string path = folderPrefix + candidate;
        Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file.valid() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
        ::unlink(path.c_str());
    }
}

// A fresh temporary file beside `path`, opened with `access` (O_WRONLY or O_RDWR), locked,
// its name in `temporary`. The temporary lives in the same folder so that the rename over
// `path` stays on one file system and is atomic; the leading dot keeps it out of casual
// listings. Its lock tells later saves that it is in use (see removeStaleTemporaries).
Result<int> openTemporaryBeside(const std::string& path, int access, std::string& temporary) {
    const size_t slash = path.rfind('/');
    const std::string folderPrefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return failure("cannot write", path, EISDIR);
    removeStaleTemporaries(folderPrefix, name);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // A name near the 255-byte limit keeps only its start in the temporary's name, so
        // that every name that fits a folder can be written.
        temporary = folderPrefix + temporaryStem(name) + temporarySuffix();
        fd = ::open(temporary.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return failure("cannot write", path, errno);
    }
    if (fd < 0) return failure("cannot write", path, EEXIST);
    // Fresh and exclusive, so this cannot conflict; a file system without locks simply
    // leaves the temporary unprotected.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    return fd;
}

}  // namespace

Result<AtomicFile> AtomicFile::create(const std::string& path) {
    AtomicFile file;
    file.path_ = path;
    Result<int> opened = openTemporaryBeside(path, O_RDWR, file.temporary_);
    if (!opened) return opened.error();
    file.fd_ = *opened;
    return file;
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)), temporary_(std::move(other.temporary_)), fd_(std::exchange(other.fd_, -1)),
      size_(other.size_) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        this->~AtomicFile();
        path_ = std::move(other.path_);
        temporary_ = std::move(other.temporary_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

AtomicFile::~AtomicFile() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(temporary_.c_str());
}

Status AtomicFile::failed(int error) {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temporary_.c_str());
        fd_ = -1;
    }
    return failure("cannot write", path_, error);
}

Status AtomicFile::write(std::span<const uint8_t> bytes) {
    if (fd_ < 0) return failure("cannot write", path_, EBADF);
    if (int error = writeFully(fd_, bytes.data(), bytes.size()); error != 0) return failed(error);
    size_ += bytes.size();
    return {};
}

Status AtomicFile::writeAt(uint64_t offset, std::span<const uint8_t> bytes) {
    if (fd_ < 0) return failure("cannot write", path_, EBADF);
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(errno);
        done += static_cast<size_t>(n);
    }
    return {};
}

Status AtomicFile::readAt(uint64_t offset, std::span<uint8_t> into) const {
    if (fd_ < 0) return failure("cannot read", temporary_, EBADF);
    for (size_t done = 0; done < into.size();) {
        const ssize_t n = ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failure("cannot read", temporary_, errno);
        if (n == 0) return failure("cannot read", temporary_, EIO);
        done += static_cast<size_t>(n);
    }
    return {};
}

Status AtomicFile::commit() {
    if (fd_ < 0) return failure("cannot write", path_, EBADF);
    if (int error = fsyncRetrying(fd_); error != 0) return failed(error);
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary_.c_str());
        return failure("cannot write", path_, error);
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary_.c_str());
        return failure("cannot write", path_, error);
    }
    // Make the rename itself durable. Some file systems refuse fsync on a folder; the new
    // content is complete either way, so this step's failure is not reported.
    const size_t slash = path_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path_.substr(0, slash + 1);
    Descriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.valid()) fsyncRetrying(folderFd.get());
    return {};
}

Status writeAllAtomic(const std::string& path, std::span<const uint8_t> bytes) {
    Result<AtomicFile> file = AtomicFile::create(path);
    if (!file) return file.error();
    if (Status written = file->write(bytes); !written) return written;
    return file->commit();
}

Status writeAllAtomic(const std::string& path, std::string_view text) {
    return writeAllAtomic(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

namespace {

Result<FileStream> streamOf(int fd, const std::string& path) {
    std::FILE* stream = ::fdopen(fd, "r+b");
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        return failure("cannot open", path, error);
    }
    return FileStream(stream);
}

}  // namespace

Result<FileStream> openRegularFile(const std::string& path, bool create, bool* created) {
    if (created != nullptr) *created = false;
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags);
    if (fd < 0 && errno == ENOENT && create) {
        fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0 && created != nullptr) *created = true;
    }
    if (fd < 0) {
        if (errno == ELOOP) return fail("cannot open ", path, ": a symbolic link, not a regular file");
        return failure("cannot open", path, errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return failure("cannot open", path, error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail("cannot open ", path, ": not a regular file");
    }
    // Back to blocking reads and writes (the flag only kept the open itself from waiting).
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return streamOf(fd, path);
}

Result<FileStream> createBeside(const std::string& path, std::string& temporary) {
    Result<int> opened = openTemporaryBeside(path, O_RDWR, temporary);
    if (!opened) return opened.error();
    return streamOf(*opened, temporary);
}

Status replaceFile(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return failure("cannot replace", to, errno);
    return {};
}

Status appendText(const std::string& path, std::string_view text) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!file.valid()) return failure("cannot append to", path, errno);
    if (int error = writeFully(file.get(), reinterpret_cast<const uint8_t*>(text.data()), text.size()); error != 0) {
        return failure("cannot append to", path, error);
    }
    if (int error = file.close(); error != 0) return failure("cannot append to", path, error);
    return {};
}

Result<std::vector<std::string>> listDirectory(const std::string& path) {
    std::error_code error;
    fs::directory_iterator it(path, error);
    if (error) return fail("cannot list ", path, ": ", error.message());
    std::vector<std::string> names;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    if (error) return fail("cannot list ", path, ": ", error.message());
    return names;
}

}  // namespace velmo

// MappedFile: a whole file mapped into memory with a private, writable mapping. Pages are
// read from the file on first touch and copied only when written, so changing a few bytes
// in place (unscrambling a package's head and tail) costs a page or two, and the file on
// disk never changes. Where mapping is not available the file is read into one buffer,
// with the same interface.
//
// Ownership: the mapping lives as long as the object; share it with a shared_ptr when a
// package keeps reading from it.
//
// Thread safety: a MappedFile is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace velmo {

class MappedFile {
public:
    static Result<std::shared_ptr<MappedFile>> open(const std::string& path);

    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<uint8_t> bytes() { return {data_, size_}; }
    std::span<const uint8_t> bytes() const { return {data_, size_}; }
    size_t size() const { return size_; }

    struct Key {
    private:
        friend class MappedFile;
        Key() = default;
    };
    explicit MappedFile(Key) {}

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
    std::vector<uint8_t> fallback_;
};

}  // namespace velmo

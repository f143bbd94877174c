// Files and folders as values. Every operation takes a plain path (UTF-8 text, used as
// given: nothing is normalised or joined here) and reports failure as a Status or Result
// whose message names the path and the system's reason, for example
// "cannot read /x/y: No such file or directory". Nothing throws and nothing logs.
//
// Whole-file reads use 64-bit sizes and loop until the whole length has arrived; a file
// that turns out shorter than its reported size is an error, never a silently short
// buffer. Whole-file writes go through a temporary file in the same folder that is
// written, flushed to the device and renamed over the target, so a reader (or a crash)
// sees either the old content or the new, never a torn file.
//
// removeTree never follows a symbolic link: a link inside the tree is removed as a link
// and whatever it points to is left alone.
//
// Ownership: no operation keeps a handle or any state after it returns.
// Thread safety: every operation may be called from any thread; operations on the same
// paths from several threads race the way the file system's own calls do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace velmo {

// True where the path names something (links are followed; a dangling link is false).
bool exists(const std::string& path);
// True for a regular file (links followed).
bool isFile(const std::string& path);
// True for a folder (links followed).
bool isDirectory(const std::string& path);

// Creates the folder and any missing parents. An existing folder is success; an existing
// file (or a parent that is a file) is an error.
Status createDirectories(const std::string& path);

// Removes one file or symbolic link. A missing path or a folder is an error.
Status removeFile(const std::string& path);

// Removes the folder and everything in it. The path must name a real folder: a missing
// path, a file or a symbolic link is an error and nothing is touched. Inside the tree,
// links are removed as links, never followed. On an error part of the tree may be gone.
Status removeTree(const std::string& path);

// Copies a file's bytes to a new file. The destination must not exist: an existing
// destination is an error and stays exactly as it was. On a failure after the destination
// was created, the partial copy is removed.
Status copyFile(const std::string& from, const std::string& to);

enum class ReadAccess {
    readOnly,
    // Opens the file for reading and writing (only reads are done): a file that cannot be
    // written fails to open.
    readWrite,
};

// The whole content of a regular file.
Result<std::vector<uint8_t>> readAll(const std::string& path, ReadAccess access = ReadAccess::readOnly);

// The same, for readers that can tell from a file's start what it may cost: `accept` sees
// the file's size and its first headBytes (all of a shorter file) before anything else is
// read or allocated, and an error it returns is the read's result.
using HeadCheck = std::function<Status(uint64_t size, std::span<const uint8_t> head)>;
Result<std::vector<uint8_t>> readAllChecked(const std::string& path, size_t headBytes, const HeadCheck& accept,
                                            ReadAccess access = ReadAccess::readOnly);

// Replaces the file's content with exactly these bytes: a temporary file next to it is
// written, flushed (fsync) and renamed over the path. On any failure the temporary file is
// removed and the old content, if any, is untouched. A symbolic link at the path is
// replaced by the new file (the link's target is not written through). Temporaries of the
// same name that a killed save left behind (".<name>.tmp-*") are removed on the way; those
// of a save still running elsewhere are left alone.
Status writeAllAtomic(const std::string& path, std::span<const uint8_t> bytes);
Status writeAllAtomic(const std::string& path, std::string_view text);

// A file written piece by piece under a temporary name next to `path` (as writeAllAtomic
// does it) and put in place by commit(): readers see the old file or the whole new one, and
// a writer that fails or is dropped before commit() leaves the old file untouched (the
// temporary is removed). For writers that stream what they write (velmo-pack build).
class AtomicFile {
public:
    static Result<AtomicFile> create(const std::string& path);
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // Appends at the end.
    Status write(std::span<const uint8_t> bytes);
    // Reads or rewrites bytes already written (patching a header once its values are known).
    Status readAt(uint64_t offset, std::span<uint8_t> into) const;
    Status writeAt(uint64_t offset, std::span<const uint8_t> bytes);
    uint64_t size() const { return size_; }
    // Flushes (fsync) and renames the temporary over the path.
    Status commit();

private:
    AtomicFile() = default;
    Status failed(int error);
    std::string path_, temporary_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

// An open file as a C stream; closing it when the handle goes reports nothing, so a writer
// that must know calls std::fclose(handle.release()) itself.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileStream = std::unique_ptr<std::FILE, FileCloser>;

// A regular file opened for reading and writing (positioned at its start), never through a
// symbolic link: a link, a folder or anything else that is not a regular file at the path is
// refused ("cannot open <path>: a symbolic link, not a regular file"). With `create` a
// missing file is made empty, and `created` (when given) says whether that happened.
Result<FileStream> openRegularFile(const std::string& path, bool create, bool* created = nullptr);

// A new empty file beside `path` (in its folder, named ".<name>.tmp-<random>"), for content
// that replaces `path` only once it is whole (replaceFile); `temporary` is set to its path.
// It is locked while open, so a later writeAllAtomic or createBeside of the same name that
// finds it left by a killed process removes it.
Result<FileStream> createBeside(const std::string& path, std::string& temporary);

// Renames `from` over `to` in one step (same folder: the old content or the new, never a mix);
// a symbolic link at `to` is replaced, not written through.
Status replaceFile(const std::string& from, const std::string& to);

// Appends the text's bytes at the end of the file, creating the file where missing.
Status appendText(const std::string& path, std::string_view text);

// The names of the entries of a folder (without "." and ".."), in the order the file
// system lists them (no sorting).
Result<std::vector<std::string>> listDirectory(const std::string& path);

}  // namespace velmo

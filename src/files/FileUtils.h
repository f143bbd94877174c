// FileUtils: the module's toolbox for folder paths, whole-file reads and writes and
// folder clean-up. It keeps no state; every operation is class-level except
// getPersistentPathForWWW, a private operation of an instance (nothing creates one).
//
// Paths are plain text joined by concatenation: no separator is added or removed and
// nothing is normalised. Folder paths that callers extend end with "/". The folders come
// from appPaths() (platform/paths.h).
//
// Failures are values: reads return a Result, folder removal a Status, writes a bool or a
// Status. Only clearFolder swallows errors. No operation logs anything and nothing throws.
//
// Writes replace a file atomically (temporary file in the same folder, flushed, renamed
// over the path), so a reader or a crash never sees a torn or half-old file. Whole-file
// reads use 64-bit sizes, read until complete and fail on a file shorter than its size.
//
// Thread safety: the operations keep no state and may be called from any thread; the
// module calls them on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace velmo {

class FileUtils {
public:
    FileUtils() = default;

    // The persistent data folder followed by "/".
    static std::string getCacheFolder();
    // The streaming assets folder followed by "/", with no scheme prefix.
    static std::string getStreamingFolderForWWW();
    // "file://" + the app's data path + "!/assets/": a URL into the package's assets.
    static std::string getAssetsFolder();

    // Writes the bytes (or the text's UTF-8 bytes, no byte-order mark, no line end added)
    // as the whole new content of the file. True on success, false on any failure, in
    // which case the old content is untouched.
    static bool saveFile(const std::string& path, std::span<const uint8_t> data);
    static bool saveFile(const std::string& path, std::string_view dataStr);

    // Appends the text and one line feed, creating the file where missing.
    static Status appendFile(const std::string& path, std::string_view dataStr);

    // Copies getAssetsFolder() + assetFileName (read as a plain file path, without the
    // "file://" prefix) to getCacheFolder() + cacheFileName, never overwriting: false when
    // the destination exists (it stays as it was), the source cannot be read, or either
    // name is not a safe relative name (isSafeEntryName: absolute, a ".." part, and also an
    // empty or "." part, a backslash, a NUL or a drive letter). Otherwise whether the
    // destination now exists.
    static bool copyAssetFileToCache(const std::string& assetFileName, const std::string& cacheFileName);

    // The whole file; nullopt when no file exists at the path (tested before opening).
    static Result<std::optional<std::vector<uint8_t>>> ReadImageFileByte(const std::string& path);
    // The whole existing file, opened for reading and writing: a file that cannot be
    // written fails.
    static Result<std::vector<uint8_t>> getImageByte(const std::string& imagePath);
    // The whole existing file, opened for reading. fileUrl is a plain file path.
    static Result<std::vector<uint8_t>> getFileData(const std::string& fileUrl);
    // getFileData decoded as UTF-8: ill-formed bytes become U+FFFD.
    static Result<std::string> getFileString(const std::string& path);

    // Deletes the folder with everything in it. Symbolic links inside are removed as
    // links, never followed. A missing folder is an error.
    static Status deleteFolder(const std::string& folder);
    // Deletes each file directly inside the folder in listing order; sub-folders and their
    // contents stay. Any failure ends the operation silently (a missing folder: nothing).
    static void clearFolder(const std::string& folder);

private:
    // "file://" + the persistent data folder + "/".
    std::string getPersistentPathForWWW() const;

    friend struct FileUtilsTestAccess;
};

}  // namespace velmo

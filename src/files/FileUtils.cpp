/*
 * Thin layer over the platform's file functions: paths are built from appPaths() at each call, and
 * the work is passed on with its outcome reduced to what the caller gets, such as a bool, a Status
 * or a Result. getFileString builds on getFileData, and copyAssetFileToCache joins two of the
 * folder getters, taking the URL prefix off again because the copy needs a plain path.
 */
#include "files/FileUtils.h"

#include "platform/entry_name.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/utf8.h"

namespace velmo {
namespace {

constexpr std::string_view fileScheme = "file://";

std::string withoutFileScheme(std::string url) {
    if (url.starts_with(fileScheme)) url.erase(0, fileScheme.size());
    return url;
}

}  // namespace

std::string FileUtils::getCacheFolder() { return appPaths().persistentDataPath + "/"; }

std::string FileUtils::getStreamingFolderForWWW() { return appPaths().streamingAssetsPath + "/"; }

std::string FileUtils::getAssetsFolder() { return std::string(fileScheme) + appPaths().dataPath + "!/assets/"; }

std::string FileUtils::getPersistentPathForWWW() const {
    return std::string(fileScheme) + appPaths().persistentDataPath + "/";
}

bool FileUtils::saveFile(const std::string& path, std::span<const uint8_t> data) {
    return writeAllAtomic(path, data).ok();
}

bool FileUtils::saveFile(const std::string& path, std::string_view dataStr) {
    return writeAllAtomic(path, dataStr).ok();
}

Status FileUtils::appendFile(const std::string& path, std::string_view dataStr) {
    // The line feed is joined on first, so text and ending go out in a single append.
    std::string line(dataStr);
    line.push_back('\n');
    return appendText(path, line);
}

bool FileUtils::copyAssetFileToCache(const std::string& assetFileName, const std::string& cacheFileName) {
    // Both names are checked before they are joined to a folder, since a ".." part would lead out
    // of it.
    if (!isSafeEntryName(assetFileName) || !isSafeEntryName(cacheFileName)) return false;
    const std::string source = withoutFileScheme(getAssetsFolder() + assetFileName);
    const std::string destination = getCacheFolder() + cacheFileName;
    if (!copyFile(source, destination)) return false;
    return exists(destination);
}

Result<std::optional<std::vector<uint8_t>>> FileUtils::ReadImageFileByte(const std::string& path) {
    // Absence is a success holding nullopt; a file that vanishes after this test fails in readAll
    // and comes back as an error.
    if (!isFile(path)) return std::optional<std::vector<uint8_t>>();
    auto bytes = readAll(path, ReadAccess::readOnly);
    if (!bytes) return bytes.error();
    return std::optional<std::vector<uint8_t>>(std::move(bytes).value());
}

Result<std::vector<uint8_t>> FileUtils::getImageByte(const std::string& imagePath) {
    return readAll(imagePath, ReadAccess::readWrite);
}

Result<std::vector<uint8_t>> FileUtils::getFileData(const std::string& fileUrl) {
    return readAll(fileUrl, ReadAccess::readOnly);
}

Result<std::string> FileUtils::getFileString(const std::string& path) {
    auto bytes = getFileData(path);
    if (!bytes) return bytes.error();
    const std::vector<uint8_t>& data = bytes.value();
    return decodeUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

Status FileUtils::deleteFolder(const std::string& folder) { return removeTree(folder); }

void FileUtils::clearFolder(const std::string& folder) {
    auto names = listDirectory(folder);
    if (!names) return;
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    for (const std::string& name : names.value()) {
        const std::string entry = prefix + name;
        if (isDirectory(entry)) continue;
        // The first failed removal ends the loop, so files later in the listing stay.
        if (!removeFile(entry)) return;
    }
}

}  // namespace velmo

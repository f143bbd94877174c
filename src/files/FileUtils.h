// FileUtils: the module's toolbox for folder paths, whole-file reads and writes, folder
// clean-up and picture files (to textures and sprites, textures to PNG). It keeps no state;
// every operation is class-level except getPersistentPathForWWW and saveRenderTextureToPng,
// private operations of an instance (nothing creates one).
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
// module calls them on the main thread. The picture operations make the renderer's
// textures and sprites and read its frame: the main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/render/components.h"
#include "platform/render/texture.h"
#include "platform/result.h"

namespace velmo {

namespace render {
class Renderer;
}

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

    // --- pictures: the renderer's textures and sprites (main thread) ----------------------
    // A texture of spriteW x spriteH, then the file (read as getImageByte does: opened for
    // reading and writing) decoded into it: a PNG or JPEG replaces it with the picture at
    // its own size, so the two sizes leave no trace. Bytes that do not decode leave the
    // blank texture (the decoder's outcome is not looked at); a file that cannot be read is
    // an error.
    static Result<std::shared_ptr<const Texture>> loadTextureFromFile(const std::string& filePath, int32_t spriteW,
                                                                      int32_t spriteH);
    // loadTextureFromFile, then a sprite of the whole texture, (0, 0, width, height), with
    // its pivot at the centre (0.5, 0.5).
    static Result<std::shared_ptr<const Sprite>> loadTexture2Sprite(const std::string& filePath, int32_t spriteW,
                                                                    int32_t spriteH);
    // The texture copied into a new 8-bit RGBA texture of its size (four channels, no
    // mipmaps: grey spread over red, green and blue, missing alpha opaque, floating point
    // clamped to 0..1), encoded as PNG and written as the file's whole content (replaced
    // atomically, so a failure leaves the old file).
    static Status saveTextureToPng(const std::string& path, const Texture& texture);

private:
    // "file://" + the persistent data folder + "/".
    std::string getPersistentPathForWWW() const;
    // The reduced form: reads the rectangle (0, 0, texture's width, height) of the frame
    // that is current when called (the renderer's last finished frame; the given texture
    // supplies only the size, it is not read), as 32-bit colour, encodes PNG and writes the
    // file as saveTextureToPng does.
    Status saveRenderTextureToPng(const std::string& path, const RenderTexture& texture,
                                  render::Renderer& renderer) const;

    friend struct FileUtilsTestAccess;
    friend struct FileUtilsPictureAccess;
};

}  // namespace velmo

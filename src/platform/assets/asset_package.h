// AssetPackage: a zip archive of object templates, pictures, sound clips and text
// assets, opened from a file or from bytes in memory and read by entry name.
//
// Entries and kinds. Every file entry has one kind, from its extension (case-insensitive):
//   ".objt"                   object template (our JSON scene-object tree, object_template.h)
//   ".png" ".jpg" ".jpeg"     picture (encoded bytes kept; decoding is the renderer's)
//   ".mp3" ".wav" ".ogg"      sound clip (encoded bytes kept; decoding is the audio layer's)
//   anything else             text asset: its raw bytes and the same bytes as text
// Folder entries (names ending in "/") are skipped. glTF files (".glb", ".gltf", ".bin")
// are text assets that templates name; gltfModel() parses them.
//
// The package's own name is stored in the archive comment as "velmo-package:" + name
// (see PackageWriter); name() is empty when the archive has no such comment. `unzip -z`
// shows it.
//
// Ownership. open*() return a shared AssetPackage that owns the archive bytes (or keeps
// the caller's owner of them alive) and caches what was loaded from it. Loaded contents
// (text assets, pictures, clips, glTF models) are handed out as shared_ptrs: whoever still
// holds one keeps it after unload(), and it is freed when the last holder lets go. Object
// templates live in the package's template store (a Scene that is never stepped);
// Scene::instantiate makes independent live copies of them. unload() destroys the template
// store (every Ref to a template tests false), drops the caches and closes the archive;
// copies made from templates keep working, since their components share the data.
//
// Reading. Opening reads the zip directory itself (zip_directory.h: one pass, no system
// call per entry, nothing asked of the environment). Stored entries are handed out in place
// from the package's bytes (the mapped file); deflated ones are inflated once (libdeflate)
// into memory owned by the asset that uses them. Every entry a loader reads has its CRC-32
// checked over exactly the bytes handed out, as they are read: a stored entry's check reads
// its pages of the mapping, which its decoder then finds in memory, so each byte of the file
// is read once; an inflated one is checked as it is made.
//
// Mapped files. openFile maps the file (it is the module's path: the host hands over
// package files in its own storage, and mapping keeps private memory at a few pages). If
// another process truncates a mapped file, touching the lost pages raises SIGBUS: the
// module accepts that risk for files it was given to read (the host must not change a
// package while the module has it open). Tools that read packages they do not control
// (velmo-pack) read them into memory instead (openMemory) and cannot be hit by it.
//
// Failure. Opening checks the whole central directory up front: a truncated or corrupt
// archive, an unsafe entry name (absolute, with a ".." piece, a backslash or a NUL), or a
// declared total uncompressed size above the limit fails with an error naming the package
// and the reason. Reading an entry checks that it inflates to exactly its declared size
// and that its CRC matches.
// Lookups of a missing entry, or of an entry of another kind, return absent (nullptr);
// an entry that is present but broken returns absent too and logs the error (the load*
// variants return the error instead).
//
// Decoded pictures. The pictures a package's models draw with (and BGImage.png) are decoded
// through the package's PictureStore (decoded_picture.h): identical bytes once, all of them
// under one pixel budget (PackageLimits::pictures), with their mip levels built on the CPU
// where a sampler needs them. loadObjectTemplate gives every MeshFilter of the template its model's decoded
// pictures (ModelPictures), decoding the ones not decoded yet.
//
// Loading ahead. prepareTemplate(name, group) loads on worker threads what copying the
// template will need: every glTF file it names (parsed one at a time) and then each of
// their pictures (decoded in parallel, each as soon as its file is parsed). Its failures are kept and come back, unchanged, from the
// template's own load, which then only reads the template and makes its objects.
//
// Thread safety: the package is opened, unloaded and its templates are loaded on one thread
// (the main thread in the module). The other loaders (bytes, text assets, pictures, decoded
// pictures, sound clips, glTF models) and prepareTemplate's jobs may run on several threads
// at once; unload() must wait until no job uses the package. Opening is synchronous; the
// *Async forms wrap it in an Operation that is complete on return, so a frame routine can
// co_await it and resume on a later frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/decoded_picture.h"
#include "platform/assets/picture.h"
#include "platform/assets/shared_bytes.h"
#include "platform/assets/sound_data.h"
#include "platform/entry_name.h"  // isSafeEntryName: which entry names a package accepts
#include "platform/ref.h"
#include "platform/result.h"
#include "platform/routine.h"

namespace velmo {

class JobGroup;
class MappedFile;
class Scene;
class SceneObject;
class ComponentRegistry;
struct GltfModel;

enum class AssetKind { objectTemplate, picture, soundClip, text };

// The kind an entry of that name has.
AssetKind kindForName(std::string_view name);
// "template", "picture", "sound", "text".
const char* kindName(AssetKind kind);

// Caps that protect a reader from archives that declare more than a device can hold.
struct PackageLimits {
    uint64_t maxTotalUncompressed = uint64_t{1} << 30;  // sum of declared entry sizes: 1 GiB
    uint64_t maxEntries = 65536;
    PictureBudget pictures;  // over every picture the package decodes for drawing
};

struct EntryInfo {
    std::string name;
    AssetKind kind = AssetKind::text;
    uint64_t size = 0;            // uncompressed, as declared
    uint64_t compressedSize = 0;
    uint64_t index = 0;           // position among the entries
    bool stored = false;          // kept uncompressed: shareBytes() hands it out in place
    uint64_t dataOffset = 0;      // where the entry's (compressed) bytes start in the archive
    uint32_t crc32 = 0;           // as the directory declares it
};

// A text asset: the bytes of an entry (in place for a stored entry), readable as text too.
struct TextAsset {
    std::string name;
    SharedBytes bytes;
    std::string_view text() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
};


// What loading from a package has cost so far, in CPU seconds of the threads that did it
// (sums over parallel threads can pass the wall time): CRC checks and inflating, glTF parsing
// and conversion, picture decoding with the mip levels, and the part of that decoding done
// outside the decoders (checksums, mip levels); and the bytes of entries handed out (each
// one checked as it is read: an entry read twice counts twice).
struct PackageCosts {
    double check = 0, gltf = 0, pictures = 0, pictureLevels = 0;
    uint64_t bytesRead = 0;
};

class AssetPackage : public std::enable_shared_from_this<AssetPackage> {
public:
    using Opened = Result<std::shared_ptr<AssetPackage>>;

    // Maps the file (mapped_file.h) and opens the archive on the mapping.
    static Opened openFile(const std::string& path, const PackageLimits& limits = {});
    // Opens bytes in memory without copying them; `owner` keeps them alive for as long as
    // the package needs them. `label` names the package in error texts (its file path).
    static Opened openMemory(std::span<const uint8_t> bytes, std::shared_ptr<const void> owner, std::string label,
                             const PackageLimits& limits = {});
    static Opened openMemory(std::vector<uint8_t> bytes, std::string label, const PackageLimits& limits = {});
    // The package lying at `offset` in a mapped file (to its end). Stored entries are
    // CRC-checked through the file (MappedFile::crc32: over the mapping, or from the block
    // checks of a file read in) and handed out in place.
    static Opened openMapped(std::shared_ptr<MappedFile> file, size_t offset, std::string label,
                             const PackageLimits& limits = {});

    // The same, as a request a frame routine awaits (complete on return, see above).
    static Operation<Opened> openFileAsync(const std::string& path, const PackageLimits& limits = {});
    static Operation<Opened> openMemoryAsync(std::vector<uint8_t> bytes, std::string label,
                                             const PackageLimits& limits = {});

    ~AssetPackage();
    AssetPackage(const AssetPackage&) = delete;
    AssetPackage& operator=(const AssetPackage&) = delete;

    const std::string& name() const { return name_; }
    const std::string& label() const { return label_; }
    bool loaded() const { return open_; }

    const std::vector<EntryInfo>& entries() const { return entries_; }
    const EntryInfo* find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }

    // The raw bytes of any entry, copied out (inflated), checked against the entry's CRC.
    Result<std::vector<uint8_t>> readBytes(std::string_view name) const;
    // The same without a copy for stored entries (pictures, clips, .glb: see PackageWriter):
    // a view into the package's bytes, CRC-checked in place. Deflated entries are inflated
    // once into a buffer the result owns, and CRC-checked. Every typed loader below reads
    // through this, so every entry the module uses is CRC-checked.
    Result<SharedBytes> shareBytes(std::string_view name) const;

    // Lookups by kind (absent when missing, of another kind, or broken; see above).
    std::shared_ptr<const TextAsset> textAsset(std::string_view name);
    std::shared_ptr<const Picture> picture(std::string_view name);
    std::shared_ptr<const SoundClipData> soundClip(std::string_view name);
    Ref<SceneObject> objectTemplate(std::string_view name);

    Result<std::shared_ptr<const TextAsset>> loadTextAsset(std::string_view name);
    Result<std::shared_ptr<const Picture>> loadPicture(std::string_view name);
    Result<std::shared_ptr<const SoundClipData>> loadSoundClip(std::string_view name);
    // Parses the template (and the glTF files it names) on first use; later calls return
    // the same template object.
    Result<Ref<SceneObject>> loadObjectTemplate(std::string_view name);
    // A glTF entry (".glb", or ".gltf" with its buffers and images as sibling entries).
    // Parsed once; a failure is kept and returned again.
    Result<std::shared_ptr<const GltfModel>> gltfModel(std::string_view name);

    // A picture entry decoded through the package's store (see above).
    Result<std::shared_ptr<const DecodedPicture>> decodedPicture(std::string_view name, bool srgb = true, bool mipmaps = true);
    // The decoded pictures of a glTF entry's materials; decoded once, cached. Pictures that
    // fail (or pass the budget) are null in it and their errors logged
    // ("texture not loaded: " + reason).
    Result<std::shared_ptr<const ModelPictures>> modelPictures(std::string_view gltfEntry);
    // The store of what the package decoded (a new, empty one after unload()).
    const PictureStore& pictureStore() const { return *pictures_; }
    PackageCosts costs() const;

    // Posts the jobs that load the template's glTF files and decode their pictures (see
    // above) into `group`; they end with the group.
    void prepareTemplate(std::string_view name, const JobGroup& group);

    // The registry templates are read with; the process-wide one unless set.
    void setComponentRegistry(const ComponentRegistry* registry) { registry_ = registry; }

    // Releases everything loaded from the package and closes the archive (see above).
    // Lookups afterwards return absent. Safe to call twice.
    void unload();

    // Opens the archive on bytes in memory; use the static factories instead.
    struct Key {
    private:
        friend class AssetPackage;
        Key() = default;
    };
    AssetPackage(Key, std::string label);

private:
    Status openArchive(std::span<const uint8_t> bytes, const PackageLimits& limits);
    // Inflates (or copies) the entry into `out` (exactly its size) and checks its CRC.
    Status extract(const EntryInfo& entry, std::span<uint8_t> out) const;
    Status copyOrInflate(const EntryInfo& entry, std::span<uint8_t> out) const;
    Status checkCrc(const EntryInfo& entry, std::span<const uint8_t> bytes) const;
    Scene& templateStore();
    // A template's text, read (and CRC-checked) once for the prepare jobs and the load.
    Result<SharedBytes> templateText(std::string_view name);
    // The glTF entry a model of this package came from ("" for none).
    std::string gltfEntryOf(const GltfModel* model) const;
    // Gives every MeshFilter under `root` its model's decoded pictures.
    void attachPictures(SceneObject& root);
    void preparePictures(const std::string& entry, const std::shared_ptr<const GltfModel>& model, const JobGroup& group);

    // Cache lookup, kind check, read and one-time construction shared by the typed loaders.
    template <class T, class Make>
    Result<std::shared_ptr<const T>> loadCached(std::map<std::string, std::shared_ptr<const T>, std::less<>>& cache,
                                                std::string_view name, AssetKind kind, const char* what, Make&& make);

    std::string label_;
    std::string name_;
    std::shared_ptr<const void> bytesOwner_;
    std::span<const uint8_t> bytes_;
    std::shared_ptr<const MappedFile> file_;  // set when opened on a mapped file
    uint64_t fileOffset_ = 0;                 // where the package starts in it
    bool open_ = false;
    std::vector<EntryInfo> entries_;
    std::map<std::string, size_t, std::less<>> byName_;
    const ComponentRegistry* registry_ = nullptr;

    std::unique_ptr<Scene> templates_;
    std::map<std::string, Ref<SceneObject>, std::less<>> templateCache_;
    std::set<std::string, std::less<>> templatesReading_;  // templates being read now (nested reads)
    std::map<std::string, std::shared_ptr<const TextAsset>, std::less<>> textCache_;
    std::map<std::string, std::shared_ptr<const Picture>, std::less<>> pictureCache_;
    std::map<std::string, std::shared_ptr<const SoundClipData>, std::less<>> soundCache_;
    std::map<std::string, std::shared_ptr<const GltfModel>, std::less<>> gltfCache_;
    std::map<std::string, Error, std::less<>> gltfErrors_;
    std::map<std::string, std::shared_ptr<const ModelPictures>, std::less<>> modelPicturesCache_;
    std::map<std::string, SharedBytes, std::less<>> templateTexts_;
    std::unique_ptr<PictureStore> pictures_ = std::make_unique<PictureStore>();
    // Guards the caches above against loaders on several threads; gltfMutex_ is held for
    // a whole glTF parse, so two threads never parse the same file.
    mutable std::mutex cacheMutex_;
    std::mutex gltfMutex_;
    // Nanoseconds, by the threads that spent them (see PackageCosts).
    mutable std::atomic<int64_t> checkNanos_{0};
    mutable std::atomic<uint64_t> bytesRead_{0};
    std::atomic<int64_t> gltfNanos_{0}, pictureNanos_{0};
};

// Writes a package: entries in the order added, the name in the archive comment.
// Pictures, sound clips and .glb files are stored as they are (already compressed);
// everything else is deflated.
class PackageWriter {
public:
    void setName(std::string name) { name_ = std::move(name); }
    // Refuses unsafe names (isSafeEntryName) and duplicates.
    Status add(std::string name, std::vector<uint8_t> bytes);
    Status add(std::string name, std::string_view text);
    // The archive's bytes.
    Result<std::vector<uint8_t>> finish() const;

private:
    struct Entry {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::string name_;
    std::vector<Entry> entries_;
};

// The archive comment that stores a package name, and back.
std::string packageNameComment(std::string_view name);
std::string packageNameFromComment(std::string_view comment);

}  // namespace velmo

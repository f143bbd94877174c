/*
 * Reads zip archives as typed, cached assets and writes such archives. Opening turns the directory
 * into a list of entries and a name index; the typed loaders then read through shareBytes, which
 * hands out stored entries in place and inflates the others, checking the CRC either way. Loaders
 * look in a cache under cacheMutex_, let go of it while they read and parse, and take it again to
 * keep the result. Object templates are built on top of these loaders, and prepareTemplate fills
 * the same caches from jobs beforehand. Unloading empties the caches and the entry list together,
 * so it must not overlap with a job.
 */
#include "platform/assets/asset_package.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <utility>

#include "platform/assets/gltf_model.h"
#include "platform/assets/mapped_file.h"
#include "platform/assets/model_components.h"
#include "platform/assets/object_template.h"
#include "platform/assets/zip_directory.h"
#include "platform/assets/zip_records.h"
#include "platform/clock.h"
#include "platform/crc32.h"
#include "platform/entry_name.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/workers.h"

namespace velmo {
namespace {

constexpr std::string_view nameCommentPrefix = "velmo-package:";

// Adds the CPU time its thread spends from its making to its end to a counter of nanoseconds.
class CostTimer {
public:
    // Both clock readings belong to the calling thread, so a timer has to end on the thread that
    // made it. Relaxed order is enough for the sum, because no other data is published through the
    // counter.
    explicit CostTimer(std::atomic<int64_t>& total) : total_(total), start_(threadCpuNanos()) {}
    ~CostTimer() { total_.fetch_add(threadCpuNanos() - start_, std::memory_order_relaxed); }
    CostTimer(const CostTimer&) = delete;
    CostTimer& operator=(const CostTimer&) = delete;

private:
    std::atomic<int64_t>& total_;
    int64_t start_;
};

// The folder part of an entry name, with its trailing "/" ("" at the top).
std::string folderOf(std::string_view name) {
    // "models/ship.gltf" gives "models/". Keeping the slash lets a caller append a sibling's name
    // directly, also at the top level, where the folder is empty.
    const size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(name.substr(0, slash + 1));
}

}  // namespace

// Text is the fallback, so glTF files have the kind text. That is why gltfModel looks them up by
// name alone and does not test for a kind of its own.
AssetKind kindForName(std::string_view name) {
    const std::string extension = lowerExtension(name);
    if (extension == ".objt") return AssetKind::objectTemplate;
    if (extension == ".png" || extension == ".jpg" || extension == ".jpeg") return AssetKind::picture;
    if (extension == ".mp3" || extension == ".wav" || extension == ".ogg") return AssetKind::soundClip;
    return AssetKind::text;
}

const char* kindName(AssetKind kind) {
    switch (kind) {
        case AssetKind::objectTemplate: return "template";
        case AssetKind::picture: return "picture";
        case AssetKind::soundClip: return "sound";
        case AssetKind::text: return "text";
    }
    return "text";
}

std::string packageNameComment(std::string_view name) { return std::string(nameCommentPrefix) + std::string(name); }

std::string packageNameFromComment(std::string_view comment) {
    // substr stops at the end of a short comment, so a comment shorter than the prefix just
    // compares unequal. "velmo-package:demo" gives "demo".
    if (comment.substr(0, nameCommentPrefix.size()) != nameCommentPrefix) return {};
    return std::string(comment.substr(nameCommentPrefix.size()));
}

// --- opening ---------------------------------------------------------------------------

AssetPackage::AssetPackage(Key, std::string label) : label_(std::move(label)) {}

AssetPackage::~AssetPackage() { unload(); }

AssetPackage::Opened AssetPackage::openFile(const std::string& path, const PackageLimits& limits) {
    auto mapped = MappedFile::open(path);
    if (!mapped) return mapped.error();
    return openMapped(std::move(mapped.value()), 0, path, limits);
}

AssetPackage::Opened AssetPackage::openMapped(std::shared_ptr<MappedFile> file, size_t offset, std::string label,
                                              const PackageLimits& limits) {
    // subspan needs an offset within the span. An offset past the end is cut to the file's size,
    // which gives an empty view for the directory reader to judge.
    const std::span<const uint8_t> view = std::as_const(*file).bytes().subspan(std::min(offset, file->size()));
    // The file is passed as the owner by copy, since it is needed again below. Views handed out
    // later share that owner, so the mapping outlives the package while one of them is still held.
    auto opened = openMemory(view, file, std::move(label), limits);
    if (!opened) return opened;
    opened.value()->file_ = std::move(file);
    opened.value()->fileOffset_ = offset;
    return opened;
}

AssetPackage::Opened AssetPackage::openMemory(std::vector<uint8_t> bytes, std::string label, const PackageLimits& limits) {
    // The vector lives on the heap behind a shared_ptr, so the view taken next stays valid when
    // the pointer is moved on: the move changes who owns the vector, not where its bytes are.
    auto owned = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    const std::span<const uint8_t> view(owned->data(), owned->size());
    return openMemory(view, std::move(owned), std::move(label), limits);
}

AssetPackage::Opened AssetPackage::openMemory(std::span<const uint8_t> bytes, std::shared_ptr<const void> owner,
                                              std::string label, const PackageLimits& limits) {
    // The package has to be held by a shared_ptr from the start, because the prepare jobs call
    // shared_from_this().
    auto package = std::make_shared<AssetPackage>(Key(), std::move(label));
    package->bytesOwner_ = std::move(owner);
    package->pictures_ = std::make_unique<PictureStore>(limits.pictures);
    if (auto status = package->openArchive(bytes, limits); !status) {
        return fail(package->label_, ": ", status.message());
    }
    return package;
}

Operation<AssetPackage::Opened> AssetPackage::openFileAsync(const std::string& path, const PackageLimits& limits) {
    Operation<Opened> operation;
    operation.complete(openFile(path, limits));
    return operation;
}

Operation<AssetPackage::Opened> AssetPackage::openMemoryAsync(std::vector<uint8_t> bytes, std::string label,
                                                              const PackageLimits& limits) {
    Operation<Opened> operation;
    operation.complete(openMemory(std::move(bytes), std::move(label), limits));
    return operation;
}

Status AssetPackage::openArchive(std::span<const uint8_t> bytes, const PackageLimits& limits) {
    auto directory = zipdir::read(bytes, limits.maxEntries);
    if (!directory) return fail("not a package: ", directory.message());
    uint64_t total = 0;
    entries_.reserve(directory->entries.size());
    for (zipdir::Entry& e : directory->entries) {
        if (!isSafeEntryName(e.name)) return fail("unsafe entry name \"", e.name, "\" (absolute, \"..\", \".\", empty piece or backslash)");
        // Folders are skipped after the name check but before the duplicate check: an unsafe
        // folder name still fails the whole package, while a repeated folder does not. Their sizes
        // are not added to the total either.
        if (e.name.back() == '/') continue;  // a folder
        if (byName_.count(e.name)) return fail("entry \"", e.name, "\" appears twice");
        total += e.size;
        // The size is tested by itself as well as in the sum because the sum can wrap. With a
        // limit of 2^30, a total of 2 plus a declared 2^64 - 1 wraps to 1, and only the first test
        // refuses it.
        if (e.size > limits.maxTotalUncompressed || total > limits.maxTotalUncompressed) {
            return fail("the entries declare more than ", std::to_string(limits.maxTotalUncompressed),
                        " bytes uncompressed (entry \"", e.name, "\" declares ", std::to_string(e.size), ")");
        }
        EntryInfo info;
        info.kind = kindForName(e.name);
        info.size = e.size;
        info.compressedSize = e.compressedSize;
        // Counts file entries only: after one folder and one file, the next file gets index 1, not
        // 2.
        info.index = entries_.size();
        info.stored = e.method == zipdir::Method::stored;
        info.dataOffset = e.dataOffset;
        info.crc32 = e.crc32;
        // Moved out last, because the checks and the kind above still read e.name. From here on
        // the name is in info.
        info.name = std::move(e.name);
        // The index is taken before the push, so it is the position the entry is about to get.
        // byName_ stores positions rather than pointers.
        byName_.emplace(info.name, entries_.size());
        entries_.push_back(std::move(info));
    }
    // Set once the whole directory has passed, so a package that fails to open never counts as
    // loaded.
    bytes_ = bytes;
    open_ = true;
    name_ = packageNameFromComment(directory->comment);
    return {};
}

void AssetPackage::unload() {
    std::lock_guard lock(cacheMutex_);
    bytes_ = {};
    open_ = false;
    // The cached Refs go before the scene that holds their objects.
    templateCache_.clear();
    templates_.reset();  // every template object goes; copies keep their shared data
    textCache_.clear();
    pictureCache_.clear();
    soundCache_.clear();
    gltfCache_.clear();
    gltfErrors_.clear();
    modelPicturesCache_.clear();
    templateTexts_.clear();
    // A new store with the same budget keeps pictures_ non-null, which pictureStore(), costs() and
    // a second unload() rely on.
    pictures_ = std::make_unique<PictureStore>(pictures_->budget());  // holders keep theirs
    entries_.clear();
    byName_.clear();
    // Gives up the package's own share of the archive bytes. Assets that view stored entries in
    // place hold a share too, so the memory goes when the last of them does.
    bytesOwner_.reset();
    file_.reset();
}

// --- entries ---------------------------------------------------------------------------

const EntryInfo* AssetPackage::find(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : &entries_[it->second];
}

namespace {

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One decompressor per thread, made on first use (it is a fixed-size table, no state
// between calls).
libdeflate_decompressor* decompressor() {
    // Freed when its thread ends. A failed allocation gives null, which copyOrInflate reports as
    // an error.
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(libdeflate_alloc_decompressor());
    return d.get();
}

}  // namespace

Status AssetPackage::extract(const EntryInfo& entry, std::span<uint8_t> out) const {
    // The two steps run their timers one after the other, not nested, so no time is counted twice
    // in checkNanos_.
    if (auto s = copyOrInflate(entry, out); !s) return s;
    return checkCrc(entry, out);
}

Status AssetPackage::copyOrInflate(const EntryInfo& entry, std::span<uint8_t> out) const {
    CostTimer timer(checkNanos_);
    const std::span<const uint8_t> data = bytes_.subspan(entry.dataOffset, entry.compressedSize);
    if (entry.stored) {
        std::memcpy(out.data(), data.data(), data.size());
    } else {
        libdeflate_decompressor* d = decompressor();
        if (!d) return fail("out of memory for the decompressor");
        size_t made = 0;
        const libdeflate_result r = libdeflate_deflate_decompress(d, data.data(), data.size(), out.data(), out.size(), &made);
        if (r == LIBDEFLATE_INSUFFICIENT_SPACE) return fail("it inflates to more than its declared ", std::to_string(entry.size), " bytes");
        // Since libdeflate is given a place for the output size, it reports a stream that ends
        // early as a success with a smaller count. The count must therefore be compared: 900 bytes
        // from an entry declared as 1000 are refused here.
        if (r == LIBDEFLATE_SHORT_OUTPUT || (r == LIBDEFLATE_SUCCESS && made != out.size())) {
            return fail("it inflates to ", std::to_string(made), " of its declared ", std::to_string(entry.size), " bytes");
        }
        if (r != LIBDEFLATE_SUCCESS) return fail("its compressed data is damaged");
    }
    return {};
}

Status AssetPackage::checkCrc(const EntryInfo& entry, std::span<const uint8_t> bytes) const {
    CostTimer timer(checkNanos_);
    // Counted before the comparison, so an entry that fails its check counts as well.
    bytesRead_.fetch_add(bytes.size(), std::memory_order_relaxed);
    uint32_t crc = 0;
    // The address tells a view into the archive from a copy. readBytes also copies stored entries,
    // and there the copy itself is checked, so damage done while copying would show. For a view,
    // offsets add up: a package at 4096 in the file with entry data at 100 is checked from 4196.
    if (file_ && entry.stored && bytes.data() == bytes_.data() + entry.dataOffset) {
        // In place: the file's own check (a file taken in with read() has it already).
        auto read = file_->crc32(fileOffset_ + entry.dataOffset, entry.size);
        if (!read) return read.error();
        crc = read.value();
    } else {
        crc = velmo::crc32(bytes);
    }
    if (crc != entry.crc32) return fail("CRC mismatch (the entry's bytes are damaged)");
    return {};
}

Result<std::vector<uint8_t>> AssetPackage::readBytes(std::string_view name) const {
    const EntryInfo* entry = find(name);
    if (!entry || !open_) return fail(label_, ": no entry \"", name, "\"");
    std::vector<uint8_t> bytes(entry->size);  // backed: the directory reader bounds size by the data present
    if (auto s = extract(*entry, bytes); !s) return fail(label_, ": entry \"", name, "\" is corrupt: ", s.message());
    return bytes;
}

Result<SharedBytes> AssetPackage::shareBytes(std::string_view name) const {
    const EntryInfo* entry = find(name);
    if (!entry || !open_) return fail(label_, ": no entry \"", name, "\"");
    // Without an owner there is nothing to keep a view's memory alive, so a stored entry then
    // takes the copying path below.
    if (entry->stored && bytesOwner_) {
        const std::span<const uint8_t> view = bytes_.subspan(entry->dataOffset, entry->size);
        if (auto s = checkCrc(*entry, view); !s) return fail(label_, ": entry \"", name, "\" is corrupt: ", s.message());
        return SharedBytes{view, bytesOwner_};
    }
    // Inflated once into memory the result owns (not zero-filled first: inflate fills it).
    std::shared_ptr<uint8_t[]> owned = std::make_shared_for_overwrite<uint8_t[]>(entry->size);
    const std::span<uint8_t> out(owned.get(), entry->size);
    if (auto s = extract(*entry, out); !s) return fail(label_, ": entry \"", name, "\" is corrupt: ", s.message());
    // The aliasing constructor turns the array pointer into a pointer to const void that still
    // frees the array. Reading owned.get() beside std::move(owned) works because std::move is only
    // a cast: the pointer is read before the constructor empties owned.
    return SharedBytes{out, std::shared_ptr<const void>(std::move(owned), owned.get())};
}

namespace {

// A name that is not in the package is an ordinary "absent" and stays silent. An entry that exists
// is logged, whether it is broken or of another kind than the one asked for.
template <class T>
std::shared_ptr<const T> orLog(Result<std::shared_ptr<const T>> result, const EntryInfo* present) {
    if (result) return std::move(result.value());
    if (present) logLine("asset package: ", result.message());
    return nullptr;
}

}  // namespace

// The lock covers the lookup and the insertion but not the read and the make step, so different
// entries can load in parallel. It could not be held throughout without making every loader wait
// for the slowest one. Failures are not kept: the next call tries again.
template <class T, class Make>
Result<std::shared_ptr<const T>> AssetPackage::loadCached(std::map<std::string, std::shared_ptr<const T>, std::less<>>& cache,
                                                          std::string_view name, AssetKind kind, const char* what,
                                                          Make&& make) {
    {
        std::lock_guard lock(cacheMutex_);
        if (auto it = cache.find(name); it != cache.end()) return it->second;
    }
    const EntryInfo* entry = find(name);
    if (!entry || entry->kind != kind) return fail(label_, ": no ", what, " \"", name, "\"");
    auto bytes = shareBytes(name);
    if (!bytes) return bytes.error();
    Result<T> made = make(std::move(bytes.value()));
    if (!made) return fail(label_, ": ", what, " \"", name, "\": ", made.message());
    std::lock_guard lock(cacheMutex_);
    // Two threads may have made it at once: both get the first one kept.
    auto [it, inserted] = cache.emplace(std::string(name), std::make_shared<const T>(std::move(made.value())));
    (void)inserted;
    // The shared_ptr is copied into the result while the lock is still held.
    return it->second;
}

Result<std::shared_ptr<const TextAsset>> AssetPackage::loadTextAsset(std::string_view name) {
    return loadCached(textCache_, name, AssetKind::text, "text asset", [&](SharedBytes bytes) -> Result<TextAsset> {
        return TextAsset{std::string(name), std::move(bytes)};
    });
}

Result<std::shared_ptr<const Picture>> AssetPackage::loadPicture(std::string_view name) {
    return loadCached(pictureCache_, name, AssetKind::picture, "picture", [&](SharedBytes bytes) -> Result<Picture> {
        auto info = inspectPicture(bytes);
        if (!info) return info.error();
        return Picture{std::string(name), info.value(), std::move(bytes)};
    });
}

Result<std::shared_ptr<const SoundClipData>> AssetPackage::loadSoundClip(std::string_view name) {
    return loadCached(soundCache_, name, AssetKind::soundClip, "sound clip",
                      [&](SharedBytes bytes) -> Result<SoundClipData> {
                          auto format = inspectSound(bytes);
                          if (!format) return format.error();
                          return SoundClipData{std::string(name), format.value(), std::move(bytes)};
                      });
}

std::shared_ptr<const TextAsset> AssetPackage::textAsset(std::string_view name) { return orLog(loadTextAsset(name), find(name)); }
std::shared_ptr<const Picture> AssetPackage::picture(std::string_view name) { return orLog(loadPicture(name), find(name)); }
std::shared_ptr<const SoundClipData> AssetPackage::soundClip(std::string_view name) { return orLog(loadSoundClip(name), find(name)); }

Result<std::shared_ptr<const GltfModel>> AssetPackage::gltfModel(std::string_view name) {
    // Taken before the cache lookup, so a thread that waited for another's parse finds the
    // finished model or error below. gltfMutex_ always comes before cacheMutex_; taking them in
    // the other order elsewhere could deadlock. A cached model also has to wait while another file
    // is being parsed.
    std::lock_guard parsing(gltfMutex_);
    {
        std::lock_guard lock(cacheMutex_);
        if (auto it = gltfCache_.find(name); it != gltfCache_.end()) return it->second;
        if (auto it = gltfErrors_.find(name); it != gltfErrors_.end()) return it->second;
    }
    // A missing entry or a failed read returns without being kept in gltfErrors_; only failures of
    // the parse itself are.
    if (!find(name)) return fail(label_, ": no glTF entry \"", name, "\"");
    auto bytes = shareBytes(name);
    if (!bytes) return bytes.error();
    const std::string folder = folderOf(name);
    // External buffers and images are sibling entries; a URI that leaves the package
    // (absolute, "..", a scheme) is refused.
    GltfSharedResolver resolver = [this, &folder](const std::string& uri) -> Result<SharedBytes> {
        const std::string entry = folder + uri;
        // The joined name is tested, not the URI alone. For "models/ship.gltf", "hull.bin" becomes
        // "models/hull.bin", while "../hull.bin" becomes "models/../hull.bin" and is refused for
        // its ".." piece. The colon test refuses URIs with a scheme.
        if (uri.find(':') != std::string::npos || !isSafeEntryName(entry)) return fail("external resource \"", uri, "\" is outside the package");
        if (!find(entry)) return fail("external resource \"", uri, "\" is missing (no entry \"", entry, "\")");
        return shareBytes(entry);
    };
    // A placeholder that the block below overwrites; the block ends the timer before the result is
    // stored. Entries the resolver reads on this thread during the parse count towards both the
    // glTF and the check time.
    Result<std::shared_ptr<const GltfModel>> model = fail("");
    {
        CostTimer timer(gltfNanos_);
        model = loadGltfShared(bytes.value(), label_ + ": " + std::string(name), resolver);
    }
    std::lock_guard lock(cacheMutex_);
    if (!model) {
        gltfErrors_.emplace(std::string(name), model.error());
        return model.error();
    }
    gltfCache_.emplace(std::string(name), model.value());
    return model;
}

namespace {

// One way a model's materials use one of its pictures.
struct PictureUse {
    int index = -1;
    bool srgb = true;
    bool mipmaps = false;
};

// Every picture the model's materials use, once per colour space (base colour and emissive
// are sRGB, the rest data), with mip levels when any sampler filters between levels (every
// minification filter except plain NEAREST and LINEAR, and none given).
std::vector<PictureUse> pictureUses(const GltfModel& model) {
    std::vector<PictureUse> uses;
    const auto use = [&](const TextureSlot& slot, bool srgb) {
        // A negative index means the slot has no picture. An index past the model's pictures is
        // skipped too, so decodeUse can index without a check.
        if (slot.picture < 0 || static_cast<size_t>(slot.picture) >= model.pictures.size()) return;
        const bool mipmaps = slot.minFilter != 9728 && slot.minFilter != 9729;  // GL_NEAREST, GL_LINEAR
        // Uses merge by picture and colour space. Picture 3 as base colour with LINEAR and as
        // emissive with a mipmapped filter gives one sRGB use with mip levels; the same picture as
        // a normal map adds a second use, as data.
        for (PictureUse& u : uses) {
            if (u.index == slot.picture && u.srgb == srgb) {
                u.mipmaps = u.mipmaps || mipmaps;
                return;
            }
        }
        uses.push_back({slot.picture, srgb, mipmaps});
    };
    for (const Material& material : model.materials) {
        use(material.baseColor, true);
        use(material.emissive, true);
        use(material.metallicRoughness, false);
        use(material.normal, false);
        use(material.occlusion, false);
    }
    return uses;
}

std::shared_ptr<ModelPictures> emptyPictures(const GltfModel& model) {
    auto pictures = std::make_shared<ModelPictures>();
    // Both lists get their full size here and are not resized later, so parallel jobs can each
    // write their own slot without a lock.
    pictures->colour.resize(model.pictures.size());
    pictures->data.resize(model.pictures.size());
    return pictures;
}

// Decodes one use into its slot (null, with the reason logged, when it fails).
void decodeUse(PictureStore& store, const GltfModel& model, const PictureUse& use, ModelPictures& into) {
    const GltfPicture& picture = model.pictures[static_cast<size_t>(use.index)];
    auto decoded = store.decode(picture.picture.encoded, model.source + " image " + std::to_string(use.index), use.srgb, use.mipmaps);
    if (!decoded) {
        logLine("texture not loaded: ", decoded.message());
        return;
    }
    (use.srgb ? into.colour : into.data)[static_cast<size_t>(use.index)] = std::move(decoded).value();
}

}  // namespace

Result<std::shared_ptr<const DecodedPicture>> AssetPackage::decodedPicture(std::string_view name, bool srgb, bool mipmaps) {
    auto picture = loadPicture(name);
    if (!picture) return picture.error();
    // Started after the load, so reading and checking the entry do not count as decoding.
    CostTimer timer(pictureNanos_);
    return pictures_->decode(picture.value()->encoded, label_ + ": " + std::string(name), srgb, mipmaps);
}

PackageCosts AssetPackage::costs() const {
    constexpr double perSecond = 1e9;
    // The counters are read one by one, so while jobs are running the figures can belong to
    // slightly different moments.
    return {static_cast<double>(checkNanos_.load()) / perSecond, static_cast<double>(gltfNanos_.load()) / perSecond,
            static_cast<double>(pictureNanos_.load()) / perSecond, pictures_->ownSeconds(), bytesRead_.load()};
}

Result<std::shared_ptr<const ModelPictures>> AssetPackage::modelPictures(std::string_view gltfEntry) {
    {
        std::lock_guard lock(cacheMutex_);
        if (auto it = modelPicturesCache_.find(gltfEntry); it != modelPicturesCache_.end()) return it->second;
    }
    // cacheMutex_ must be free here, because gltfModel locks it too and a std::mutex cannot be
    // locked twice by one thread.
    auto model = gltfModel(gltfEntry);
    if (!model) return model.error();
    std::shared_ptr<ModelPictures> pictures = emptyPictures(*model.value());
    for (const PictureUse& use : pictureUses(*model.value())) {
        CostTimer timer(pictureNanos_);
        decodeUse(*pictures_, *model.value(), use, *pictures);
    }
    std::lock_guard lock(cacheMutex_);
    // If a prepare job or another thread stored a set in the meantime, emplace keeps that one, and
    // this call returns it and drops its own.
    auto [it, inserted] = modelPicturesCache_.emplace(std::string(gltfEntry), std::move(pictures));
    (void)inserted;
    return it->second;
}

void AssetPackage::preparePictures(const std::string& entry, const std::shared_ptr<const GltfModel>& model, const JobGroup& group) {
    const std::vector<PictureUse> uses = pictureUses(*model);
    std::shared_ptr<ModelPictures> pictures = emptyPictures(*model);
    // Holds the package and the picture set by shared_ptr, so both last until the final job has
    // run, whatever the caller does.
    auto publish = [self = shared_from_this(), entry, pictures] {
        std::lock_guard lock(self->cacheMutex_);
        self->modelPicturesCache_.emplace(entry, pictures);
    };
    // Without uses there would be no last job to publish, so the empty set is stored at once.
    // modelPictures then finds it like any other.
    if (uses.empty()) return publish();
    // Each job fills its own slots; the last one to end publishes the whole set.
    auto left = std::make_shared<std::atomic<size_t>>(uses.size());
    for (const PictureUse& use : uses) {
        group.post([self = shared_from_this(), model, use, pictures, left, publish] {
            {
                CostTimer timer(self->pictureNanos_);
                decodeUse(*self->pictures_, *model, use, *pictures);
            }
            // fetch_sub returns the value before the subtraction: three jobs see 3, 2 and 1, and
            // the one that sees 1 publishes. The acquire-release order makes the slots written by
            // the other jobs visible to it. A failed decode counts down as well, so the set is
            // still published, with a null slot.
            if (left->fetch_sub(1, std::memory_order_acq_rel) == 1) publish();
        });
    }
}

Result<SharedBytes> AssetPackage::templateText(std::string_view name) {
    {
        std::lock_guard lock(cacheMutex_);
        if (auto it = templateTexts_.find(name); it != templateTexts_.end()) return it->second;
    }
    const EntryInfo* entry = find(name);
    if (!entry || entry->kind != AssetKind::objectTemplate) return fail(label_, ": no object template \"", name, "\"");
    auto bytes = shareBytes(name);
    if (!bytes) return bytes.error();
    std::lock_guard lock(cacheMutex_);
    // If two threads read the text at once, the first one stored stays in the cache and each
    // returns the bytes it read itself.
    templateTexts_.emplace(std::string(name), bytes.value());
    return bytes;
}

void AssetPackage::prepareTemplate(std::string_view name, const JobGroup& group) {
    // The job may run after the caller has returned, so it copies the name and shares ownership of
    // the package. It also copies the group, to post further jobs into it.
    group.post([self = shared_from_this(), name = std::string(name), group] {
        auto bytes = self->templateText(name);
        if (!bytes) return;  // the template's own load says why
        const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        for (const std::string& entry : gltfEntriesOf(text)) {
            group.post([self, entry, group] {
                // An error is dropped here because gltfModel keeps parse failures, and the
                // template's own load meets the same error again.
                if (auto model = self->gltfModel(entry)) self->preparePictures(entry, model.value(), group);
            });
        }
    });
}

std::string AssetPackage::gltfEntryOf(const GltfModel* model) const {
    std::lock_guard lock(cacheMutex_);
    for (const auto& [entry, cached] : gltfCache_) {
        // Compares addresses, not contents. The cache keeps its models alive, so the address of a
        // cached model cannot be reused by another one.
        if (cached.get() == model) return entry;
    }
    return {};
}

void AssetPackage::attachPictures(SceneObject& root) {
    for (MeshFilter* filter : root.getComponentsInChildren<MeshFilter>(true)) {
        // Pictures that are already set are left alone, so running this again on the same tree
        // does no further work for them.
        if (!filter->model || filter->pictures) continue;
        const std::string entry = gltfEntryOf(filter->model.get());
        // The model did not come from this package's glTF cache, so there is no entry to take
        // pictures from.
        if (entry.empty()) continue;
        if (auto pictures = modelPictures(entry)) filter->pictures = std::move(pictures).value();
    }
}

Scene& AssetPackage::templateStore() {
    // Made for the first template that is read, and again if unload() has dropped it.
    if (!templates_) templates_ = std::make_unique<Scene>(SceneRole::templates);
    return *templates_;
}

Result<Ref<SceneObject>> AssetPackage::loadObjectTemplate(std::string_view name) {
    // A Ref whose object is gone tests false, so a destroyed template is read again instead of
    // being returned.
    if (auto it = templateCache_.find(name); it != templateCache_.end() && it->second) return it->second;
    auto bytes = templateText(name);
    if (!bytes) return bytes.error();
    // A template may name others (member templates); one that is still being read further
    // up would recurse without end.
    if (templatesReading_.contains(name)) return fail(label_, ": object template \"", name, "\" names itself");
    TemplateSources sources;
    sources.registry = registry_;
    // These callbacks use the package's own loaders and caches, so whatever prepareTemplate has
    // already loaded is found rather than loaded again.
    sources.gltf = [this](std::string_view gltfEntry) { return gltfModel(gltfEntry); };
    sources.objectTemplate = [this](std::string_view other) { return loadObjectTemplate(other); };
    sources.soundClip = [this](std::string_view clip) { return loadSoundClip(clip); };
    sources.entryBytes = [this](std::string_view other) -> Result<SharedBytes> {
        if (!find(other)) return fail(label_, ": no entry \"", other, "\"");
        return shareBytes(other);
    };
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    templatesReading_.emplace(name);
    // The entry's own name: a root without "name" is named after it (errors get the label).
    auto root = readObjectTemplate(text, std::string(name), templateStore(), sources);
    // Removed before the result is looked at, so a failed read does not leave the name behind and
    // make the next attempt look like recursion.
    templatesReading_.erase(templatesReading_.find(name));
    if (!root) return fail(label_, ": ", root.message());
    // Done before the template is cached, so later calls get it with its pictures attached.
    // Pictures that fail to load do not fail the template.
    attachPictures(*root.value());
    Ref<SceneObject> ref = root.value()->ref();
    // Assigned rather than emplaced, because the map may still hold a dead Ref under this name,
    // which emplace would keep.
    templateCache_[std::string(name)] = ref;
    return ref;
}

Ref<SceneObject> AssetPackage::objectTemplate(std::string_view name) {
    auto loaded = loadObjectTemplate(name);
    if (loaded) return loaded.value();
    if (find(name)) logLine("asset package: ", loaded.message());
    return {};
}

// --- writing ---------------------------------------------------------------------------

Status PackageWriter::add(std::string name, std::vector<uint8_t> bytes) {
    // A name ending in "/" would be a folder, and the reader skips folders, so its bytes could not
    // be read back.
    if (!isSafeEntryName(name) || name.back() == '/') return fail("unsafe entry name \"", name, "\"");
    // A plain scan per added entry: 10000 entries cost about 50 million comparisons in all.
    for (const Entry& entry : entries_) {
        if (entry.name == name) return fail("entry \"", name, "\" is added twice");
    }
    entries_.push_back({std::move(name), std::move(bytes)});
    return {};
}

Status PackageWriter::add(std::string name, std::string_view text) {
    return add(std::move(name), std::vector<uint8_t>(text.begin(), text.end()));
}

// The archive is written here directly (zip_records.h): local header + data per entry, then
// the central directory and the end record.
Result<std::vector<uint8_t>> PackageWriter::finish() const {
    // The zip end record counts entries in 16 bits.
    if (entries_.size() > 0xFFFF) return fail("cannot write the archive: more than 65535 entries");
    zipwrite::Deflater deflater;
    uint64_t total = 0;
    // Only an estimate for reserve(): 30 and 46 are the fixed parts of a local and a central
    // header. One entry "a.txt" of 100 bytes gives 135, and 245 with the directory's share. The
    // vector still grows if that falls short.
    for (const Entry& entry : entries_) total += 30 + entry.name.size() + entry.bytes.size();
    std::vector<uint8_t> out;
    out.reserve(total + 46 * entries_.size() + 64);
    std::vector<zipwrite::Entry> written;
    written.reserve(entries_.size());
    std::vector<uint8_t> packed;
    for (const Entry& entry : entries_) {
        // Zip keeps sizes and offsets in 32 bits, so both are tested before the casts below could
        // cut them. 0xFFFFFFFF is excluded as well, since zip uses it to mark a value kept in a
        // ZIP64 record.
        if (entry.bytes.size() > 0xFFFFFFFEu || out.size() > 0xFFFFFFFEu) return fail("cannot write the archive: it would pass 4 GiB");
        // The CRC covers the uncompressed bytes, as checkCrc expects. out.size() is taken before
        // the header is appended, so it is the offset of this entry's local header. The compressed
        // size stays 0 until the data is ready.
        zipwrite::Entry w{entry.name, velmo::crc32(entry.bytes), 0, static_cast<uint32_t>(entry.bytes.size()),
                          static_cast<uint32_t>(out.size()), !zipwrite::storedAsIs(entry.name)};
        std::span<const uint8_t> data = entry.bytes;
        if (w.deflated) {
            if (auto s = deflater.deflate(entry.bytes, packed); !s) return fail("cannot write the archive: ", entry.name, ": ", s.message());
            // data now views packed, which is reused for the next entry, so it has to be copied
            // into out within this round.
            data = packed;
        }
        w.compressedSize = static_cast<uint32_t>(data.size());
        zipwrite::appendLocalHeader(out, w);
        out.insert(out.end(), data.begin(), data.end());
        written.push_back(std::move(w));
    }
    // Without a name the comment stays empty, and a package opened from these bytes has an empty
    // name too.
    auto directory = zipwrite::directoryAndEnd(written, out.size(), name_.empty() ? std::string() : packageNameComment(name_));
    if (!directory) return directory.error();
    out.insert(out.end(), directory->begin(), directory->end());
    return out;
}

}  // namespace velmo

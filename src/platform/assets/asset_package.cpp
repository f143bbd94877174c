#include "platform/assets/asset_package.h"

#include <libdeflate.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "platform/assets/gltf_model.h"
#include "platform/assets/mapped_file.h"
#include "platform/assets/object_template.h"
#include "platform/assets/zip_directory.h"
#include "platform/crc32.h"
#include "platform/entry_name.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace velmo {
namespace {

constexpr std::string_view nameCommentPrefix = "velmo-package:";

// The folder part of an entry name, with its trailing "/" ("" at the top).
std::string folderOf(std::string_view name) {
    const size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(name.substr(0, slash + 1));
}

}  // namespace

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
    const std::span<const uint8_t> view = std::as_const(*file).bytes().subspan(std::min(offset, file->size()));
    auto opened = openMemory(view, file, std::move(label), limits);
    if (!opened) return opened;
    opened.value()->file_ = std::move(file);
    opened.value()->fileOffset_ = offset;
    return opened;
}

AssetPackage::Opened AssetPackage::openMemory(std::vector<uint8_t> bytes, std::string label, const PackageLimits& limits) {
    auto owned = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    const std::span<const uint8_t> view(owned->data(), owned->size());
    return openMemory(view, std::move(owned), std::move(label), limits);
}

AssetPackage::Opened AssetPackage::openMemory(std::span<const uint8_t> bytes, std::shared_ptr<const void> owner,
                                              std::string label, const PackageLimits& limits) {
    auto package = std::make_shared<AssetPackage>(Key(), std::move(label));
    package->bytesOwner_ = std::move(owner);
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
        if (e.name.back() == '/') continue;  // a folder
        if (byName_.count(e.name)) return fail("entry \"", e.name, "\" appears twice");
        total += e.size;
        if (e.size > limits.maxTotalUncompressed || total > limits.maxTotalUncompressed) {
            return fail("the entries declare more than ", std::to_string(limits.maxTotalUncompressed),
                        " bytes uncompressed (entry \"", e.name, "\" declares ", std::to_string(e.size), ")");
        }
        EntryInfo info;
        info.kind = kindForName(e.name);
        info.size = e.size;
        info.compressedSize = e.compressedSize;
        info.index = entries_.size();
        info.stored = e.method == zipdir::Method::stored;
        info.dataOffset = e.dataOffset;
        info.crc32 = e.crc32;
        info.name = std::move(e.name);
        byName_.emplace(info.name, entries_.size());
        entries_.push_back(std::move(info));
    }
    bytes_ = bytes;
    open_ = true;
    name_ = packageNameFromComment(directory->comment);
    return {};
}

void AssetPackage::unload() {
    bytes_ = {};
    open_ = false;
    templateCache_.clear();
    templates_.reset();  // every template object goes; copies keep their shared data
    textCache_.clear();
    pictureCache_.clear();
    soundCache_.clear();
    gltfCache_.clear();
    entries_.clear();
    byName_.clear();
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
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(libdeflate_alloc_decompressor());
    return d.get();
}

}  // namespace

Status AssetPackage::extract(const EntryInfo& entry, std::span<uint8_t> out) const {
    const std::span<const uint8_t> data = bytes_.subspan(entry.dataOffset, entry.compressedSize);
    if (entry.stored) {
        std::memcpy(out.data(), data.data(), data.size());
    } else {
        libdeflate_decompressor* d = decompressor();
        if (!d) return fail("out of memory for the decompressor");
        size_t made = 0;
        const libdeflate_result r = libdeflate_deflate_decompress(d, data.data(), data.size(), out.data(), out.size(), &made);
        if (r == LIBDEFLATE_INSUFFICIENT_SPACE) return fail("it inflates to more than its declared ", std::to_string(entry.size), " bytes");
        if (r == LIBDEFLATE_SHORT_OUTPUT || (r == LIBDEFLATE_SUCCESS && made != out.size())) {
            return fail("it inflates to ", std::to_string(made), " of its declared ", std::to_string(entry.size), " bytes");
        }
        if (r != LIBDEFLATE_SUCCESS) return fail("its compressed data is damaged");
    }
    return checkCrc(entry, out);
}

Status AssetPackage::checkCrc(const EntryInfo& entry, std::span<const uint8_t> bytes) const {
    uint32_t crc = 0;
    if (file_ && entry.stored && bytes.data() == bytes_.data() + entry.dataOffset) {
        // In place in a mapped file: read through the file, leaving the pages unmapped.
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
    if (entry->stored && bytesOwner_) {
        const std::span<const uint8_t> view = bytes_.subspan(entry->dataOffset, entry->size);
        if (auto s = checkCrc(*entry, view); !s) return fail(label_, ": entry \"", name, "\" is corrupt: ", s.message());
        return SharedBytes{view, bytesOwner_};
    }
    // Inflated once into memory the result owns (not zero-filled first: inflate fills it).
    std::shared_ptr<uint8_t[]> owned = std::make_shared_for_overwrite<uint8_t[]>(entry->size);
    const std::span<uint8_t> out(owned.get(), entry->size);
    if (auto s = extract(*entry, out); !s) return fail(label_, ": entry \"", name, "\" is corrupt: ", s.message());
    return SharedBytes{out, std::shared_ptr<const void>(std::move(owned), owned.get())};
}

namespace {

template <class T>
std::shared_ptr<const T> orLog(Result<std::shared_ptr<const T>> result, const EntryInfo* present) {
    if (result) return std::move(result.value());
    if (present) logLine("asset package: ", result.message());
    return nullptr;
}

}  // namespace

template <class T, class Make>
Result<std::shared_ptr<const T>> AssetPackage::loadCached(std::map<std::string, std::shared_ptr<const T>, std::less<>>& cache,
                                                          std::string_view name, AssetKind kind, const char* what,
                                                          Make&& make) {
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    const EntryInfo* entry = find(name);
    if (!entry || entry->kind != kind) return fail(label_, ": no ", what, " \"", name, "\"");
    auto bytes = shareBytes(name);
    if (!bytes) return bytes.error();
    Result<T> made = make(std::move(bytes.value()));
    if (!made) return fail(label_, ": ", what, " \"", name, "\": ", made.message());
    auto asset = std::make_shared<const T>(std::move(made.value()));
    cache.emplace(std::string(name), asset);
    return std::shared_ptr<const T>(asset);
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
    if (auto it = gltfCache_.find(name); it != gltfCache_.end()) return it->second;
    if (!find(name)) return fail(label_, ": no glTF entry \"", name, "\"");
    auto bytes = shareBytes(name);
    if (!bytes) return bytes.error();
    const std::string folder = folderOf(name);
    // External buffers and images are sibling entries; a URI that leaves the package
    // (absolute, "..", a scheme) is refused.
    GltfResolver resolver = [this, &folder](const std::string& uri) -> Result<std::vector<uint8_t>> {
        const std::string entry = folder + uri;
        if (uri.find(':') != std::string::npos || !isSafeEntryName(entry)) return fail("external resource \"", uri, "\" is outside the package");
        if (!find(entry)) return fail("external resource \"", uri, "\" is missing (no entry \"", entry, "\")");
        return readBytes(entry);
    };
    auto model = loadGltf(bytes.value(), label_ + ": " + std::string(name), resolver);
    if (!model) return model.error();
    gltfCache_.emplace(std::string(name), model.value());
    return model;
}

Scene& AssetPackage::templateStore() {
    if (!templates_) templates_ = std::make_unique<Scene>(SceneRole::templates);
    return *templates_;
}

Result<Ref<SceneObject>> AssetPackage::loadObjectTemplate(std::string_view name) {
    if (auto it = templateCache_.find(name); it != templateCache_.end() && it->second) return it->second;
    const EntryInfo* entry = find(name);
    if (!entry || entry->kind != AssetKind::objectTemplate) return fail(label_, ": no object template \"", name, "\"");
    auto bytes = shareBytes(name);
    if (!bytes) return bytes.error();
    // A template may name others (member templates); one that is still being read further
    // up would recurse without end.
    if (templatesReading_.contains(name)) return fail(label_, ": object template \"", name, "\" names itself");
    TemplateSources sources;
    sources.registry = registry_;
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
    templatesReading_.erase(templatesReading_.find(name));
    if (!root) return fail(label_, ": ", root.message());
    Ref<SceneObject> ref = root.value()->ref();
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
    if (!isSafeEntryName(name) || name.back() == '/') return fail("unsafe entry name \"", name, "\"");
    for (const Entry& entry : entries_) {
        if (entry.name == name) return fail("entry \"", name, "\" is added twice");
    }
    entries_.push_back({std::move(name), std::move(bytes)});
    return {};
}

Status PackageWriter::add(std::string name, std::string_view text) {
    return add(std::move(name), std::vector<uint8_t>(text.begin(), text.end()));
}

namespace {

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

// The archive is written here directly (no zip library): local header + data per entry,
// then the central directory and the end record. Fixed times keep builds reproducible;
// names are flagged UTF-8. Limits of the plain (non-ZIP64) format are refused.
Result<std::vector<uint8_t>> PackageWriter::finish() const {
    constexpr uint32_t dosTime = 0;                                  // 00:00:00
    constexpr uint32_t dosDate = ((2020 - 1980) << 9) | (1 << 5) | 1;  // 2020-01-01
    constexpr uint32_t utf8Names = 0x0800;
    if (entries_.size() > 0xFFFF) return fail("cannot write the archive: more than 65535 entries");
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(9));
    if (!compressor) return fail("cannot write the archive: out of memory for the compressor");

    struct Written {
        uint32_t crc = 0, compressedSize = 0, size = 0, offset = 0;
        bool deflated = false;
    };
    std::vector<Written> written(entries_.size());
    uint64_t total = 0;
    for (const Entry& entry : entries_) total += 30 + entry.name.size() + entry.bytes.size();
    std::vector<uint8_t> out;
    out.reserve(total + 46 * entries_.size() + 64);
    // The run both headers of an entry share, from "version needed" to the extra field's
    // length (none): the local header and the central record must agree on every field.
    const auto putSharedFields = [&out](const Written& w, const std::string& name) {
        put16(out, 20);  // version needed: 2.0
        put16(out, utf8Names);
        put16(out, w.deflated ? 8 : 0);
        put16(out, dosTime);
        put16(out, dosDate);
        put32(out, w.crc);
        put32(out, w.compressedSize);
        put32(out, w.size);
        put16(out, static_cast<uint32_t>(name.size()));
        put16(out, 0);  // extra
    };
    std::vector<uint8_t> packed;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        Written& w = written[i];
        if (entry.bytes.size() > 0xFFFFFFFEu || out.size() > 0xFFFFFFFEu) return fail("cannot write the archive: it would pass 4 GiB");
        const AssetKind kind = kindForName(entry.name);
        const bool stored = kind == AssetKind::picture || kind == AssetKind::soundClip || hasExtension(entry.name, ".glb");
        w.crc = velmo::crc32(entry.bytes);
        w.size = static_cast<uint32_t>(entry.bytes.size());
        w.offset = static_cast<uint32_t>(out.size());
        std::span<const uint8_t> data = entry.bytes;
        if (!stored) {
            packed.resize(libdeflate_deflate_compress_bound(compressor.get(), entry.bytes.size()));
            const size_t made = libdeflate_deflate_compress(compressor.get(), entry.bytes.data(), entry.bytes.size(), packed.data(), packed.size());
            if (made == 0) return fail("cannot write the archive: ", entry.name, " does not deflate");
            w.deflated = true;
            data = std::span<const uint8_t>(packed.data(), made);
        }
        w.compressedSize = static_cast<uint32_t>(data.size());
        put32(out, 0x04034b50);
        putSharedFields(w, entry.name);
        out.insert(out.end(), entry.name.begin(), entry.name.end());
        out.insert(out.end(), data.begin(), data.end());
    }
    const uint64_t directoryOffset = out.size();
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Written& w = written[i];
        put32(out, 0x02014b50);
        put16(out, (3 << 8) | 20);  // made by Unix, version 2.0
        putSharedFields(w, entries_[i].name);
        put16(out, 0);  // comment
        put16(out, 0);  // disk
        put16(out, 0);  // internal attributes
        put32(out, 0100644u << 16);  // external attributes: a regular file, rw-r--r--
        put32(out, w.offset);
        out.insert(out.end(), entries_[i].name.begin(), entries_[i].name.end());
    }
    const uint64_t directorySize = out.size() - directoryOffset;
    if (out.size() > 0xFFFFFFFEu) return fail("cannot write the archive: it would pass 4 GiB");
    const std::string comment = name_.empty() ? std::string() : packageNameComment(name_);
    if (comment.size() > 0xFFFF) return fail("cannot write the archive: the package name is too long");
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(entries_.size()));
    put16(out, static_cast<uint32_t>(entries_.size()));
    put32(out, static_cast<uint32_t>(directorySize));
    put32(out, static_cast<uint32_t>(directoryOffset));
    put16(out, static_cast<uint32_t>(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
}

}  // namespace velmo

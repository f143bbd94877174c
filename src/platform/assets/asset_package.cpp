#include "platform/assets/asset_package.h"

#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "platform/assets/gltf_model.h"
#include "platform/assets/mapped_file.h"
#include "platform/assets/object_template.h"
#include "platform/assets/zip_directory.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace velmo {
namespace {

constexpr std::string_view nameCommentPrefix = "velmo-package:";

std::string lowerExtension(std::string_view name) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string extension(name.substr(dot));
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::string zipErrorText(zip_error_t& error) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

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

bool isSafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
    std::string_view rest = name;
    if (rest.back() == '/') rest.remove_suffix(1);
    size_t start = 0;
    while (start <= rest.size()) {
        const size_t end = std::min(rest.find('/', start), rest.size());
        const std::string_view piece = rest.substr(start, end - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        start = end + 1;
    }
    return true;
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
    const std::span<const uint8_t> view = std::as_const(*mapped.value()).bytes();
    return openMemory(view, std::move(mapped.value()), path, limits);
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
    const uint32_t crc = static_cast<uint32_t>(libdeflate_crc32(0, bytes.data(), bytes.size()));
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
    auto bytes = readBytes(name);
    if (!bytes) return bytes.error();
    return SharedBytes(std::move(bytes.value()));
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
    TemplateSources sources;
    sources.registry = registry_;
    sources.gltf = [this](std::string_view gltfEntry) { return gltfModel(gltfEntry); };
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto root = readObjectTemplate(text, label_ + ": " + std::string(name), templateStore(), sources);
    if (!root) return root.error();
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

Result<std::vector<uint8_t>> PackageWriter::finish() const {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target) return fail("cannot create the archive: ", zipErrorText(error));
    zip_source_keep(target);  // the archive's close writes into it; we read it afterwards
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(target);
        return fail("cannot create the archive: ", zipErrorText(error));
    }
    zip_error_fini(&error);
    auto abandon = [&](const std::string& why) -> Error {
        zip_discard(archive);
        zip_source_free(target);
        return fail("cannot write the archive: ", why);
    };
    for (const Entry& entry : entries_) {
        zip_source_t* data = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        if (!data) return abandon(zip_strerror(archive));
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(data);
            return abandon(entry.name + ": " + zip_strerror(archive));
        }
        const AssetKind kind = kindForName(entry.name);
        const bool packed = kind == AssetKind::picture || kind == AssetKind::soundClip || lowerExtension(entry.name) == ".glb";
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), packed ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
        zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), 1577836800, 0);  // fixed: reproducible builds
    }
    if (!name_.empty()) {
        const std::string comment = packageNameComment(name_);
        if (comment.size() > 0xFFFF) return abandon("the package name is too long");
        if (zip_set_archive_comment(archive, comment.c_str(), static_cast<zip_uint16_t>(comment.size())) != 0) {
            return abandon(zip_strerror(archive));
        }
    }
    if (zip_close(archive) != 0) return abandon(zip_strerror(archive));

    std::vector<uint8_t> bytes;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(target, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || zip_source_open(target) != 0) {
        zip_source_free(target);
        return fail("cannot read the written archive back");
    }
    bytes.resize(stat.size);
    const zip_int64_t got = zip_source_read(target, bytes.data(), bytes.size());
    zip_source_close(target);
    zip_source_free(target);
    if (got < 0 || static_cast<uint64_t>(got) != bytes.size()) return fail("cannot read the written archive back");
    return bytes;
}

}  // namespace velmo

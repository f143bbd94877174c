#include "pack_commands.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <vector>

#include "platform/assets/asset_package.h"
#include "platform/assets/gltf_model.h"
#include "platform/assets/picture.h"
#include "platform/assets/mapped_file.h"
#include "platform/assets/package_file_writer.h"
#include "platform/assets/scrambled_package.h"
#include "platform/audio/sound_clip.h"
#include "platform/entry_name.h"
#include "platform/files.h"
#include "platform/utf8.h"

namespace velmo::pack {
namespace fs = std::filesystem;

namespace {

std::string finalName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr uint64_t progressThreshold = 4u << 20;  // report progress for packages above 4 MB

bool isScrambledName(const std::string& path) { return hasExtension(finalName(path), ".dat"); }

std::string keyOrBuiltIn(const std::string& key) { return key.empty() ? std::string(scrambled::builtInKey()) : key; }

std::string printable(std::string_view name) { return printableText(name); }

std::string megabytes(uint64_t bytes) { return std::to_string(bytes / 1000000) + "." + std::to_string(bytes / 100000 % 10) + " MB"; }

}  // namespace

Result<std::shared_ptr<AssetPackage>> openPackage(const std::string& path, const std::string& key) {
    // Read, not mapped: a package another process truncates while we work must be an
    // error at worst, never SIGBUS.
    auto file = MappedFile::read(path);
    if (!file) return file.error();
    if (!isScrambledName(path)) return AssetPackage::openMapped(std::move(file).value(), 0, path);
    auto opened = scrambled::openScrambledPackage(std::move(file).value(), path, keyOrBuiltIn(key));
    if (!opened) return fail(opened.error);
    return opened.package;
}

int build(const BuildOptions& options, std::ostream& out, std::ostream& err) {
    std::error_code error;
    if (!fs::is_directory(options.folder, error)) {
        err << "velmo-pack build: " << options.folder << " is not a folder\n";
        return 1;
    }
    const bool scrambledOutput = isScrambledName(options.output);
    const std::string key = keyOrBuiltIn(options.key);
    if (scrambledOutput && key.size() != scrambled::keyLength) {
        err << "velmo-pack build: the key must be " << scrambled::keyLength << " bytes, not " << key.size() << "\n";
        return 1;
    }
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(options.folder, error); !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error)) files.push_back(it->path());
    }
    if (error) {
        err << "velmo-pack build: cannot list " << options.folder << ": " << error.message() << "\n";
        return 1;
    }
    // Sorted by entry name, so the same folder always packs to the same bytes.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        err << "velmo-pack build: " << options.folder << " holds no files; a package needs at least one entry\n";
        return 1;
    }
    uint64_t total = 0;
    for (const auto& file : files) {
        const auto size = fs::file_size(file, error);
        if (!error) total += size;
    }

    std::string name = options.packageName;
    if (name.empty()) {
        name = finalName(options.output);
        name = name.substr(0, name.find('.'));
    }
    // Streamed into the output file entry by entry (package_file_writer.h): the folder is
    // never held in memory.
    PackageFileOptions fileOptions{name, std::nullopt, key};
    if (scrambledOutput) fileOptions.scrambledNameUnits = scrambled::nameLength(options.output);
    auto writer = PackageFileWriter::create(options.output, std::move(fileOptions));
    if (!writer) {
        err << "velmo-pack build: " << writer.message() << "\n";
        return 1;
    }
    uint64_t done = 0;
    uint64_t reported = 0;
    for (const auto& file : files) {
        const std::string entry = fs::relative(file, options.folder, error).generic_string();
        if (auto s = writer->addFile(entry, file.string()); !s) {
            err << "velmo-pack build: " << s.message() << "\n";
            return 1;
        }
        done += fs::file_size(file, error);
        if (total > progressThreshold && done - reported > total / 10) {
            err << "velmo-pack build: packed " << megabytes(done) << " of " << megabytes(total) << "\n";
            reported = done;
        }
    }
    if (auto s = writer->finish(); !s) {
        err << "velmo-pack build: " << (scrambledOutput ? "cannot scramble " + options.output + ": " : std::string()) << s.message() << "\n";
        return 1;
    }
    out << options.output << ": " << files.size() << " entries, " << writer->size() << " bytes, package name \"" << name
        << "\"" << (scrambledOutput ? ", scrambled for \"" + finalName(options.output) + "\"" : std::string()) << "\n";
    return 0;
}

int list(const std::string& file, const std::string& key, std::ostream& out, std::ostream& err) {
    auto package = openPackage(file, key);
    if (!package) {
        err << "velmo-pack list: " << package.message() << "\n";
        return 1;
    }
    out << "package name: " << printable(package.value()->name()) << "\n";
    for (const EntryInfo& entry : package.value()->entries()) {
        out << kindName(entry.kind) << "\t" << entry.size << "\t" << printable(entry.name) << "\n";
    }
    return 0;
}

int extract(const std::string& file, const std::string& folder, const std::string& key, std::ostream& out, std::ostream& err) {
    auto opened = openPackage(file, key);
    if (!opened) {
        err << "velmo-pack extract: " << opened.message() << "\n";
        return 1;
    }
    AssetPackage& package = *opened.value();
    std::error_code error;
    fs::create_directories(folder, error);
    const fs::path root = fs::weakly_canonical(folder, error);
    if (error) {
        err << "velmo-pack extract: cannot use the folder " << folder << ": " << error.message() << "\n";
        return 1;
    }
    for (const EntryInfo& entry : package.entries()) {
        const std::string shown = printable(entry.name);
        if (longestNamePiece(entry.name) > maxNamePiece) {
            err << "velmo-pack extract: entry \"" << shown << "\" has a name part of " << longestNamePiece(entry.name)
                << " bytes; file systems allow at most " << maxNamePiece << "\n";
            return 1;
        }
        // Opening refused unsafe names already; this check keeps extraction safe on its own,
        // and also refuses a folder in the way that is a link leading elsewhere.
        const fs::path target = fs::weakly_canonical(root / entry.name, error);
        const auto relative = target.lexically_relative(root).generic_string();
        if (error) {
            err << "velmo-pack extract: entry \"" << shown << "\": " << error.message() << "\n";
            return 1;
        }
        if (!isSafeEntryName(entry.name) || relative.empty() || relative.rfind("..", 0) == 0) {
            err << "velmo-pack extract: refusing entry \"" << shown << "\": it would land outside " << folder << "\n";
            return 1;
        }
        auto bytes = package.shareBytes(entry.name);
        if (!bytes) {
            err << "velmo-pack extract: " << bytes.message() << "\n";
            return 1;
        }
        fs::create_directories(target.parent_path(), error);
        // A temporary of a unique name created exclusively without following links, then
        // renamed over the target: nothing planted in the folder is written through, and
        // two entries never share a temporary.
        if (auto s = writeAllAtomic(target.string(), bytes.value().bytes); !s) {
            err << "velmo-pack extract: " << s.message() << "\n";
            return 1;
        }
    }
    out << "extracted " << package.entries().size() << " entries to " << folder << "\n";
    return 0;
}

namespace {

// One entry read the way the module reads it: templates parsed, pictures and sounds
// decoded (a picture at the module's limits, into the RGBA it uploads), glTF files parsed
// with every picture they hold decoded, other entries' bytes read.
Status checkEntry(AssetPackage& package, const EntryInfo& entry) {
    const std::string& n = entry.name;
    switch (entry.kind) {
        case AssetKind::objectTemplate:
            if (auto r = package.loadObjectTemplate(n); !r) return r.error();
            return {};
        case AssetKind::picture: {
            auto picture = package.loadPicture(n);
            if (!picture) return picture.error();
            if (auto pixels = decodePicture(**picture, 4); !pixels) return pixels.error();
            return {};
        }
        case AssetKind::soundClip: {
            auto clip = loadSoundClip(package, n);
            if (!clip) return clip.error();
            return {};
        }
        case AssetKind::text:
            if (hasExtension(n, ".glb") || hasExtension(n, ".gltf")) {
                auto model = package.gltfModel(n);
                if (!model) return model.error();
                const auto& pictures = (*model)->pictures;
                for (size_t i = 0; i < pictures.size(); ++i) {
                    auto pixels = decodePicture(pictures[i].picture.encoded, "image " + std::to_string(i), 4);
                    if (!pixels) return pixels.error();
                }
            } else if (auto r = package.shareBytes(n); !r) {
                return r.error();
            }
            return {};
    }
    return {};
}

}  // namespace

int check(const std::string& file, const std::string& key, std::ostream& out, std::ostream& err) {
    auto opened = openPackage(file, key);
    if (!opened) {
        err << "velmo-pack check: " << opened.message() << "\n";
        return 1;
    }
    AssetPackage& package = *opened.value();
    uint64_t total = 0;
    for (const EntryInfo& entry : package.entries()) total += entry.size;
    uint64_t done = 0;
    uint64_t reported = 0;
    for (const EntryInfo& entry : package.entries()) {
        if (Status status = checkEntry(package, entry); !status) {
            err << "velmo-pack check: entry \"" << printable(entry.name) << "\": " << printable(status.message()) << "\n";
            return 1;
        }
        done += entry.size;
        if (total > progressThreshold && done - reported > total / 10) {
            err << "velmo-pack check: " << megabytes(done) << " of " << megabytes(total) << "\n";
            reported = done;
        }
    }
    out << file << ": ok, " << package.entries().size() << " entries\n";
    return 0;
}

}  // namespace velmo::pack

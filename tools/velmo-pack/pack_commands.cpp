#include "pack_commands.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <ostream>
#include <sstream>
#include <vector>

#include "import/model_import.h"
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
#include "platform/workers.h"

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

// What checking one entry found, and how many of its jobs (its pictures' decodes) are out.
struct EntryCheck {
    std::mutex mutex;
    Status status;        // the first problem in the entry's own order
    size_t failedAt = ~size_t{0};  // 0: the entry itself, i + 1: its glTF picture i
    void fail(size_t at, Status problem) {
        std::lock_guard lock(mutex);
        if (at < failedAt) {
            failedAt = at;
            status = std::move(problem);
        }
    }
};

// One entry read the way the module reads it: templates parsed, pictures and sounds
// decoded (a picture at the module's limits, into the RGBA it uploads), glTF files parsed
// with every picture they hold decoded (each picture a job of its own in `group`), other
// entries' bytes read. Templates are loaded on the calling thread (the package wants that);
// the rest may run on workers.
void checkEntry(AssetPackage& package, const EntryInfo& entry, EntryCheck& result, const JobGroup& group) {
    const std::string& n = entry.name;
    switch (entry.kind) {
        case AssetKind::objectTemplate:
            if (auto r = package.loadObjectTemplate(n); !r) result.fail(0, r.error());
            return;
        case AssetKind::picture: {
            auto picture = package.loadPicture(n);
            if (!picture) return result.fail(0, picture.error());
            if (auto pixels = decodePicture(**picture, 4); !pixels) result.fail(0, pixels.error());
            return;
        }
        case AssetKind::soundClip:
            if (auto clip = loadSoundClip(package, n); !clip) result.fail(0, clip.error());
            return;
        case AssetKind::text:
            if (hasExtension(n, ".glb") || hasExtension(n, ".gltf")) {
                auto model = package.gltfModel(n);
                if (!model) return result.fail(0, model.error());
                std::shared_ptr<const GltfModel> shared = std::move(model).value();
                for (size_t i = 0; i < shared->pictures.size(); ++i) {
                    group.post([shared, i, &result] {
                        auto pixels = decodePicture(shared->pictures[i].picture.encoded, "image " + std::to_string(i), 4);
                        if (!pixels) result.fail(i + 1, pixels.error());
                    });
                }
            } else if (auto r = package.shareBytes(n); !r) {
                result.fail(0, r.error());
            }
            return;
    }
}

}  // namespace

namespace {

// What loadAsset of this file looks for, and whether the package has it.
void warnWithoutModelTemplate(const std::string& file, const AssetPackage& package, std::ostream& err) {
    const std::string name = packageModelName(file);
    std::vector<std::string> templates;
    bool arPackage = false;
    for (const EntryInfo& entry : package.entries()) {
        if (entry.kind == AssetKind::objectTemplate) {
            if (entry.name == name + ".objt") return;
            templates.push_back(printable(entry.name));
        }
        arPackage = arPackage || entry.name == "Config.txt";
    }
    if (arPackage) return;
    err << "velmo-pack check: warning: no model template \"" << printable(name) << ".objt\": loadAsset of " << finalName(file)
        << " will show nothing";
    if (templates.empty()) {
        err << " (the package holds no template). Make the package from the model with: velmo-pack import MODEL.glb -o "
            << finalName(file) << "\n";
        return;
    }
    std::string list;
    for (const std::string& t : templates) list += (list.empty() ? "" : ", ") + t;
    const std::string other = templates.front().substr(0, templates.front().size() - 5);
    err << " (it holds " << list << "; a file named " << other << lowerExtension(finalName(file))
        << " would load " << templates.front() << ")\n";
}

std::string metres(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", static_cast<double>(value));
    return text;
}

}  // namespace

int importPackage(const ImportOptions& options, std::ostream& out, std::ostream& err) {
    auto imported = importModel({options.model, options.output});
    if (!imported) {
        err << "velmo-pack import: " << printable(imported.message()) << "\n";
        return 1;
    }
    const ImportedModel& m = imported.value();
    const glm::vec3 size = m.bounds.size();
    out << m.output << ": model \"" << printable(m.name) << "\" (" << metres(size.x) << " x " << metres(size.y) << " x "
        << metres(size.z) << " in its file, scaled by " << metres(m.fit.scale) << " to fit 2 m)";
    if (!m.clips.empty()) {
        std::string clips;
        for (const std::string& c : m.clips) clips += (clips.empty() ? "" : ", ") + printable(c);
        out << ", animator states " << clips;
    }
    std::string entries;
    for (const std::string& e : m.entries) entries += (entries.empty() ? "" : ", ") + printable(e);
    out << "; entries " << entries << "\n";
    // The package as the module will read it.
    std::ostringstream checked;
    if (const int status = check(m.output, "", checked, err); status != 0) return status;
    return 0;
}

int check(const std::string& file, const std::string& key, std::ostream& out, std::ostream& err, bool modelPackage) {
    auto opened = openPackage(file, key);
    if (!opened) {
        err << "velmo-pack check: " << opened.message() << "\n";
        return 1;
    }
    AssetPackage& package = *opened.value();
    const std::vector<EntryInfo>& entries = package.entries();
    uint64_t total = 0;
    for (const EntryInfo& entry : entries) total += entry.size;
    // On the workers: what each template needs loaded first (its glTF files and their decoded
    // pictures, as a load prepares them) and every other entry (a glTF file's pictures each a
    // job of its own); then the templates on this thread (the package wants that), from what
    // their jobs made. Every entry is checked, and the first problem in directory order is the
    // one reported, whichever thread found it first.
    std::vector<EntryCheck> results(entries.size());
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t done = 0;
    bool finished = false;
    // A thread a core: nothing else waits on this process's frames.
    Workers workers(std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 16));
    JobGroup group(workers);
    {
        const auto ended = [&](size_t index) {
            std::lock_guard lock(mutex);
            done += entries[index].size;
            changed.notify_all();
        };
        for (const EntryInfo& entry : entries) {
            if (entry.kind == AssetKind::objectTemplate) package.prepareTemplate(entry.name, group);
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].kind == AssetKind::objectTemplate) continue;
            group.post([&, i] {
                checkEntry(package, entries[i], results[i], group);
                ended(i);
            });
        }
        group.close([&] {
            std::lock_guard lock(mutex);
            finished = true;
            changed.notify_all();
        });
        uint64_t reported = 0;
        std::unique_lock lock(mutex);
        while (!finished) {
            changed.wait(lock);
            if (total > progressThreshold && done - reported > total / 10) {
                err << "velmo-pack check: " << megabytes(done) << " of " << megabytes(total) << "\n";
                reported = done;
            }
        }
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].kind == AssetKind::objectTemplate) checkEntry(package, entries[i], results[i], group);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!results[i].status) {
            err << "velmo-pack check: entry \"" << printable(entries[i].name) << "\": " << printable(results[i].status.message())
                << "\n";
            return 1;
        }
    }
    if (modelPackage) warnWithoutModelTemplate(file, package, err);
    out << file << ": ok, " << entries.size() << " entries\n";
    return 0;
}

}  // namespace velmo::pack

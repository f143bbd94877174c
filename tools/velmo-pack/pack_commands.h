// The commands of velmo-pack, callable from main() and from tests. Each returns the
// process exit code (0 success, 1 failure, 2 a request that cannot be carried out as given)
// and writes results to `out`, problems, warnings and progress to `err`.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "platform/assets/asset_package.h"
#include "platform/result.h"

namespace velmo::pack {

struct BuildOptions {
    std::string folder;
    std::string output;       // ".dat": scrambled for its own final file name; else plain
    std::string packageName;  // default: the output's file name up to its first "."
    std::string key;          // default: the built-in key
};

struct ImportOptions {
    std::string model;   // .glb or .gltf
    std::string output;  // "" = the model's name + ".asset" in the current folder
};

// Opens a plain (.asset) or scrambled (.dat, by its extension in any case) package, read
// into memory rather than mapped, so that a file truncated meanwhile cannot raise SIGBUS.
Result<std::shared_ptr<AssetPackage>> openPackage(const std::string& path, const std::string& key);

// Writes the model package (tools/import/model_import.h), then checks it as `check` does.
int importPackage(const ImportOptions& options, std::ostream& out, std::ostream& err);
int build(const BuildOptions& options, std::ostream& out, std::ostream& err);
int list(const std::string& file, const std::string& key, std::ostream& out, std::ostream& err);
int extract(const std::string& file, const std::string& folder, const std::string& key, std::ostream& out, std::ostream& err);
// Besides the entries: a warning (exit status unchanged) when the package holds no template
// named after its file (what loadAsset looks for), unless it is an AR package (it holds
// "Config.txt") or `modelPackage` is false.
int check(const std::string& file, const std::string& key, std::ostream& out, std::ostream& err, bool modelPackage = true);

}  // namespace velmo::pack

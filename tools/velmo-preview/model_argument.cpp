/*
 * Resolves a path to a package that can be loaded, importing a glTF file into a fresh temporary
 * folder when needed. The object owns that folder, and its destructor removes it, so it must
 * outlive the use of the package.
 */
#include "model_argument.h"

#include <stdlib.h>

#include <filesystem>

#include "import/model_import.h"
#include "platform/entry_name.h"
#include "platform/files.h"

namespace velmo::preview {
namespace fs = std::filesystem;

Result<ModelArgument> ModelArgument::open(const std::string& path) {
    ModelArgument argument;
    argument.source_ = path;
    if (!isFile(path)) return fail(path, ": no such file");
    if (hasExtension(path, ".asset") || hasExtension(path, ".dat")) {
        argument.package_ = path;
        return argument;
    }
    if (!hasExtension(path, ".glb") && !hasExtension(path, ".gltf")) {
        return fail(path, " is neither a glTF model (.glb, .gltf) nor a package (.asset, .dat)");
    }
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "velmo-preview-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) return fail("cannot make a temporary folder for ", path);
    // Recorded before the import, so that a failed import still removes the folder through the
    // destructor.
    argument.temporaryFolder_ = pattern;
    const std::string package = pattern + "/" + packageModelName(path) + ".asset";
    auto imported = importModel({path, package});
    if (!imported) return imported.error();
    argument.package_ = package;
    return argument;
}

ModelArgument::ModelArgument(ModelArgument&& other) noexcept
    : source_(std::move(other.source_)), package_(std::move(other.package_)), temporaryFolder_(std::move(other.temporaryFolder_)) {
    // A moved-from string has no guaranteed value; clearing it leaves exactly one object to remove
    // the folder.
    other.temporaryFolder_.clear();
}

ModelArgument::~ModelArgument() {
    if (!temporaryFolder_.empty()) (void)removeTree(temporaryFolder_);
}

}  // namespace velmo::preview

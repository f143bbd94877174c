// velmo-preview's MODEL argument: what to show straight away. A package (.asset or .dat)
// is loaded as it is; a glTF file (.glb or .gltf) is first made into a model package in a
// temporary folder, exactly as `velmo-pack import` makes it (tools/import/model_import.h),
// and that package is loaded. The folder goes when the preview ends.
//
// Failure: a file that is neither, or a model that cannot be imported: the reason, naming
// the file (velmo-preview exits 2).
//
// Thread safety: main thread only.
#pragma once

#include <string>

#include "platform/result.h"

namespace velmo::preview {

class ModelArgument {
public:
    static Result<ModelArgument> open(const std::string& path);
    ModelArgument(ModelArgument&& other) noexcept;
    ModelArgument& operator=(ModelArgument&&) = delete;
    ~ModelArgument();

    // The package to hand to loadAsset.
    const std::string& package() const { return package_; }
    // What it was made from, for messages.
    const std::string& source() const { return source_; }

private:
    ModelArgument() = default;
    std::string source_;
    std::string package_;
    std::string temporaryFolder_;  // "" when the package is the user's own
};

}  // namespace velmo::preview

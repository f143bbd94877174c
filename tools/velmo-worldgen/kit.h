// Kit: the meshes and materials of one generated glTF file. Props are added once by name
// and placed many times by templates, so every copy shares its mesh and material (the
// renderer draws repeated ones together). The standard materials take their colour from
// the vertices; textured ones are added with their picture.
//
// Thread safety: one kit per thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gltf_writer.h"
#include "platform/assets/picture.h"

namespace worldgen {

enum class Finish { painted, glossy, metal, glass, water, glow, foliage };

class Kit {
public:
    explicit Kit(std::string entry);

    const std::string& entry() const { return entry_; }
    int material(Finish finish) const { return standard_[static_cast<size_t>(finish)]; }
    // A material showing `picture` (JPEG when `jpeg`, else PNG), once per name.
    int texturedMaterial(const std::string& name, const velmo::PixelImage& picture, bool jpeg, float roughness = 0.8f,
                         const velmo::PixelImage* normal = nullptr, bool glow = false);
    int findMaterial(const std::string& name) const;

    // Adds the mesh unless it is there already (`make` runs only the first time); returns
    // its name.
    std::string mesh(const std::string& name, const std::function<std::vector<GltfFile::Part>()>& make);
    // The same for a one-material mesh.
    std::string mesh(const std::string& name, Finish finish, const std::function<Geo()>& make);

    std::vector<uint8_t> glb() const { return file_.glb(); }

private:
    std::string entry_;
    GltfFile file_;
    std::vector<int> standard_;
    std::vector<std::pair<std::string, int>> named_;
    std::vector<std::string> meshes_;
};

}  // namespace worldgen

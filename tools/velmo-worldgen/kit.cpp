/*
 * Keeps one glTF file's materials and meshes unique by name. The constructor registers the
 * standard materials, and later calls look a name up first and build, encode and add only when it
 * is new. A name therefore stands for its first content: repeating it with other arguments returns
 * what is already there.
 */
#include "kit.h"

#include <algorithm>
#include <stdexcept>

namespace worldgen {

Kit::Kit(std::string entry) : entry_(std::move(entry)) {
    // The order must match the Finish enum, because material() uses the enum value as an index
    // into this list.
    const MaterialDef standards[] = {
        {"Painted", glm::vec4(1.0f), 0.0f, 0.85f},
        {"Glossy", glm::vec4(1.0f), 0.0f, 0.35f},
        {"Metal", glm::vec4(1.0f), 0.9f, 0.35f},
        {"Glass", glm::vec4(0.75f, 0.85f, 0.9f, 0.35f), 0.0f, 0.05f, glm::vec3(0.0f), -1, -1, 1.0f, true, true},
        {"Water", glm::vec4(1.0f, 1.0f, 1.0f, 0.82f), 0.0f, 0.16f, glm::vec3(0.0f), -1, -1, 1.0f, true, false},
        // Lamps glow and, drawn blended, cast no shadow of their own.
        {"Glow", glm::vec4(1.0f, 1.0f, 1.0f, 0.97f), 0.0f, 0.9f, glm::vec3(1.0f, 0.85f, 0.6f), -1, -1, 1.0f, true, false},
        {"Foliage", glm::vec4(1.0f), 0.0f, 0.95f, glm::vec3(0.0f), -1, -1, 1.0f, false, true},
    };
    for (const MaterialDef& m : standards) standard_.push_back(file_.addMaterial(m));
}

// Searches only the textured materials; the name of a standard one, such as Painted, gives -1.
int Kit::findMaterial(const std::string& name) const {
    for (const auto& [n, index] : named_) {
        if (n == name) return index;
    }
    return -1;
}

int Kit::texturedMaterial(const std::string& name, const velmo::PixelImage& picture, bool jpeg, float roughness,
                          const velmo::PixelImage* normal, bool glow) {
    if (int found = findMaterial(name); found >= 0) return found;
    // The encoded result must be checked before value() is taken; a failure throws with the
    // material's name.
    auto encoded = jpeg ? velmo::encodeJpeg(picture, 85) : velmo::encodePng(picture);
    if (!encoded) throw std::runtime_error(name + ": " + encoded.message());
    MaterialDef m;
    m.name = name;
    m.roughness = roughness;
    m.baseColorImage = file_.addImage(std::move(encoded).value(), jpeg ? "image/jpeg" : "image/png");
    if (normal) {
        // Normal maps are always PNG, as lossy compression would disturb the stored directions.
        auto n = velmo::encodePng(*normal);
        if (!n) throw std::runtime_error(name + " normal: " + n.message());
        m.normalImage = file_.addImage(std::move(n).value(), "image/png");
    }
    if (glow) m.emissive = glm::vec3(0.35f);
    const int index = file_.addMaterial(m);
    // Registered last, so a failed encoding leaves the name unknown and a later call tries again.
    named_.emplace_back(name, index);
    return index;
}

std::string Kit::mesh(const std::string& name, const std::function<std::vector<GltfFile::Part>()>& make) {
    if (auto it = std::find(meshes_.begin(), meshes_.end(), name); it != meshes_.end()) return *it;
    // Recorded only after addMesh succeeds, since both make and addMesh can throw.
    file_.addMesh(name, make());
    meshes_.push_back(name);
    return meshes_.back();
}

std::string Kit::mesh(const std::string& name, Finish finish, const std::function<Geo()>& make) {
    return mesh(name, [&] { return std::vector<GltfFile::Part>{{make(), material(finish)}}; });
}

}  // namespace worldgen

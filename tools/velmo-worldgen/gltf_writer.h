// GltfFile: a glTF 2.0 binary (.glb) of named meshes and their PBR metallic-roughness
// materials, pictures embedded. Each mesh is one or more primitives (a Geo and a
// material); vertices carry POSITION, NORMAL, COLOR_0 (16-bit normalised, linear) and,
// for textured materials, TEXCOORD_0. Every mesh also gets a node of its own in the one
// scene, so viewers show the file; templates pick meshes by name.
//
// The output is a pure function of what was added, in the order added.
//
// Thread safety: one file per thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry.h"

namespace worldgen {

struct MaterialDef {
    std::string name;
    glm::vec4 baseColor{1.0f};  // linear, multiplies the vertex colour
    float metallic = 0.0f;
    float roughness = 0.85f;
    glm::vec3 emissive{0.0f};
    int baseColorImage = -1;  // index of an added image
    int normalImage = -1;
    float uvScale = 1.0f;  // informational; texture coordinates are in the Geo
    bool blend = false;
    bool doubleSided = false;
    bool unlit = false;
};

class GltfFile {
public:
    int addImage(std::vector<uint8_t> encoded, const std::string& mimeType);
    int addMaterial(MaterialDef material);
    struct Part {
        Geo geo;
        int material = 0;
    };
    void addMesh(const std::string& name, std::vector<Part> parts);
    bool hasMesh(const std::string& name) const;
    size_t meshCount() const { return meshes_.size(); }

    std::vector<uint8_t> glb() const;

private:
    struct Image {
        std::vector<uint8_t> bytes;
        std::string mime;
    };
    struct MeshDef {
        std::string name;
        std::vector<Part> parts;
    };
    std::vector<Image> images_;
    std::vector<MaterialDef> materials_;
    std::vector<MeshDef> meshes_;
};

}  // namespace worldgen

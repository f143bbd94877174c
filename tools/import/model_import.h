// Model import: a model package made from one glTF file, the way `velmo-pack import` and
// `velmo-preview MODEL.glb` make it.
//
//   importModel({"Duck.glb", "out/Duck.asset"}) writes out/Duck.asset holding
//     Duck.objt        a generated template: the root "Duck" with one child "Model" that
//                      imports the glTF, scaled so that the model fits a 2 m box, standing
//                      on y = 0 and centred over the origin; the file's front (+z) faces
//                      the model view's camera, as the importer's axes already turn it
//                      (platform/world_axes.h), so the template adds no rotation
//     Duck.glb         the model (a .gltf with every buffer and picture it names, under
//                      the names it gives them)
//     BGImage.png, Duck.mp3, Duck_voice.mp3
//                      when found beside the model: the background picture, the
//                      information clip and the voice clip; the clips are named after the
//                      package, so `-o Cat.dat` takes Duck.mp3 in as Cat.mp3
//   The template is named after the output's file name up to its first ".", the name
//   loadAsset looks for. A model with animation clips gets an Animator on "Model": every
//   clip in the file's order, the first one the default; when no clip's name marks it as
//   the action ("Act", "Act_*", "*_Act"), the last clip is added once more as the action
//   state "Act_" + its name, so a double tap plays it.
//
// Fitting. The box is taken over what the model's default scene shows at its rest pose
// and at every clip's poses, sampled across the clip's length (skins posed by their joints,
// morph targets at their default weights), so an animated model stays inside it.
//
// Failure: a model that cannot be read or parsed, an external file missing or outside the
// model's folder, a model that shows nothing, an output that cannot be written: each an
// error naming the file and the reason; an earlier output file is left as it was.
//
// Thread safety: reentrant; the functions keep no state.
#pragma once

#include <glm/vec3.hpp>

#include <limits>
#include <string>
#include <vector>

#include "platform/result.h"

namespace velmo {

struct GltfModel;

struct ModelBox {
    glm::vec3 min{std::numeric_limits<float>::max()};
    glm::vec3 max{-std::numeric_limits<float>::max()};
    bool empty() const { return min.x > max.x; }
    void add(const glm::vec3& p);
    glm::vec3 size() const { return empty() ? glm::vec3(0.0f) : max - min; }
};

// The box round the model's default scene, in the engine's axes, over the rest pose and
// every clip's sampled poses (see Fitting above). Empty when it shows no triangles.
ModelBox modelBounds(const GltfModel& model);

// The placement that fits `box` into a cube of `edge` metres standing on y = 0 and centred
// over the origin: the model's object gets this scale and position.
struct ModelFit {
    float scale = 1.0f;
    glm::vec3 position{0.0f};
};
ModelFit fitModel(const ModelBox& box, float edge = 2.0f);

// The template text for `name`, importing the glTF entry `gltfEntry` with `fit`.
std::string modelTemplateText(const std::string& name, const std::string& gltfEntry, const GltfModel& model,
                              const ModelFit& fit);

struct ImportRequest {
    std::string model;   // a .glb or .gltf file
    std::string output;  // .asset (plain) or .dat (scrambled); "" = <model name>.asset in the current folder
};

struct ImportedModel {
    std::string output;                // the package written
    std::string name;                  // the model's name (its template's, its clips')
    std::vector<std::string> entries;  // in the package, in the order written
    ModelBox bounds;                   // of the model as its file has it
    ModelFit fit;
    std::vector<std::string> clips;    // the Animator's states ("" none)
};

Result<ImportedModel> importModel(const ImportRequest& request);

// The model's name for a package file path: its file name up to the first ".".
std::string packageModelName(const std::string& path);

}  // namespace velmo

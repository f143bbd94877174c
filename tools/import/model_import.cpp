/*
 * Measures a glTF model, works out the scale and offset that fit it to a given size, and packs it
 * with a generated template and the files beside it. importModel runs the whole path: load,
 * modelBounds, fitModel, modelTemplateText, then the package writer. The bounds come from posing
 * the default scene at rest and at sampled times of each clip, and placing the vertices on the
 * CPU. Nodes outside that scene get no world matrix, which keeps them out of both the bounds and
 * the choice of clips.
 */
#include "import/model_import.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <span>

#include "platform/animation/clip_sampler.h"
#include "platform/assets/gltf_model.h"
#include "platform/assets/package_file_writer.h"
#include "platform/assets/scrambled_package.h"
#include "platform/entry_name.h"
#include "platform/files.h"

namespace velmo {
namespace fs = std::filesystem;

void ModelBox::add(const glm::vec3& p) {
    min = glm::min(min, p);
    max = glm::max(max, p);
}

namespace {

// Local transforms of every node, the rest pose or a clip's pose.
struct Pose {
    // Parallel arrays indexed by glTF node number; they must stay the same length, since
    // applyChannels checks an index against `translation` alone.
    std::vector<glm::vec3> translation, scale;
    std::vector<glm::quat> rotation;
};

Pose restPose(const GltfModel& model) {
    Pose pose;
    for (const GltfNode& node : model.nodes) {
        pose.translation.push_back(node.translation);
        pose.rotation.push_back(node.rotation);
        pose.scale.push_back(node.scale);
    }
    return pose;
}

// Overwrites just the values the clip animates, so the pose must come in already filled, normally
// with the rest pose.
void applyChannels(const AnimationClip& clip, float time, Pose& pose) {
    for (const AnimationChannel& channel : clip.channels) {
        // A channel with no valid target node or no keys is passed over and leaves the pose as it
        // was.
        if (channel.node < 0 || static_cast<size_t>(channel.node) >= pose.translation.size() || channel.times.empty()) continue;
        const auto node = static_cast<size_t>(channel.node);
        switch (channel.path) {
            case AnimationChannel::Path::translation: pose.translation[node] = sampleVec3(channel, time); break;
            case AnimationChannel::Path::rotation: pose.rotation[node] = sampleRotation(channel, time); break;
            case AnimationChannel::Path::scale: pose.scale[node] = sampleVec3(channel, time); break;
            case AnimationChannel::Path::weights: break;  // morph weights stay at their defaults
        }
    }
}

// Returns a reference, hence the static empty list for a missing or out-of-range default scene.
// Such a model then has no world matrices, its box stays empty and importModel refuses it.
const std::vector<int>& sceneRoots(const GltfModel& model) {
    static const std::vector<int> none;
    if (model.defaultScene < 0 || static_cast<size_t>(model.defaultScene) >= model.scenes.size()) return none;
    return model.scenes[static_cast<size_t>(model.defaultScene)];
}

// World matrices (relative to the object importing the scene) of the scene's nodes; the
// others stay absent. Walked with a stack: node trees may be deep.
std::vector<std::optional<glm::mat4>> worldMatrices(const GltfModel& model, const Pose& pose) {
    std::vector<std::optional<glm::mat4>> world(model.nodes.size());
    std::vector<std::pair<int, glm::mat4>> stack;
    for (int root : sceneRoots(model)) stack.emplace_back(root, glm::mat4(1.0f));
    while (!stack.empty()) {
        // Copied out, not referenced, because pop_back destroys the element.
        auto [index, parent] = stack.back();
        stack.pop_back();
        const auto i = static_cast<size_t>(index);
        // Applied right to left: scale, then rotation, then translation, as glTF defines a node's
        // transform.
        const glm::mat4 local = glm::translate(glm::mat4(1.0f), pose.translation[i]) * glm::mat4_cast(pose.rotation[i]) *
                                glm::scale(glm::mat4(1.0f), pose.scale[i]);
        world[i] = parent * local;
        for (int child : model.nodes[i].children) stack.emplace_back(child, *world[i]);
    }
    return world;
}

// Counts a mesh once for each node that uses it, including nodes outside the scene, so it can
// exceed what addPose really places. It is used just to budget the sampling.
size_t shownVertices(const GltfModel& model) {
    size_t count = 0;
    for (const GltfNode& node : model.nodes) {
        if (node.mesh < 0) continue;
        for (const MeshPrimitive& primitive : model.meshes[static_cast<size_t>(node.mesh)].primitives) count += primitive.vertexCount();
    }
    return count;
}

// Places each vertex of the scene's meshes in three steps: morph offsets in mesh space, then the
// joint blend if the primitive is skinned, otherwise or failing that the node's own matrix.
void addPose(const GltfModel& model, const Pose& pose, ModelBox& box) {
    const auto world = worldMatrices(model, pose);
    for (size_t n = 0; n < model.nodes.size(); ++n) {
        const GltfNode& node = model.nodes[n];
        if (!world[n] || node.mesh < 0) continue;
        const Mesh& mesh = model.meshes[static_cast<size_t>(node.mesh)];
        // A node's own morph weights replace the mesh's defaults as a whole.
        const std::vector<float>& weights = node.weights.empty() ? mesh.weights : node.weights;
        std::vector<glm::mat4> joints;
        if (node.skin >= 0) {
            const Skin& skin = model.skins[static_cast<size_t>(node.skin)];
            for (size_t j = 0; j < skin.joints.size(); ++j) {
                const auto& jointWorld = world[static_cast<size_t>(skin.joints[j])];
                // A missing inverse bind matrix counts as identity, and so does the world matrix
                // of a joint outside the scene.
                const glm::mat4 inverseBind = j < skin.inverseBindMatrices.size() ? skin.inverseBindMatrices[j] : glm::mat4(1.0f);
                joints.push_back((jointWorld ? *jointWorld : glm::mat4(1.0f)) * inverseBind);
            }
        }
        for (const MeshPrimitive& primitive : mesh.primitives) {
            // Both attributes must cover all vertices, because the loop below indexes them by
            // vertex number.
            const bool skinned = !joints.empty() && primitive.joints0.size() == primitive.vertexCount() &&
                                 primitive.weights0.size() == primitive.vertexCount();
            for (size_t v = 0; v < primitive.vertexCount(); ++v) {
                glm::vec3 p = primitive.positions[v];
                // Stops at the shorter of the two lists, so a target without a weight adds
                // nothing. Offsets must be added before skinning, as they are given in the
                // unskinned mesh's space.
                for (size_t t = 0; t < primitive.targets.size() && t < weights.size(); ++t) {
                    if (primitive.targets[t].positions.size() == primitive.vertexCount()) p += weights[t] * primitive.targets[t].positions[v];
                }
                glm::vec4 placed(0.0f);
                float total = 0.0f;
                if (skinned) {
                    for (int k = 0; k < 4; ++k) {
                        const float w = primitive.weights0[v][k];
                        const size_t joint = primitive.joints0[v][k];
                        // Influences without weight or with an unknown joint are left out of the
                        // sum and of `total`. Dividing by `total` then rescales the rest: usable
                        // weights 0.5 and 0.25 are divided by 0.75.
                        if (w <= 0.0f || joint >= joints.size()) continue;
                        placed += w * (joints[joint] * glm::vec4(p, 1.0f));
                        total += w;
                    }
                }
                // glTF ignores a skinned mesh's own node transform; an unweighted vertex
                // falls back to it.
                const glm::vec3 q = total > 0.0f ? glm::vec3(placed) / total : glm::vec3(*world[n] * glm::vec4(p, 1.0f));
                // One infinite coordinate would make the box, and the scale derived from it,
                // useless, so such points are dropped.
                if (std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z)) box.add(q);
            }
        }
    }
}

// Three significant digits more than a template needs, without float noise.
double rounded(float value) {
    char text[32];
    // The float 0.1 widens to about 0.10000000149; six digits print it as "0.1", which reads back
    // as the double 0.1 and stays short in the JSON.
    std::snprintf(text, sizeof text, "%.6g", static_cast<double>(value));
    return std::strtod(text, nullptr);
}

// Accepts "Act", "Act_Jump" and "Jump_Act" but not "Action". The length check guards the suffix
// test, where the unsigned subtraction would wrap for shorter names.
bool isActionName(std::string_view name) {
    return name == "Act" || name.substr(0, 4) == "Act_" || (name.size() >= 4 && name.substr(name.size() - 4) == "_Act");
}

// True when every channel of the clip animates a node of the imported scene.
bool clipInScene(const GltfModel& model, const AnimationClip& clip) {
    // The rest pose is enough, because which nodes get a matrix depends on the tree and not on the
    // transforms. A clip without channels passes.
    const Pose rest = restPose(model);
    const auto world = worldMatrices(model, rest);
    for (const AnimationChannel& channel : clip.channels) {
        if (channel.node < 0 || static_cast<size_t>(channel.node) >= world.size() || !world[static_cast<size_t>(channel.node)]) return false;
    }
    return true;
}

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

}  // namespace

// Covers the rest pose as well as the clips, so a model without animations still gets a box.
// Motion between two samples is not seen, so the box can be slightly small for fast clips.
ModelBox modelBounds(const GltfModel& model) {
    ModelBox box;
    const Pose rest = restPose(model);
    addPose(model, rest, box);
    // At most about 20 million vertex placements in all; at least the start and end of
    // each clip.
    const size_t vertices = std::max<size_t>(1, shownVertices(model));
    const size_t clips = std::max<size_t>(1, model.animations.size());
    // 100,000 vertices and 10 clips give 20'000'000 / 1'000'000 = 20 samples per clip. Small
    // models stop at 24 and very heavy ones at 2. The minimum of 1 on both factors prevents
    // division by zero.
    const size_t samples = std::clamp<size_t>(20'000'000 / (vertices * clips), 2, 24);
    for (const AnimationClip& clip : model.animations) {
        for (size_t s = 0; s < samples; ++s) {
            // Starts again from the rest pose, so nothing from the previous sample or clip carries
            // over.
            Pose pose = rest;
            // Runs from 0 to the full duration inclusive; the lower limit of 2 samples keeps the
            // divisor above zero.
            applyChannels(clip, clip.duration * static_cast<float>(s) / static_cast<float>(samples - 1), pose);
            addPose(model, pose, box);
        }
    }
    return box;
}

// Makes the longest side `edge` long, centres the box on x and z and puts its bottom at y = 0. For
// min (1, 2, 0), max (3, 6, 2) and edge 2 the size is (2, 4, 2), so the scale is 0.5 and the
// position (-1, -1, -0.5). An empty box returns the default fit, and a box of no extent keeps
// scale 1.
ModelFit fitModel(const ModelBox& box, float edge) {
    ModelFit fit;
    if (box.empty()) return fit;
    const glm::vec3 size = box.size();
    const float largest = std::max({size.x, size.y, size.z});
    fit.scale = largest > 0.0f ? edge / largest : 1.0f;
    const glm::vec3 centre = (box.min + box.max) * 0.5f;
    // The offset is scaled too, because it is added to points that have already been scaled.
    fit.position = glm::vec3(-centre.x, -box.min.y, -centre.z) * fit.scale;
    return fit;
}

std::string modelTemplateText(const std::string& name, const std::string& gltfEntry, const GltfModel& model,
                              const ModelFit& fit) {
    using json = nlohmann::ordered_json;
    // The ordered JSON type writes keys in the order they are set here.
    json object;
    object["name"] = "Model";
    object["position"] = {rounded(fit.position.x), rounded(fit.position.y), rounded(fit.position.z)};
    object["scale"] = {rounded(fit.scale), rounded(fit.scale), rounded(fit.scale)};
    object["gltf"] = gltfEntry;
    json states = json::array();
    std::set<std::string> used;
    std::string last;
    int lastIndex = -1;
    bool hasAction = false;
    for (size_t i = 0; i < model.animations.size(); ++i) {
        // Skipped clips do not shift the numbers: "clip" stays the index in the model's own
        // animation list, and an unnamed clip is called by that index plus one.
        if (!clipInScene(model, model.animations[i])) continue;
        std::string state = model.animations[i].name.empty() ? "Clip " + std::to_string(i + 1) : model.animations[i].name;
        // Two clips called "Walk" become "Walk" and "Walk (2)". Each try starts from the base name
        // again, so suffixes do not pile up.
        for (int n = 2; used.count(state) != 0; ++n) state = (model.animations[i].name.empty() ? "Clip " + std::to_string(i + 1) : model.animations[i].name) + " (" + std::to_string(n) + ")";
        used.insert(state);
        hasAction = hasAction || isActionName(state);
        states.push_back({{"name", state}, {"clip", i}});
        last = state;
        lastIndex = static_cast<int>(i);
    }
    if (!states.empty()) {
        const std::string first = states.front()["name"];
        // With no action among the states, the last clip is listed a second time under an action
        // name: "Idle" and "Walk" gain "Act_Walk" with Walk's index. A lone clip therefore gets
        // two states. The default remains the first state.
        if (!hasAction && used.count("Act_" + last) == 0) states.push_back({{"name", "Act_" + last}, {"clip", lastIndex}});
        object["components"] = json::array({{{"type", "Animator"}, {"clips", states}, {"default", first}}});
    }
    json root;
    root["name"] = name;
    root["children"] = json::array({object});
    return root.dump(2) + "\n";
}

// Cuts at the first dot, not the last: "dir/cat.v2.glb" gives "cat". A name without a dot is kept
// whole, and one that starts with a dot gives an empty string.
std::string packageModelName(const std::string& path) {
    const std::string file = fileName(path);
    return file.substr(0, file.find('.'));
}

Result<ImportedModel> importModel(const ImportRequest& request) {
    const std::string& modelPath = request.model;
    const std::string modelFile = fileName(modelPath);
    if (!hasExtension(modelFile, ".glb") && !hasExtension(modelFile, ".gltf")) {
        return fail(modelPath, " is not a glTF file (its name must end in .glb or .gltf)");
    }
    if (!isFile(modelPath)) return fail(modelPath, ": no such file");
    // The default name carries no folder, so "models/cat.glb" is written as "cat.asset" in the
    // working directory.
    const std::string output = request.output.empty() ? packageModelName(modelPath) + ".asset" : request.output;
    if (!hasExtension(output, ".asset") && !hasExtension(output, ".dat")) {
        return fail("the output ", output, " must end in .asset (plain) or .dat (scrambled)");
    }
    ImportedModel imported;
    imported.output = output;
    // The model is named after the output, not the source: cat.glb imported to Dog.dat is called
    // "Dog".
    imported.name = packageModelName(output);
    if (imported.name.empty()) return fail("the output ", output, " has no name before its first \".\"");

    // The model's external buffers and pictures: fetched beside it, each kept as the entry
    // of the name the file gives it, which is where the package's reader looks.
    const fs::path folder = fs::path(modelPath).parent_path();
    std::vector<std::pair<std::string, std::string>> external;  // entry, file
    GltfResolver resolver = [&](const std::string& uri) -> Result<std::vector<uint8_t>> {
        // The URI serves both as a path below the model's folder and as an entry name, so it has
        // to be valid as both; a colon is refused as well.
        if (uri.find(':') != std::string::npos || !isSafeEntryName(uri)) {
            return fail("the external file \"", uri, "\" lies outside the model's folder");
        }
        const std::string path = (folder / uri).string();
        auto bytes = readAll(path);
        if (!bytes) return fail("the external file \"", uri, "\" cannot be read: ", bytes.message());
        // Recorded after a successful read. The list fills while loadGltf runs, so it is complete
        // only once that call has returned.
        external.emplace_back(uri, path);
        return bytes;
    };
    auto bytes = readAll(modelPath);
    if (!bytes) return bytes.error();
    auto model = loadGltf(bytes.value(), modelPath, resolver);
    if (!model) return model.error();
    imported.bounds = modelBounds(*model.value());
    // This check, like those above it, comes before the writer is created, so a refused model
    // never gets as far as the output file.
    if (imported.bounds.empty()) return fail(modelPath, " shows nothing: its default scene has no mesh");
    imported.fit = fitModel(imported.bounds);

    // A file name that cannot be an entry is replaced by the model's name plus the lower-case
    // extension. The template and the file list must both use this same value.
    const std::string gltfEntry = isSafeEntryName(modelFile) ? modelFile : imported.name + lowerExtension(modelFile);
    const std::string text = modelTemplateText(imported.name, gltfEntry, *model.value(), imported.fit);
    // The names are read back from the finished template, so they include renamed duplicates and
    // the added action state. A model without usable clips has no "components" key, hence the
    // empty default.
    for (const auto& state : nlohmann::json::parse(text)["children"][0].value("components", nlohmann::json::array())) {
        for (const auto& clip : state["clips"]) imported.clips.push_back(clip["name"]);
    }

    // Entries: the template, the model and its files, then what lies beside it.
    std::vector<std::pair<std::string, std::string>> files{{gltfEntry, modelPath}};
    for (const auto& e : external) files.push_back(e);
    // Files beside the model are searched for under the source's name but stored under the
    // imported one: cat.mp3 becomes Dog.mp3 when the output is Dog.asset. The background picture
    // keeps its name.
    const std::string stem = packageModelName(modelPath);
    const std::pair<std::string, std::string> beside[] = {
        {"BGImage.png", "BGImage.png"}, {stem + ".mp3", imported.name + ".mp3"}, {stem + "_voice.mp3", imported.name + "_voice.mp3"}};
    for (const auto& [source, entry] : beside) {
        const std::string path = (folder / source).string();
        // These files are optional; a missing one is passed over without an error.
        if (isFile(path)) files.emplace_back(entry, path);
    }

    PackageFileOptions options{imported.name, std::nullopt, std::string(scrambled::builtInKey())};
    // The length comes from the output's own name; for .asset the option stays unset.
    if (hasExtension(output, ".dat")) options.scrambledNameUnits = scrambled::nameLength(output);
    auto writer = PackageFileWriter::create(output, std::move(options));
    if (!writer) return writer.error();
    const std::string templateEntry = imported.name + ".objt";
    // The span views the bytes of `text` without copying, so the string must outlive this call.
    if (Status s = writer->add(templateEntry, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())); !s) return s.error();
    imported.entries.push_back(templateEntry);
    std::set<std::string> written{templateEntry};
    for (const auto& [entry, path] : files) {
        // The first file to claim an entry wins, in the order template, model, external files,
        // files beside it.
        if (!written.insert(entry).second) continue;  // a file the model names twice
        if (Status s = writer->addFile(entry, path); !s) return s.error();
        imported.entries.push_back(entry);
    }
    // The result is handed back only after finish() has succeeded; an earlier write error returns
    // without reaching it.
    if (Status s = writer->finish(); !s) return s.error();
    return imported;
}

}  // namespace velmo

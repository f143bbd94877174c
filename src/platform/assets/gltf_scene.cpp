// The node tree, scenes, skins, animation clips and punctual lights, in this world's axes.
#include <cmath>
#include <glm/gtc/type_ptr.hpp>

#include "platform/assets/gltf_loader.h"
#include "platform/world_axes.h"

namespace velmo::gltf {

namespace {

// An array of indices (children, joints, scene roots); -2 marks an element that is not one.
std::vector<int> indices(const JsonObject& object, std::string_view key) {
    // A missing key gives an empty list. A bad element is reported as a problem and still takes
    // its place as -2. Callers ask jsonStatus() before they use the list and refuse negative
    // entries, so -2 never becomes an index.
    std::vector<int> out;
    dom::array items;
    if (!object.array(key, items)) return out;
    out.reserve(items.size());
    for (dom::element e : items) {
        int64_t v = 0;
        // The upper bound keeps the cast to int exact: 2147483647 passes, while 2147483648 would
        // not fit an int and is reported instead. A number written as 3.0 is no integer to
        // simdjson and is reported too.
        if (e.get_int64().get(v) || v < 0 || v > 0x7FFFFFFF) {
            object.problem(key, "an array of indices");
            out.push_back(-2);
        } else {
            out.push_back(static_cast<int>(v));
        }
    }
    return out;
}

std::vector<float> floatArray(const JsonObject& object, std::string_view key) {
    std::vector<float> out;
    // A value that is not a number is reported and left out, so the result can be shorter than the
    // file's array. It may be used only once jsonStatus() has been found good.
    object.forEach(key, [&](dom::element e, size_t) {
        double v = 0;
        if (e.get_double().get(v)) return object.problem(key, "an array of numbers");
        out.push_back(static_cast<float>(v));
    });
    return out;
}

// Splits a node matrix into the translation, rotation and scale that GltfNode stores. The axes are
// converted first, so all three parts come out in this world's axes. Column 3 is the translation,
// and the lengths of columns 0 to 2 are the scale.
void placeByMatrix(const glm::dmat4& file, GltfNode& node) {
    const glm::dmat4 m = axes::matrixFromGltf(file);
    node.translation = glm::vec3(m[3]);
    glm::vec3 scale(glm::length(glm::dvec3(m[0])), glm::length(glm::dvec3(m[1])), glm::length(glm::dvec3(m[2])));
    // Lengths are never negative, so a mirroring matrix shows only in its determinant. The sign
    // goes to x whichever axis was mirrored: diag(2, -3, 4) gives scale (-2, 3, 4) and rotation
    // diag(-1, -1, 1), a half turn about z, and their product is the matrix again. Without this,
    // quat_cast would be given a reflection, which no quaternion can express.
    if (glm::determinant(glm::dmat3(m)) < 0) scale.x = -scale.x;
    glm::mat3 rotation(1.0f);
    for (int c = 0; c < 3; ++c) {
        // A column of zero length has no direction to recover. It keeps the identity's axis, which
        // avoids dividing by zero.
        if (scale[c] != 0.0f) rotation[c] = glm::vec3(m[c]) / scale[c];
    }
    node.scale = scale;
    node.rotation = glm::normalize(glm::quat_cast(rotation));
}

// EXT_mesh_gpu_instancing: per-instance translation, rotation and scale accessors.
Status readInstances(const Loader& loader, const JsonObject& instancing, GltfNode& node) {
    // Each of the three attributes is optional, and a negative index stands for one the file does
    // not give. The accessors are read whole first, then their counts are compared, then the
    // instances are built.
    const JsonObject attributes = instancing.inner("attributes");
    const int t = attributes.index("TRANSLATION"), r = attributes.index("ROTATION"), s = attributes.index("SCALE");
    if (auto status = loader.jsonStatus(); !status) return status;
    std::vector<glm::vec3> translations, scales;
    std::vector<glm::vec4> rotations;
    const uint64_t max = loader.limits.maxVertices;
    if (t >= 0) {
        if (auto status = loader.reader.vectors(t, kVec3, max, translations); !status) return fail("instance translations: ", status.message());
    }
    if (r >= 0) {
        if (auto status = loader.reader.vectors(r, kVec4, max, rotations); !status) return fail("instance rotations: ", status.message());
    }
    if (s >= 0) {
        if (auto status = loader.reader.vectors(s, kVec3, max, scales); !status) return fail("instance scales: ", status.message());
    }
    const size_t count = std::max({translations.size(), rotations.size(), scales.size()});
    // An attribute is either empty or as long as the longest one. Ten translations with ten
    // rotations and no scales pass, and the instances keep scale 1; ten translations with five
    // rotations fail. The indexing below relies on this.
    for (size_t n : {translations.size(), rotations.size(), scales.size()}) {
        if (n != 0 && n != count) return fail("the instance attributes have different counts");
    }
    node.instances.resize(count);
    for (size_t i = 0; i < count; ++i) {
        GltfNode::Instance& instance = node.instances[i];
        if (!translations.empty()) instance.translation = axes::fromGltf(translations[i]);
        if (!rotations.empty()) {
            // The file stores quaternions as x, y, z, w, while glm's constructor takes w first.
            const glm::vec4 q = rotations[i];
            instance.rotation = axes::rotationFromGltf(glm::quat(q.w, q.x, q.y, q.z));
            if (glm::length(instance.rotation) > 0.0f) instance.rotation = glm::normalize(instance.rotation);
        }
        // Scale needs no conversion: negating z before and after a scale along the axes cancels
        // out.
        if (!scales.empty()) instance.scale = scales[i];
    }
    return {};
}

}  // namespace

// Has to run before readNodes, which checks each node's light index against the lights gathered
// here.
Status readLights(Loader& loader) {
    const JsonObject punctual = loader.root.extension("KHR_lights_punctual");
    std::vector<JsonObject> lights;
    punctual.forEach("lights", [&](dom::element e, size_t i) { lights.emplace_back(e, "light", static_cast<int64_t>(i), loader.problems); });
    for (const JsonObject& l : lights) {
        PunctualLight light;
        light.name = std::string(l.text("name"));
        l.numbers("color", {&light.color.x, 3});
        light.intensity = l.factor("intensity", 1.0f);
        light.range = l.factor("range", 0.0f);
        const std::string_view type = l.text("type");
        if (type == "directional") light.type = PunctualLight::Type::directional;
        else if (type == "point") light.type = PunctualLight::Type::point;
        else if (type == "spot") light.type = PunctualLight::Type::spot;
        else l.problem("type", "directional, point or spot");
        // Only spot lights read cone angles; other types keep the struct's defaults. The outer
        // angle's own default is passed as the fallback, so pi / 4 is written in one place.
        if (light.type == PunctualLight::Type::spot) {
            const JsonObject spot = l.inner("spot");
            light.innerConeAngle = spot.factor("innerConeAngle", 0.0f);
            light.outerConeAngle = spot.factor("outerConeAngle", light.outerConeAngle);
        }
        // Written as !(range >= 0) so that a NaN fails as well; range < 0 would be false for NaN
        // and let it through.
        if (!(light.range >= 0.0f) || !std::isfinite(light.intensity)) l.problem("range", "a positive number");
        loader.out.lights.push_back(std::move(light));
    }
    // A problem in one light does not end the loop. Problems are reported here together, so on
    // failure out.lights may already hold entries that must not be used.
    return loader.jsonStatus();
}

// Works in two passes: the first fills each node and links children to parents, the second proves
// that the links form trees of bounded depth. Meshes and lights must already be in loader.out,
// since the indices are checked against them.
Status readNodes(Loader& loader) {
    const size_t count = loader.nodes.size();
    std::vector<GltfNode>& nodes = loader.out.nodes;
    // Sized once up front because a node writes the parent of children that may come later in the
    // array. The loop must therefore not reset a node when its turn comes, or that link would be
    // lost.
    nodes.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const JsonObject& n = loader.nodes[i];
        GltfNode& node = nodes[i];
        node.name = std::string(n.text("name"));
        node.weights = floatArray(n, "weights");
        const int mesh = n.index("mesh");
        const int skin = n.index("skin");
        double matrix[16];
        const bool hasMatrix = n.numbers("matrix", matrix);
        double t[3], r[4], s[3];
        const bool hasT = n.numbers("translation", t), hasR = n.numbers("rotation", r), hasS = n.numbers("scale", s);
        const std::vector<int> children = indices(n, "children");
        const int light = n.extension("KHR_lights_punctual").index("light");
        // One check covers all the reads above. It must stay ahead of the code below, which uses
        // the matrix, the transform arrays and the children.
        if (auto status = loader.jsonStatus(); !status) return status;
        if (mesh >= 0) {
            if (static_cast<size_t>(mesh) >= loader.out.meshes.size()) return fail("node ", std::to_string(i), " names a missing mesh");
            node.mesh = mesh;
        }
        if (skin >= 0) {
            // Compared with the JSON list, not with out.skins: readSkins needs the finished nodes
            // for its joints, so it runs after this function.
            if (static_cast<size_t>(skin) >= loader.skins.size()) return fail("node ", std::to_string(i), " names a missing skin");
            node.skin = skin;
        }
        if (light >= 0) {
            if (static_cast<size_t>(light) >= loader.out.lights.size()) return fail("node ", std::to_string(i), " names a missing light");
            node.light = light;
        }
        // A matrix takes precedence, and separate translation, rotation and scale are then
        // ignored. Both glTF and glm::make_mat4 order the 16 numbers by column, so no transpose is
        // needed.
        if (hasMatrix) {
            placeByMatrix(glm::make_mat4(matrix), node);
        } else {
            if (hasT) node.translation = axes::fromGltf(glm::vec3(glm::dvec3(t[0], t[1], t[2])));
            if (hasR) {
                node.rotation = axes::rotationFromGltf(glm::quat(static_cast<float>(r[3]), static_cast<float>(r[0]), static_cast<float>(r[1]),
                                                                 static_cast<float>(r[2])));
                if (glm::length(node.rotation) > 0.0f) node.rotation = glm::normalize(node.rotation);
            }
            if (hasS) node.scale = glm::vec3(glm::dvec3(s[0], s[1], s[2]));
        }
        if (const JsonObject instancing = n.extension("EXT_mesh_gpu_instancing"); instancing.exists()) {
            if (auto status = readInstances(loader, instancing, node); !status) return fail("node ", std::to_string(i), ": ", status.message());
        }
        node.children.reserve(children.size());
        for (int child : children) {
            if (child < 0 || static_cast<size_t>(child) >= count || static_cast<size_t>(child) == i) {
                return fail("node ", std::to_string(i), " names an invalid child ", std::to_string(child));
            }
            GltfNode& c = nodes[static_cast<size_t>(child)];
            // This also catches a child listed twice by the same node: the first entry sets the
            // parent, and the second finds it set.
            if (c.parent >= 0) return fail("node ", std::to_string(child), " has more than one parent");
            c.parent = static_cast<int>(i);
            node.children.push_back(child);
        }
    }
    // One parent each still allows a loop (0 -> 1 -> 0). Walk up from every node; a walk
    // stops at a node whose depth is known, so every node is walked once (linear), and the
    // depths come out too: scene objects are built and copied by recursion, so the depth is
    // bounded.
    constexpr uint32_t unknown = UINT32_MAX;
    constexpr uint32_t onPath = UINT32_MAX - 1;
    std::vector<uint32_t> depth(count, unknown);
    std::vector<int> path;
    for (size_t i = 0; i < count; ++i) {
        path.clear();
        int at = static_cast<int>(i);
        // With parents 0 -> 1 -> 2 and 2 a root, the walk from 0 collects the path 0, 1, 2 and
        // ends at -1. Read backwards from d = 0, this gives node 2 depth 0, node 1 depth 1 and
        // node 0 depth 2. The later walks from 1 and 2 then stop at once.
        while (at >= 0 && depth[static_cast<size_t>(at)] == unknown) {
            depth[static_cast<size_t>(at)] = onPath;
            path.push_back(at);
            at = nodes[static_cast<size_t>(at)].parent;
        }
        // Finished walks replace their onPath marks with depths, so a mark met here belongs to the
        // present walk, which has come back to its own path.
        if (at >= 0 && depth[static_cast<size_t>(at)] == onPath) return fail("the node hierarchy has a cycle through node ", std::to_string(at));
        uint32_t d = at < 0 ? 0 : depth[static_cast<size_t>(at)] + 1;
        for (auto it = path.rbegin(); it != path.rend(); ++it, ++d) {
            // Roots have depth 0, so a limit of 1024 allows depths 0 to 1023, a chain of 1024
            // nodes.
            if (d >= static_cast<uint32_t>(loader.limits.maxNodeDepth)) {
                return fail("the node hierarchy is deeper than ", std::to_string(loader.limits.maxNodeDepth), " levels");
            }
            depth[static_cast<size_t>(*it)] = d;
        }
    }
    return {};
}

// Runs after readNodes, because it depends on the parent links to tell roots from inner nodes.
Status readScenes(Loader& loader) {
    GltfModel& out = loader.out;
    for (size_t s = 0; s < loader.scenes.size(); ++s) {
        const std::vector<int> roots = indices(loader.scenes[s], "nodes");
        if (auto status = loader.jsonStatus(); !status) return status;
        for (int node : roots) {
            if (node < 0 || static_cast<size_t>(node) >= out.nodes.size()) return fail("scene ", std::to_string(s), " names a missing node");
            // A scene may list roots only. A node with a parent would otherwise be reached twice,
            // by itself and through that parent.
            if (out.nodes[static_cast<size_t>(node)].parent >= 0) {
                return fail("scene ", std::to_string(s), " lists node ", std::to_string(node), ", which has a parent");
            }
        }
        out.scenes.push_back(roots);
    }
    const int defaultScene = loader.root.index("scene");
    if (auto status = loader.jsonStatus(); !status) return status;
    if (defaultScene >= 0) {
        // Checked before a scene is made up below, so a file that names a default scene but has no
        // scenes fails here.
        if (static_cast<size_t>(defaultScene) >= out.scenes.size()) return fail("the default scene ", std::to_string(defaultScene), " does not exist");
        out.defaultScene = defaultScene;
    }
    if (out.scenes.empty()) {
        // No scenes: every root node makes up the one scene.
        std::vector<int> roots;
        for (size_t i = 0; i < out.nodes.size(); ++i) {
            if (out.nodes[i].parent < 0) roots.push_back(static_cast<int>(i));
        }
        // After success there is at least one scene and defaultScene is a valid index, even for a
        // file without nodes, whose one scene is empty.
        out.scenes.push_back(std::move(roots));
    }
    return {};
}

Status readSkins(Loader& loader) {
    GltfModel& out = loader.out;
    for (size_t i = 0; i < loader.skins.size(); ++i) {
        const JsonObject& s = loader.skins[i];
        Skin skin;
        skin.name = std::string(s.text("name"));
        const std::vector<int> joints = indices(s, "joints");
        const int skeleton = s.index("skeleton");
        const int inverseBindMatrices = s.index("inverseBindMatrices");
        if (auto status = loader.jsonStatus(); !status) return status;
        for (int joint : joints) {
            if (joint < 0 || static_cast<size_t>(joint) >= out.nodes.size()) return fail("skin ", std::to_string(i), " names a missing joint node");
            skin.joints.push_back(joint);
        }
        if (skeleton >= 0) {
            if (static_cast<size_t>(skeleton) >= out.nodes.size()) return fail("skin ", std::to_string(i), " names a missing skeleton node");
            skin.skeleton = skeleton;
        }
        if (inverseBindMatrices >= 0) {
            auto m = loader.reader.floats(inverseBindMatrices, {kMat4}, loader.limits.maxVertices);
            if (!m) return fail("skin ", std::to_string(i), ": ", m.message());
            // The floats come flat, 16 per matrix. Three joints need 48 floats: 32 fail, while 64
            // pass and the surplus matrix is ignored.
            if (m->size() / 16 < skin.joints.size()) return fail("skin ", std::to_string(i), " has fewer inverse bind matrices than joints");
            skin.inverseBindMatrices.reserve(skin.joints.size());
            for (size_t j = 0; j < skin.joints.size(); ++j) {
                // The matrix for joint j starts at float j * 16, so the matrices follow the order
                // of skin.joints, and neither list may be reordered alone.
                skin.inverseBindMatrices.push_back(axes::matrixFromGltf(glm::make_mat4(m->data() + j * 16)));
            }
        } else {
            // The identity is the same in both axis systems, so it needs no conversion.
            skin.inverseBindMatrices.assign(skin.joints.size(), glm::mat4(1.0f));
        }
        out.skins.push_back(std::move(skin));
    }
    return {};
}

namespace {

// Translations (and their spline tangents) get z negated, rotations x and y (S R S).
void toWorldAxes(AnimationChannel& channel) {
    if (channel.path == AnimationChannel::Path::translation) {
        // Spline tangents are stored as further groups of three, so the same stride reaches z in
        // values and tangents alike: indices 2, 5, 8 and so on. Scales and morph weights match
        // neither branch and stay as read.
        for (size_t i = 2; i < channel.values.size(); i += 3) channel.values[i] = -channel.values[i];
    } else if (channel.path == AnimationChannel::Path::rotation) {
        for (size_t i = 0; i + 1 < channel.values.size(); i += 4) {
            channel.values[i] = -channel.values[i];
            channel.values[i + 1] = -channel.values[i + 1];
        }
    }
}

}  // namespace

Status readAnimations(Loader& loader) {
    GltfModel& out = loader.out;
    for (size_t a = 0; a < loader.animations.size(); ++a) {
        const JsonObject& source = loader.animations[a];
        AnimationClip clip;
        clip.name = std::string(source.text("name"));
        std::vector<JsonObject> samplers, channels;
        // Samplers are gathered before channels because channels refer to them by index. Channels
        // may share a sampler; each reads the accessors into its own vectors, so converting one
        // channel's axes leaves the others alone.
        source.forEach("samplers", [&](dom::element e, size_t i) { samplers.emplace_back(e, "animation sampler", static_cast<int64_t>(i), loader.problems); });
        source.forEach("channels", [&](dom::element e, size_t i) { channels.emplace_back(e, "animation channel", static_cast<int64_t>(i), loader.problems); });
        if (auto status = loader.jsonStatus(); !status) return status;
        for (size_t c = 0; c < channels.size(); ++c) {
            const std::string what = "animation " + std::to_string(a) + " (" + clip.name + ") channel " + std::to_string(c);
            const JsonObject target = channels[c].inner("target");
            const int node = target.index("node");
            const std::string_view path = target.text("path");
            const int samplerIndex = channels[c].index("sampler");
            if (auto status = loader.jsonStatus(); !status) return status;
            if (node < 0 || static_cast<size_t>(node) >= out.nodes.size()) return fail(what, " targets a missing node");
            if (samplerIndex < 0 || static_cast<size_t>(samplerIndex) >= samplers.size()) return fail(what, " names a missing sampler");
            const JsonObject& sampler = samplers[static_cast<size_t>(samplerIndex)];
            const int input = sampler.index("input");
            const int output = sampler.index("output");
            const std::string_view interpolation = sampler.text("interpolation", "LINEAR");
            if (auto status = loader.jsonStatus(); !status) return status;
            AnimationChannel channel;
            channel.node = node;
            if (path == "translation") channel.path = AnimationChannel::Path::translation;
            else if (path == "rotation") channel.path = AnimationChannel::Path::rotation;
            else if (path == "scale") channel.path = AnimationChannel::Path::scale;
            else if (path == "weights") channel.path = AnimationChannel::Path::weights;
            else return fail(what, " has an unknown path \"", path, "\"");
            // LINEAR, which is also the fallback for a missing key, needs no branch, since it is
            // the channel's default.
            if (interpolation == "STEP") channel.interpolation = AnimationChannel::Interpolation::step;
            else if (interpolation == "CUBICSPLINE") channel.interpolation = AnimationChannel::Interpolation::cubicSpline;
            auto times = loader.reader.floats(input, {kScalar}, loader.limits.maxKeys);
            if (!times) return fail(what, ": ", times.message());
            channel.times = std::move(times.value());
            for (size_t k = 0; k < channel.times.size(); ++k) {
                // Equal neighbouring times are accepted. The isfinite test is needed on its own,
                // because comparisons with NaN are false and would let it pass.
                if (!std::isfinite(channel.times[k]) || (k > 0 && channel.times[k] < channel.times[k - 1])) {
                    return fail(what, ": key times must be finite and ascending");
                }
            }
            const bool vectors = channel.path != AnimationChannel::Path::weights;
            // The accessor type is only narrowed here; whether the values suit the path is settled
            // by the count below. Weights are plain scalars, one per key and morph target, so this
            // cap is wider than the one on keys.
            auto values = loader.reader.floats(output, vectors ? std::initializer_list<int>{kVec3, kVec4} : std::initializer_list<int>{kScalar},
                                               loader.limits.maxKeys * 64);
            if (!values) return fail(what, ": ", values.message());
            channel.values = std::move(values.value());
            // A cubic spline stores an in-tangent, a value and an out-tangent for each key.
            const size_t perKey = channel.interpolation == AnimationChannel::Interpolation::cubicSpline ? 3 : 1;
            const size_t keys = channel.times.size() * perKey;
            if (vectors) {
                channel.components = channel.path == AnimationChannel::Path::rotation ? 4 : 3;
            } else {
                // The target count follows from the data: 10 spline keys make 30 groups, so 120
                // values mean 4 targets. With 121 the division still gives 4, but the comparison
                // below finds 120 and fails. Zero keys are handled apart to avoid dividing by
                // zero.
                channel.components = keys == 0 ? 0 : static_cast<int>(channel.values.size() / keys);
            }
            if (channel.values.size() != keys * static_cast<size_t>(channel.components)) {
                return fail(what, ": ", std::to_string(channel.values.size()), " values do not match ", std::to_string(channel.times.size()), " keys");
            }
            // Comes after the size check, as the conversion steps through the values in whole
            // groups of 3 or 4.
            toWorldAxes(channel);
            // The times were checked to be ascending, so the last one is the channel's latest.
            if (!channel.times.empty()) clip.duration = std::max(clip.duration, channel.times.back());
            clip.channels.push_back(std::move(channel));
        }
        out.animations.push_back(std::move(clip));
    }
    return {};
}

}  // namespace velmo::gltf

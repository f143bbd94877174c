// Our glTF loader against tinygltf's parse of the same bytes, on every sample under
// tests/data/gltf: the same nodes, meshes, materials, pictures, skins and clips, and the
// vertex data equal to tinygltf's once brought into this world's axes (z negated, winding
// reversed). Streams our loader makes itself (flat normals, generated tangents) are checked
// elsewhere; here such primitives are compared by their counts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <glm/gtc/type_ptr.hpp>

#include "platform/assets/gltf_model.h"
#include "platform/entry_name.h"
#include "platform/world_axes.h"
#include "support/test_support.h"
#include "support/tinygltf_oracle.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector rather
// than an error, so callers that care must test for emptiness.
std::vector<uint8_t> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every .glb and .gltf below tests/data/gltf except the invalid ones, and those tinygltf
// cannot read (compressed meshes: their twins are compared in gltf_extensions_test).
std::vector<std::string> samples() {
    // Paths are kept relative to the gltf folder because they serve three purposes: they are
    // filtered here, joined to the folder again in the test, and turned into test names.
    std::vector<std::string> out;
    const fs::path root = test::dataDir() / "gltf";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // generic_string gives forward slashes on every platform, so the filters and the test
        // names do not depend on where the tests run.
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        // rfind with position 0 can match only at the start, which makes it a prefix test:
        // "invalid/a.gltf" is skipped, "a/invalid.gltf" is kept.
        if (relative.rfind("invalid", 0) == 0 || !(hasExtension(relative, ".glb") || hasExtension(relative, ".gltf"))) continue;
        if (relative.find("draco") != std::string::npos || relative.find("meshopt") != std::string::npos) continue;
        out.push_back(relative);
    }
    // Directory iteration has no defined order; sorting keeps the order of the tests the same from
    // run to run.
    std::sort(out.begin(), out.end());
    return out;
}

// An accessor of the oracle's model as floats (float components only, or normalised integers).
std::vector<float> oracleFloats(const tinygltf::Model& m, int index) {
    const tinygltf::Accessor& a = m.accessors.at(static_cast<size_t>(index));
    const int components = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type));
    // One float per component, element after element: 24 elements of a VEC3 give 72 floats.
    std::vector<float> out(a.count * static_cast<size_t>(components), 0.0f);
    // glTF defines an accessor without a buffer view as all zeros, which is what the vector
    // already holds.
    if (a.bufferView < 0) return out;
    const tinygltf::BufferView& view = m.bufferViews.at(static_cast<size_t>(a.bufferView));
    const int size = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType));
    // A stride of 0 means the elements are tightly packed, so the step is the element's own size:
    // 4 * 3 = 12 bytes for a VEC3 of floats. Interleaved views state a larger one.
    const size_t stride = view.byteStride ? view.byteStride : static_cast<size_t>(size * components);
    const uint8_t* first = m.buffers.at(static_cast<size_t>(view.buffer)).data.data() + view.byteOffset + a.byteOffset;
    for (size_t e = 0; e < a.count; ++e) {
        for (int c = 0; c < components; ++c) {
            const uint8_t* p = first + e * stride + static_cast<size_t>(c * size);
            float v = 0;
            switch (a.componentType) {
                // Copied rather than read through a float pointer, since nothing here ensures that
                // the bytes are aligned for a float.
                case TINYGLTF_COMPONENT_TYPE_FLOAT: std::memcpy(&v, p, 4); break;
                // A byte of 255 becomes 1.0 when the accessor is normalised and 255.0 when it is
                // not; joint numbers and indices need the second form.
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: v = a.normalized ? *p / 255.0f : *p; break;
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                    uint16_t u;
                    std::memcpy(&u, p, 2);
                    v = a.normalized ? u / 65535.0f : u;
                    break;
                }
                // A float holds whole numbers exactly only up to 2^24 = 16777216, so indices
                // beyond that would be rounded before they are compared.
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                    uint32_t u;
                    std::memcpy(&u, p, 4);
                    v = static_cast<float>(u);
                    break;
                }
                // Signed component types end here. ADD_FAILURE marks the test as failed but does
                // not leave the function, so the value stays 0 and the loop goes on.
                default: ADD_FAILURE() << "component type " << a.componentType << " not compared";
            }
            out[e * static_cast<size_t>(components) + static_cast<size_t>(c)] = v;
        }
    }
    return out;
}

// The parameter is a sample's path relative to tests/data/gltf, as samples() returns it.
class OracleSample : public testing::TestWithParam<std::string> {};

// Parses the same bytes twice and walks both models side by side by index, so it also checks that
// our loader keeps the file's order. List sizes are checked with ASSERT before each loop, because
// the loop indexes both lists; single values use EXPECT, so that one run reports as many
// differences as it can.
TEST_P(OracleSample, MatchesTinygltfInThisWorldsAxes) {
    const fs::path path = test::dataDir() / "gltf" / GetParam();
    const fs::path folder = path.parent_path();
    const std::vector<uint8_t> bytes = fileBytes(path);
    tinygltf::Model o;
    std::string error;
    // tinygltf calls this for each file the sample names outside itself. Such names are relative
    // to the sample's folder, and an empty read is reported as a failure, since fileBytes cannot
    // tell a missing file from an empty one.
    ASSERT_TRUE(test::parseWithTinygltf(bytes, hasExtension(GetParam(), ".glb"), [&](const std::string& uri, std::vector<unsigned char>& out) {
        out = fileBytes(folder / uri);
        return !out.empty();
    }, o, error)) << error;
    // Uses the same folder as the callback above, so both loaders see the same external files.
    GltfResolver resolver = [&](const std::string& uri) -> Result<std::vector<uint8_t>> { return fileBytes(folder / uri); };
    auto loaded = loadGltf(bytes, GetParam(), resolver);
    ASSERT_TRUE(loaded) << loaded.message();
    const GltfModel& m = *loaded.value();

    ASSERT_EQ(m.nodes.size(), o.nodes.size());
    for (size_t i = 0; i < o.nodes.size(); ++i) {
        const tinygltf::Node& n = o.nodes[i];
        EXPECT_EQ(m.nodes[i].name, n.name);
        // tinygltf writes -1 for a node without a mesh or skin, and our model is expected to use
        // the same mark.
        EXPECT_EQ(m.nodes[i].mesh, n.mesh);
        EXPECT_EQ(m.nodes[i].skin, n.skin);
        EXPECT_EQ(m.nodes[i].children, n.children);
        // tinygltf leaves the vector empty when the node states no translation, so there is
        // nothing to compare then. A stated (1, 2, 3) must arrive as (1, 2, -3).
        if (n.translation.size() == 3) {
            EXPECT_EQ(m.nodes[i].translation, axes::fromGltf(glm::vec3(n.translation[0], n.translation[1], n.translation[2])));
        }
        // Scale passes unchanged: mirroring an axis turns directions along it round but does not
        // alter sizes.
        if (n.scale.size() == 3) {
            EXPECT_EQ(m.nodes[i].scale, glm::vec3(n.scale[0], n.scale[1], n.scale[2]));
        }
    }
    ASSERT_EQ(m.materials.size(), o.materials.size());
    for (size_t i = 0; i < o.materials.size(); ++i) {
        const tinygltf::Material& om = o.materials[i];
        const Material& mm = m.materials[i];
        EXPECT_EQ(mm.name, om.name);
        // tinygltf keeps the factors as doubles; they are narrowed to float first, so that both
        // sides are rounded alike.
        EXPECT_FLOAT_EQ(mm.metallicFactor, static_cast<float>(om.pbrMetallicRoughness.metallicFactor));
        EXPECT_FLOAT_EQ(mm.roughnessFactor, static_cast<float>(om.pbrMetallicRoughness.roughnessFactor));
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(mm.baseColorFactor[c], static_cast<float>(om.pbrMetallicRoughness.baseColorFactor[static_cast<size_t>(c)]));
        }
        // A glTF material names a texture, and the texture names an image, while our material
        // holds the image's index directly. If texture 2 has source 0, the expected picture is 0;
        // a slot without a texture gives -1.
        const auto picture = [&](int texture) { return texture < 0 ? -1 : o.textures.at(static_cast<size_t>(texture)).source; };
        EXPECT_EQ(mm.baseColor.picture, picture(om.pbrMetallicRoughness.baseColorTexture.index));
        EXPECT_EQ(mm.normal.picture, picture(om.normalTexture.index));
        EXPECT_EQ(mm.emissive.picture, picture(om.emissiveTexture.index));
        EXPECT_EQ(mm.emissive.texCoord, om.emissiveTexture.texCoord);
        EXPECT_EQ(mm.doubleSided, om.doubleSided);
    }
    ASSERT_EQ(m.pictures.size(), o.images.size());
    for (size_t i = 0; i < o.images.size(); ++i) {
        // tinygltf hands bufferView images to its callback too; both keep the encoded bytes.
        EXPECT_TRUE(m.pictures[i].picture.encoded == std::span<const uint8_t>(o.images[i].image)) << "image " << i;
    }
    ASSERT_EQ(m.meshes.size(), o.meshes.size());
    for (size_t i = 0; i < o.meshes.size(); ++i) {
        ASSERT_EQ(m.meshes[i].primitives.size(), o.meshes[i].primitives.size());
        for (size_t p = 0; p < o.meshes[i].primitives.size(); ++p) {
            const tinygltf::Primitive& op = o.meshes[i].primitives[p];
            const MeshPrimitive& mp = m.meshes[i].primitives[p];
            SCOPED_TRACE("mesh " + std::to_string(i) + " primitive " + std::to_string(p));
            EXPECT_EQ(mp.material, op.material);
            EXPECT_EQ(mp.targets.size(), op.targets.size());
            const bool normalMapped = op.material >= 0 && o.materials[static_cast<size_t>(op.material)].normalTexture.index >= 0;
            // Normals are made by our loader when the file has none, and tangents when a normal
            // map needs them and the file has none. A primitive with normals and no normal map is
            // still compared, with or without tangents.
            const bool madeHere = !op.attributes.count("NORMAL") || (normalMapped && !op.attributes.count("TANGENT"));
            // Other modes are left out as well, because the index check below reads the list as
            // separate triangles.
            if (op.mode != TINYGLTF_MODE_TRIANGLES || madeHere) continue;
            const std::vector<float> positions = oracleFloats(o, op.attributes.at("POSITION"));
            ASSERT_EQ(mp.positions.size() * 3, positions.size());
            for (size_t v = 0; v < mp.positions.size(); ++v) {
                // Exact equality is right here: negating a float changes only its sign and loses
                // nothing.
                ASSERT_EQ(mp.positions[v], axes::fromGltf(glm::make_vec3(positions.data() + v * 3))) << "vertex " << v;
            }
            if (op.indices >= 0) {
                const std::vector<float> indices = oracleFloats(o, op.indices);
                ASSERT_EQ(mp.indices.size(), indices.size());
                // Mirroring one axis turns each triangle's front to the back, and swapping its
                // last two corners turns it round again. Indices 0, 1, 2 must therefore arrive as
                // 0, 2, 1.
                for (size_t t = 0; t + 2 < indices.size(); t += 3) {
                    ASSERT_EQ(mp.indices[t], indices[t]);
                    ASSERT_EQ(mp.indices[t + 1], indices[t + 2]) << "the winding is reversed";
                    ASSERT_EQ(mp.indices[t + 2], indices[t + 1]);
                }
            }
            // Texture coordinates do not live in the world's axes, so they must match without any
            // change.
            if (op.attributes.count("TEXCOORD_0")) {
                const std::vector<float> uv = oracleFloats(o, op.attributes.at("TEXCOORD_0"));
                ASSERT_EQ(mp.texcoords0.size() * 2, uv.size());
                for (size_t v = 0; v < mp.texcoords0.size(); ++v) ASSERT_EQ(mp.texcoords0[v], glm::make_vec2(uv.data() + v * 2));
            }
        }
    }
    ASSERT_EQ(m.skins.size(), o.skins.size());
    for (size_t i = 0; i < o.skins.size(); ++i) {
        // Joints are node indices. They can be compared as they are because the node lists were
        // found to be in the same order above.
        EXPECT_EQ(m.skins[i].joints, o.skins[i].joints);
    }
    ASSERT_EQ(m.animations.size(), o.animations.size());
    for (size_t a = 0; a < o.animations.size(); ++a) {
        EXPECT_EQ(m.animations[a].name, o.animations[a].name);
        ASSERT_EQ(m.animations[a].channels.size(), o.animations[a].channels.size());
        for (size_t c = 0; c < o.animations[a].channels.size(); ++c) {
            const tinygltf::AnimationChannel& oc = o.animations[a].channels[c];
            const tinygltf::AnimationSampler& os = o.animations[a].samplers.at(static_cast<size_t>(oc.sampler));
            const AnimationChannel& mc = m.animations[a].channels[c];
            EXPECT_EQ(mc.node, oc.target_node);
            EXPECT_EQ(mc.times, oracleFloats(o, os.input));
            std::vector<float> values = oracleFloats(o, os.output);
            // The expected values are brought into this world's axes here, so that the whole list
            // can be compared at once. Scales and morph weights need no change.
            if (oc.target_path == "translation") {
                // Starts at the first z and steps by one vector: 1, 2, 3, 4, 5, 6 becomes 1, 2,
                // -3, 4, 5, -6. The tangents of cubic spline keys are vectors too, so the same
                // step covers them.
                for (size_t k = 2; k < values.size(); k += 3) values[k] = -values[k];
            } else if (oc.target_path == "rotation") {
                // Mirroring z reverses turns about x and y and leaves turns about z alone, so x
                // and y of each quaternion change sign while z and w stay. A quarter turn about x,
                // (0.707, 0, 0, 0.707), becomes (-0.707, 0, 0, 0.707).
                for (size_t k = 0; k + 1 < values.size(); k += 4) values[k] = -values[k], values[k + 1] = -values[k + 1];
            }
            EXPECT_EQ(mc.values, values);
        }
    }
    // tinygltf gives -1 when the file names no default scene; our loader is expected to fall back
    // to the first.
    const int scene = o.defaultScene < 0 ? 0 : o.defaultScene;
    EXPECT_EQ(m.defaultScene, scene);
}

// gtest accepts only letters, digits and underscores in these names, so "Fox.glb" becomes
// "Fox_glb". The names must also stay unique: two samples that differ only in punctuation, such as
// a-b.glb and a_b.glb, would clash.
INSTANTIATE_TEST_SUITE_P(Samples, OracleSample, testing::ValuesIn(samples()), [](const auto& sample) {
    std::string name = sample.param;
    for (char& c : name) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

}  // namespace
}  // namespace velmo

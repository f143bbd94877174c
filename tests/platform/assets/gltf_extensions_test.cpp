// The glTF extensions the loader reads, one sample asset each (tests/data/gltf/ext): the values
// each extension carries come out where the model keeps them, in this world's axes; compressed
// meshes decode to what their uncompressed twins hold; required extensions the loader does not
// know are refused by name, optional ones skipped with one log line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <map>
#include <numbers>
#include <set>

#include "platform/assets/gltf_model.h"
#include "platform/log.h"
#include "support/test_support.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty vector, not an error, because both stream iterators
// then compare as the end. Callers see the loss only when the bytes are used.
std::vector<uint8_t> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `relative` serves twice: as the path below gltf/ext and as the name the loader is given for the
// model. Whatever the file refers to by URI is sought in the file's own folder, so a sample kept
// in a subfolder finds its neighbours.
Result<std::shared_ptr<const GltfModel>> loadExt(const std::string& relative, const GltfLoadOptions& options = {}) {
    const fs::path path = test::dataDir() / "gltf/ext" / relative;
    const fs::path folder = path.parent_path();
    // `folder` is captured by copy, so the resolver does not depend on the locals of this
    // function.
    GltfResolver resolver = [folder](const std::string& uri) -> Result<std::vector<uint8_t>> {
        // The check has to come before fileBytes, which would turn a missing file into an empty
        // but successful buffer.
        if (!fs::exists(folder / uri)) return fail("missing ", uri);
        return fileBytes(folder / uri);
    };
    return loadGltf(fileBytes(path), relative, resolver, {}, options);
}

// The first material with the name wins. The result is a reference into `m`, so it must not
// outlive the model. An unknown name fails the test without stopping it and gives back a default
// material.
const Material& named(const GltfModel& m, std::string_view name) {
    for (const Material& material : m.materials) {
        if (material.name == name) return material;
    }
    ADD_FAILURE() << "no material " << name;
    // Static because the function returns a reference; a plain local would be gone by the time the
    // caller reads it.
    static const Material none;
    return none;
}

// One row of the table below: `extension` is the label shown for the case, `file` gives both the
// sample's path and the name of the test, and `check` holds the expectations. `check` returns void
// because the fatal ASSERT macros only compile in functions that do.
struct ExtensionCase {
    const char* extension;
    const char* file;
    std::function<void(const GltfModel&)> check;
};
// GoogleTest finds this by argument-dependent lookup and prints the label; without it a failing
// case would be shown as the raw bytes of the struct.
void PrintTo(const ExtensionCase& c, std::ostream* out) { *out << c.extension; }

class Extension : public testing::TestWithParam<ExtensionCase> {};

// A fatal failure inside `check` returns from `check` alone. The call is therefore the last
// statement: anything put after it would still run on a model that has already failed.
TEST_P(Extension, ItsValuesComeOutOfItsSample) {
    auto model = loadExt(GetParam().file);
    ASSERT_TRUE(model) << model.message();
    GetParam().check(*model.value());
}

const ExtensionCase extensionCases[] = {
    {"KHR_materials_emissive_strength", "EmissiveStrengthTest.glb",
     [](const GltfModel& m) {
         // Only the first element spells out std::pair: the list's type is deduced from it, and
         // the bare braces after it convert to that type. The strengths are powers of two, exact
         // in a float, so plain equality will do.
         for (auto [name, strength] : {std::pair{"Emit2", 2.0f}, {"Emit4", 4.0f}, {"Emit8", 8.0f}, {"Emit16", 16.0f}}) {
             EXPECT_EQ(named(m, name).emissiveStrength, strength) << name;
         }
         // Strength 1 alone does not show that a material glows, so the count also asks for an
         // emissive factor other than black.
         const int plain = static_cast<int>(std::count_if(m.materials.begin(), m.materials.end(), [](const Material& x) {
             return x.emissiveStrength == 1.0f && x.emissiveFactor != glm::vec3(0.0f);
         }));
         EXPECT_EQ(plain, 1) << "one cube glows at strength 1";
     }},
    {"KHR_materials_clearcoat", "ClearCoatTest.glb",
     [](const GltfModel& m) {
         const Material& simple = named(m, "Simple_Coated");
         ASSERT_TRUE(simple.clearcoat);
         EXPECT_EQ(simple.clearcoat->factor, 1.0f);
         // 0.03 has no exact binary form, so this comparison allows a few units in the last place,
         // where the factor of 1 above is compared exactly.
         EXPECT_FLOAT_EQ(simple.clearcoat->roughnessFactor, 0.03f);
         EXPECT_FALSE(simple.clearcoat->texture.present());
         EXPECT_TRUE(named(m, "Partial_Coated").clearcoat->texture.present());
         EXPECT_TRUE(named(m, "RoughVariations_Coated").clearcoat->roughnessTexture.present());
         EXPECT_FALSE(m.materials.at(0).clearcoat) << "an uncoated material pays nothing";
         // The exact count also catches a loader that gives a clearcoat to materials without the
         // extension.
         EXPECT_EQ(std::count_if(m.materials.begin(), m.materials.end(), [](const Material& x) { return x.clearcoat.has_value(); }), 6);
     }},
    {"KHR_materials_sheen, KHR_materials_variants", "SheenChair/SheenChair.gltf",
     [](const GltfModel& m) {
         const Material& mango = named(m, "fabric Mystere Mango Velvet");
         ASSERT_TRUE(mango.sheen);
         EXPECT_EQ(mango.sheen->colorFactor, glm::vec3(1.0f, 0.329f, 0.1f));
         EXPECT_FLOAT_EQ(mango.sheen->roughnessFactor, 0.8f);
         EXPECT_EQ(m.variants, (std::vector<std::string>{"Mango Velvet", "Peacock Velvet"}));
         const MeshPrimitive& seat = m.meshes.at(0).primitives.at(0);
         // One entry for each name in `m.variants`, in the same order: Mango Velvet selects
         // material 0 and Peacock Velvet material 4.
         EXPECT_EQ(seat.variantMaterials, (std::vector<int>{0, 4}));
         EXPECT_EQ(seat.material, 0) << "the default variant is the primitive's own material";
         // The file requires KHR_texture_transform: its transforms reach the slots.
         EXPECT_TRUE(std::any_of(m.materials.begin(), m.materials.end(), [](const Material& x) { return x.baseColor.transform.has_value(); }));
     }},
    {"KHR_materials_specular", "SpecularTest.glb",
     [](const GltfModel& m) {
         ASSERT_TRUE(named(m, "M1.1_specFac").specular);
         // glTF's default for this factor is 1, so a 0 here can only come from the file's own
         // value being read.
         EXPECT_EQ(named(m, "M1.1_specFac").specular->factor, 0.0f);
         EXPECT_FLOAT_EQ(named(m, "M1.3_specFac").specular->factor, 0.212231f);
         EXPECT_EQ(named(m, "M1.3_specFac").specular->colorFactor, glm::vec3(1.0f)) << "the colour defaults to white";
         // Specular colour factors may exceed 1, so the loader must not clamp them to the usual
         // colour range.
         EXPECT_TRUE(std::any_of(m.materials.begin(), m.materials.end(), [](const Material& x) {
             return x.specular && x.specular->colorFactor.r > 1.0f;  // the "HDR" row
         }));
     }},
    {"KHR_materials_ior, KHR_materials_iridescence, KHR_lights_punctual (directional)", "IridescenceSuzanne.glb",
     [](const GltfModel& m) {
         const Material& film = m.materials.at(0);
         ASSERT_TRUE(film.iridescence);
         EXPECT_EQ(film.iridescence->factor, 1.0f);
         EXPECT_FLOAT_EQ(film.iridescence->ior, 1.33f);
         EXPECT_EQ(film.iridescence->thicknessMinimum, 100.0f) << "the default";
         EXPECT_EQ(film.iridescence->thicknessMaximum, 400.0f);
         EXPECT_EQ(film.ior, 2.0f);
         EXPECT_EQ(m.materials.at(1).ior, 1.5f) << "1.5 without the extension";
         ASSERT_EQ(m.lights.size(), 1u);
         EXPECT_EQ(m.lights[0].type, PunctualLight::Type::directional);
         EXPECT_EQ(m.lights[0].intensity, 2.0f);
         EXPECT_EQ(m.lights[0].color, glm::vec3(1.0f));
         // A light is placed by the node that refers to it; a negative index means the node
         // carries none. The assertion after the search must stay ahead of the use of `lit`, since
         // a failed search returns end().
         const auto lit = std::find_if(m.nodes.begin(), m.nodes.end(), [](const GltfNode& n) { return n.light >= 0; });
         ASSERT_NE(lit, m.nodes.end());
         EXPECT_EQ(lit->name, "Light");
     }},
    {"KHR_lights_punctual (point)", "LightsPunctualLamp/LightsPunctualLamp.gltf",
     [](const GltfModel& m) {
         ASSERT_EQ(m.lights.size(), 5u);
         EXPECT_EQ(m.lights[0].name, "Point");
         EXPECT_EQ(m.lights[0].type, PunctualLight::Type::point);
         EXPECT_EQ(m.lights[0].intensity, 15.0f);
         EXPECT_NEAR(m.lights[0].color.g, 0.6318749785f, 1e-6);
         EXPECT_EQ(m.lights[1].color, glm::vec3(1.0f)) << "white without a colour";
         // 0 stands for an absent range. It cannot be confused with a stored one, because glTF
         // demands that a given range be greater than zero.
         EXPECT_EQ(m.lights[1].range, 0.0f) << "no range";
         EXPECT_EQ(std::count_if(m.nodes.begin(), m.nodes.end(), [](const GltfNode& n) { return n.light >= 0; }), 5);
         EXPECT_TRUE(std::any_of(m.materials.begin(), m.materials.end(), [](const Material& x) { return x.transmission.has_value(); }));
     }},
    {"KHR_materials_transmission, KHR_materials_volume", "AttenuationTest.glb",
     [](const GltfModel& m) {
         const Material& one = named(m, "R2_and_R4_ThicknessFac_1.0");
         ASSERT_TRUE(one.volume);
         EXPECT_EQ(one.volume->thicknessFactor, 1.0f);
         EXPECT_EQ(one.volume->attenuationDistance, 1.0f);
         EXPECT_EQ(one.volume->attenuationColor, glm::vec3(0.1f, 0.5f, 0.9f));
         EXPECT_EQ(named(m, "R2_ThicknessFac_1.5").volume->thicknessFactor, 1.5f);
         EXPECT_TRUE(one.transmission);
     }},
    {"KHR_materials_anisotropy", "AnisotropyStrengthTest.glb",
     [](const GltfModel& m) {
         std::vector<float> strengths;
         // Strengths are gathered in material order, skipping materials without the extension, so
         // `strengths[1]` below is the second anisotropic material and depends on the file's
         // order.
         for (const Material& x : m.materials) {
             if (x.anisotropy) strengths.push_back(x.anisotropy->strength);
         }
         // Fatal, because the minimum and maximum are dereferenced next and an empty vector would
         // have neither.
         ASSERT_EQ(strengths.size(), 49u);
         EXPECT_EQ(*std::min_element(strengths.begin(), strengths.end()), 0.0f);
         EXPECT_EQ(*std::max_element(strengths.begin(), strengths.end()), 1.0f);
         EXPECT_FLOAT_EQ(strengths[1], 1.0f / 6.0f);
     }},
    {"KHR_texture_transform", "TextureTransformTest/TextureTransformTest.gltf",
     [](const GltfModel& m) {
         ASSERT_TRUE(named(m, "Offset U").baseColor.transform);
         EXPECT_EQ(named(m, "Offset U").baseColor.transform->offset, glm::vec2(0.5f, 0.0f));
         const TextureTransform& rotation = *named(m, "Rotation").baseColor.transform;
         EXPECT_FLOAT_EQ(rotation.rotation, std::numbers::pi_v<float> / 8);
         EXPECT_EQ(rotation.scale, glm::vec2(1.0f));
         const TextureTransform& all = *named(m, "All").baseColor.transform;
         EXPECT_EQ(all.scale, glm::vec2(1.5f));
         // uv' = offset + R(rotation) S(scale) uv, turning u toward -v for a positive angle.
         const glm::vec2 u = all.column0() * 1.0f + all.column2();
         // `u` is where the point (1, 0) lands: the first column plus the offset column. With
         // scale 1.5, angle 0.3 and offset (-0.2, -0.1), x is -0.2 + 1.5 * 0.9553 = 1.2330 and y
         // is -0.1 - 1.5 * 0.2955 = -0.5433. The minus before the sine is what fixes the direction
         // of the turn.
         EXPECT_NEAR(u.x, -0.2f + 1.5f * std::cos(0.3f), 1e-6);
         EXPECT_NEAR(u.y, -0.1f - 1.5f * std::sin(0.3f), 1e-6);
         EXPECT_FALSE(named(m, "Correct").baseColor.transform);
         const TextureSlot& clamped = named(m, "Offset U").baseColor;
         // Wrap modes and filters are kept as the numeric codes the glTF file uses, so they are
         // compared as plain integers.
         EXPECT_EQ(clamped.wrapS, 33071);
         EXPECT_EQ(clamped.minFilter, 9729) << "linear, no mipmaps";
     }},
    {"samplers", "TextureSettingsTest.glb",
     [](const GltfModel& m) {
         // The modes are collected as S and T pairs, and the expected pairs all differ between the
         // axes, so a loader that applied one mode to both would fail.
         std::set<std::pair<int, int>> wraps;
         for (const Material& x : m.materials) {
             // Materials without a base colour texture are left out, as their wrap values describe
             // no texture in use.
             if (x.baseColor.present()) wraps.insert({x.baseColor.wrapS, x.baseColor.wrapT});
         }
         EXPECT_TRUE(wraps.count({10497, 33648})) << "repeat S, mirror T";
         EXPECT_TRUE(wraps.count({33648, 10497}));
         EXPECT_TRUE(wraps.count({10497, 33071}));
         EXPECT_TRUE(wraps.count({33071, 10497}));
         EXPECT_EQ(m.materials.at(0).baseColor.minFilter, 9986);
     }},
    {"EXT_mesh_gpu_instancing", "SimpleInstancing.glb",
     [](const GltfModel& m) {
         // The instances stay in a list on their one node; they are not unfolded into 125 nodes.
         ASSERT_EQ(m.nodes.size(), 1u);
         const GltfNode& node = m.nodes[0];
         ASSERT_EQ(node.instances.size(), 125u);
         // A 5 x 5 x 5 grid from 0 to 10; its z comes out negated like every translation.
         float minZ = 1e9f, maxZ = -1e9f;
         for (const GltfNode::Instance& i : node.instances) {
             minZ = std::min(minZ, i.translation.z);
             maxZ = std::max(maxZ, i.translation.z);
             EXPECT_NEAR(glm::length(i.rotation), 1.0f, 1e-5);
             EXPECT_GT(i.scale.x, 0.0f);
         }
         EXPECT_FLOAT_EQ(minZ, -10.0f);
         // The grid's z of 0 may come out as -0.0 once negated, which this comparison treats as
         // equal to 0.
         EXPECT_FLOAT_EQ(maxZ, 0.0f);
         EXPECT_EQ(m.meshes.at(0).primitives.at(0).material, -1) << "the default material";
     }},
    {"KHR_materials_unlit", "UnlitTest.glb",
     [](const GltfModel& m) {
         ASSERT_EQ(m.materials.size(), 2u);
         EXPECT_TRUE(m.materials[0].unlit);
         EXPECT_TRUE(m.materials[1].unlit);
     }},
    {"KHR_mesh_quantization", "AnimatedMorphCube_quantized/AnimatedMorphCube.gltf",
     [](const GltfModel& m) {
         const MeshPrimitive& p = m.meshes.at(0).primitives.at(0);
         ASSERT_EQ(p.targets.size(), 2u);
         ASSERT_EQ(p.normals.size(), p.positions.size());
         // uint16 positions, dequantised by the node's scale; normalised int8 normals.
         const float extent = std::max_element(p.positions.begin(), p.positions.end(), [](glm::vec3 a, glm::vec3 b) { return a.x < b.x; })->x;
         // The size shows that positions keep their integer magnitude and were not scaled down on
         // loading; only the product with the node's scale, checked next, gives the real size of
         // about 0.02. x is used because the change of axes negates z alone.
         EXPECT_GT(extent, 1000.0f);
         EXPECT_NEAR(extent * m.nodes.at(0).scale.x, 0.02f, 0.001f);
         for (glm::vec3 n : p.normals) {
             // An int8 component moves in steps of 1/127, so rounding shifts each by up to about
             // 0.004 and the length by up to about 0.007. The tolerance leaves room for that.
             EXPECT_NEAR(glm::length(n), 1.0f, 0.02f);
         }
         EXPECT_EQ(m.animations.at(0).name, "Square");
     }},
};
// Test names must be unique and hold only letters, digits and underscores, so the file is cut at
// its first slash or dot: "SheenChair/SheenChair.gltf" becomes SheenChair. A new row whose file
// starts with the same stem, or has a hyphen in it, would break the suite.
INSTANTIATE_TEST_SUITE_P(Samples, Extension, testing::ValuesIn(extensionCases), [](const auto& c) {
    std::string name = c.param.file;
    name = name.substr(0, name.find_first_of("/."));
    return name;
});

// Normalised integers kept as stored, for a renderer that draws them unwidened: the same
// values as the float streams of a plain load, mirrored in their own type; what a type cannot
// mirror (unsigned positions) stays float.
TEST(QuantizedStreams, StayPackedWhereTheirTypeHoldsTheMirror) {
    // Both samples have unsigned positions and int8 normals, so each shows the two outcomes side
    // by side: positions fall back to floats while normals stay packed.
    for (const char* file : {"AnimatedMorphCube_quantized/AnimatedMorphCube.gltf", "InterpolationTest_meshopt.glb"}) {
        SCOPED_TRACE(file);
        auto widened = loadExt(file);
        GltfLoadOptions options;
        options.packQuantized = true;
        auto packed = loadExt(file, options);
        ASSERT_TRUE(widened && packed);
        const MeshPrimitive& a = widened.value()->meshes.at(0).primitives.at(0);
        const MeshPrimitive& b = packed.value()->meshes.at(0).primitives.at(0);
        EXPECT_FALSE(b.packedPositions) << "unsigned positions cannot hold a negated z";
        EXPECT_EQ(b.positions, a.positions);
        ASSERT_TRUE(b.packedNormals);
        // A stream is held in one form only: once the normals are packed, the float vector is left
        // empty, and readers must look at the packed stream first.
        EXPECT_TRUE(b.normals.empty());
        EXPECT_EQ(b.packedNormals.componentType, 5120);
        EXPECT_TRUE(b.packedNormals.normalized);
        EXPECT_EQ(b.packedNormals.stride, 4u) << "three bytes padded to four";
        ASSERT_EQ(b.packedNormals.count(), a.normals.size());
        EXPECT_EQ(b.vertexCount(), a.vertexCount());
        for (size_t v = 0; v < a.normals.size(); ++v) {
            // The step of 4 bytes is the stride asserted above; the fourth byte is padding and is
            // never compared.
            const auto* n = reinterpret_cast<const int8_t*>(b.packedNormals.bytes.data() + v * 4);
            for (int c = 0; c < 3; ++c) {
                // Normalised int8 decodes as value / 127, held at -1 from below: 127 gives 1, 64
                // gives about 0.504, and -128 would give -1.008 without the max. The float normals
                // of the plain load are already mirrored, so equality shows that the packed ones
                // are too.
                ASSERT_NEAR(std::max(n[c] / 127.0f, -1.0f), a.normals[v][c], 1e-6) << "vertex " << v;
            }
        }
        EXPECT_EQ(b.indices, a.indices);
    }
}

// --- compressed meshes ------------------------------------------------------------------

// World-space triangles of every drawn primitive, each with its corners in a fixed order.
using Triangle = std::array<glm::vec3, 3>;
// Walks the default scene from its roots and flattens it, so two models can be compared even if
// their nodes, scales or vertex orders differ. Primitives must be triangle lists. Base positions
// are used as they are: morph weights, skins and instances are not applied.
std::vector<Triangle> worldTriangles(const GltfModel& m) {
    std::vector<Triangle> out;
    // A std::function rather than an auto lambda, because the body calls itself by name for the
    // children.
    std::function<void(int, glm::mat4)> visit = [&](int index, glm::mat4 parent) {
        const GltfNode& n = m.nodes[static_cast<size_t>(index)];
        // Read from right to left: a vertex is scaled, then rotated, then moved, and only then
        // taken through the parent's matrix. Any other order would misplace nodes that combine
        // these.
        const glm::mat4 world = parent * glm::translate(glm::mat4(1.0f), n.translation) * glm::mat4_cast(n.rotation) *
                                glm::scale(glm::mat4(1.0f), n.scale);
        if (n.mesh >= 0) {
            for (const MeshPrimitive& p : m.meshes[static_cast<size_t>(n.mesh)].primitives) {
                std::vector<uint32_t> order = p.indices;
                // No indices means the vertices are drawn in sequence, so 0, 1, 2 and so on are
                // filled in and one loop serves both kinds.
                if (order.empty()) {
                    for (uint32_t i = 0; i < p.vertexCount(); ++i) order.push_back(i);
                }
                // Written as `t + 2 < size` because `size - 2` would wrap around for an unsigned
                // size below 2. An incomplete triple at the end is dropped; 36 indices give 12
                // triangles.
                for (size_t t = 0; t + 2 < order.size(); t += 3) {
                    Triangle tri;
                    for (int c = 0; c < 3; ++c) tri[static_cast<size_t>(c)] = glm::vec3(world * glm::vec4(p.positions[order[t + static_cast<size_t>(c)]], 1.0f));
                    // Rotate the corners so that the smallest comes first (winding kept).
                    const auto less = [](glm::vec3 a, glm::vec3 b) { return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z); };
                    // With corners at x = 2, 0, 1 the result is 0, 1, 2. The same triangle with
                    // its winding reversed, 2, 1, 0, becomes 0, 2, 1, so the two remain different;
                    // sorting the corners would have made them equal.
                    std::rotate(tri.begin(), std::min_element(tri.begin(), tri.end(), less), tri.end());
                    out.push_back(tri);
                }
            }
        }
        for (int child : n.children) visit(child, world);
    };
    for (int root : m.scenes.at(static_cast<size_t>(m.defaultScene))) visit(root, glm::mat4(1.0f));
    return out;
}

// Every triangle of `a` has one in `b` with the same corners, in the same winding, within `tolerance`.
void expectSameTriangles(const std::vector<Triangle>& a, const std::vector<Triangle>& b, float tolerance) {
    // The search below goes from `a` to `b` only, so the equal count is what reveals surplus
    // triangles in `b`.
    ASSERT_EQ(a.size(), b.size());
    for (const Triangle& t : a) {
        const bool found = std::any_of(b.begin(), b.end(), [&](const Triangle& u) {
            for (size_t c = 0; c < 3; ++c) {
                // Corners are compared place by place, which works because worldTriangles has
                // already put them in a fixed order.
                if (glm::length(t[c] - u[c]) > tolerance) return false;
            }
            return true;
        });
        // Stops at the first triangle without a twin, so a badly decoded mesh gives one message
        // and not thousands. The return leaves this helper only; the calling test goes on.
        ASSERT_TRUE(found) << "triangle (" << t[0].x << ", " << t[0].y << ", " << t[0].z << ") ... has no twin";
    }
}

// Triangles are compared, not vertex or index arrays, since Draco may renumber vertices and
// reorder faces. The tolerance covers the precision lost when positions are quantised.
TEST(CompressedMeshes, DracoDecodesToTheTrianglesOfItsTwin) {
    auto box = loadExt("Box_draco/Box.gltf");
    ASSERT_TRUE(box) << box.message();
    const MeshPrimitive& p = box.value()->meshes.at(0).primitives.at(0);
    // Six faces with four corners each, not shared between faces because their normals differ: 6 *
    // 4 = 24 vertices and 6 * 2 * 3 = 36 indices.
    EXPECT_EQ(p.vertexCount(), 24u);
    EXPECT_EQ(p.indices.size(), 36u);
    const fs::path plainBox = test::dataDir() / "gltf/Box.glb";
    // This twin lies outside gltf/ext, so loadExt cannot reach it.
    auto twin = loadGltf(fileBytes(plainBox), "Box.glb");
    ASSERT_TRUE(twin) << twin.message();
    expectSameTriangles(worldTriangles(*box.value()), worldTriangles(*twin.value()), 1e-3f);

    auto morph = loadExt("MorphPrimitivesTest_draco/MorphPrimitivesTest.gltf");
    ASSERT_TRUE(morph) << morph.message();
    const Mesh& mesh = morph.value()->meshes.at(0);
    ASSERT_EQ(mesh.primitives.size(), 2u);
    EXPECT_EQ(mesh.primitives[0].vertexCount(), 21u);
    EXPECT_EQ(mesh.primitives[0].indices.size(), 24u * 3);
    EXPECT_EQ(mesh.primitives[1].vertexCount(), 9u);
    EXPECT_EQ(mesh.primitives[1].indices.size(), 8u * 3);
    // Targets pair with vertices by index, so there must be one entry for each of the 21 decoded
    // vertices.
    EXPECT_EQ(mesh.primitives[0].targets.at(0).positions.size(), 21u) << "the morph targets stay uncompressed";
    EXPECT_EQ(mesh.weights, std::vector<float>{0.5f});
    auto morphTwin = loadExt("MorphPrimitivesTest.glb");
    ASSERT_TRUE(morphTwin) << morphTwin.message();
    expectSameTriangles(worldTriangles(*morph.value()), worldTriangles(*morphTwin.value()), 2e-3f);
}

TEST(CompressedMeshes, MeshoptDecodesToTheTrianglesAndKeysOfItsTwin) {
    auto packed = loadExt("InterpolationTest_meshopt.glb");
    ASSERT_TRUE(packed) << packed.message();
    auto plain = loadExt("InterpolationTest.glb");
    ASSERT_TRUE(plain) << plain.message();
    expectSameTriangles(worldTriangles(*packed.value()), worldTriangles(*plain.value()), 2e-3f);
    const GltfModel& a = *packed.value();
    const GltfModel& b = *plain.value();
    ASSERT_EQ(a.animations.size(), 9u);
    ASSERT_EQ(b.animations.size(), 9u);
    for (const AnimationClip& clip : b.animations) {
        // Clips are paired by name, so their order in the two files does not matter. The result is
        // checked before the cast, which would turn a negative "not found" into a huge index.
        const int other = a.findAnimation(clip.name);
        ASSERT_GE(other, 0) << clip.name;
        const AnimationChannel& x = a.animations[static_cast<size_t>(other)].channels.at(0);
        const AnimationChannel& y = clip.channels.at(0);
        ASSERT_EQ(x.path, y.path) << clip.name;
        // The times and values are indexed in step below, so unequal lengths must end the test
        // first.
        ASSERT_EQ(x.times.size(), y.times.size()) << clip.name;
        for (size_t k = 0; k < x.times.size(); ++k) {
            EXPECT_NEAR(x.times[k], y.times[k], 1e-4) << clip.name;
        }
        ASSERT_EQ(x.values.size(), y.values.size()) << clip.name;
        // q and -q are one rotation; the packer may pick either.
        const size_t n = static_cast<size_t>(x.components);
        for (size_t k = 0; k + n <= x.values.size(); k += n) {
            // The sign is judged for a whole key, not for each component. For (0, 0, 0, 1) against
            // (0, 0, 0, -1), `same` is 2 and `flipped` is 0, so the rotation matches; a key with
            // only some signs changed leaves both large and fails.
            float same = 0, flipped = 0;
            for (size_t c = k; c < k + n; ++c) {
                same = std::max(same, std::abs(x.values[c] - y.values[c]));
                flipped = std::max(flipped, std::abs(x.values[c] + y.values[c]));
            }
            // Only rotations may match with the sign flipped; a negated translation or scale is a
            // different value.
            EXPECT_LT(x.path == AnimationChannel::Path::rotation ? std::min(same, flipped) : same, 2e-3f) << clip.name << " key " << k / n;
        }
    }
}

// --- what the loader does not know --------------------------------------------------------

std::string withExtensions(const std::string& members) {
    // `members` goes between two commas supplied here, so it must be one or more complete JSON
    // members with no comma at either end. The single node lets a test see that the rest of the
    // file was still loaded.
    return R"({"asset":{"version":"2.0"},)" + members + R"(,"nodes":[{"name":"n"}]})";
}

TEST(Extensions, AnUnknownRequiredOneIsRefusedByName) {
    // A supported extension is listed ahead of the unknown one, so the message must pick out the
    // one that is at fault and not simply the first.
    auto model = loadGltf(test::bytesOf(withExtensions(R"("extensionsUsed":["KHR_materials_unlit","EXT_future_thing"],
        "extensionsRequired":["KHR_materials_unlit","EXT_future_thing"])")), "future.gltf");
    ASSERT_FALSE(model);
    EXPECT_EQ(model.message(), "future.gltf: requires the unsupported extension EXT_future_thing");
}

TEST(Extensions, UnknownOptionalOnesAreSkippedWithOneLogLine) {
    // The capture has to exist before the load, or the line would be missed.
    LogCapture log;
    auto model = loadGltf(test::bytesOf(withExtensions(R"("extensionsUsed":["KHR_xmp","EXT_future_thing","KHR_texture_transform"])")), "x.gltf");
    ASSERT_TRUE(model) << model.message();
    // The whole list of lines is compared: both unknown names share one line in the file's order,
    // and the supported KHR_texture_transform is not mentioned.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"glTF extension skipped: KHR_xmp, EXT_future_thing (x.gltf)"});
    EXPECT_EQ(model.value()->nodes.at(0).name, "n");
}

TEST(Extensions, EveryPrimitiveModeArrivesAsPointsLinesOrTriangles) {
    auto model = loadExt("MeshPrimitiveModes.gltf");
    ASSERT_TRUE(model) << model.message();
    std::map<MeshPrimitive::Topology, int> topologies;
    for (const Mesh& mesh : model.value()->meshes) {
        for (const MeshPrimitive& p : mesh.primitives) {
            ++topologies[p.topology];
            if (p.topology == MeshPrimitive::Topology::lines) {
                // Strips and loops arrive as separate segments with two indices each: four points
                // make 3 segments and 6 indices as a strip, 4 segments and 8 indices as a loop.
                EXPECT_EQ(p.indices.size() % 2, 0u);
            }
            if (p.topology == MeshPrimitive::Topology::triangles) {
                EXPECT_EQ(p.normals.size(), p.vertexCount()) << "shaded flat";
            }
        }
    }
    // Together the three counts make seven, one primitive for each mode glTF defines.
    EXPECT_EQ(topologies[MeshPrimitive::Topology::points], 1);
    EXPECT_EQ(topologies[MeshPrimitive::Topology::lines], 3) << "lines, line loop, line strip";
    EXPECT_EQ(topologies[MeshPrimitive::Topology::triangles], 3) << "triangles, strip, fan";
}

}  // namespace
}  // namespace velmo

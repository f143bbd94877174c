/*
 * Checks that loadGltf turns glTF files into GltfModel data converted to a left-handed world, and
 * that broken or oversized input comes back as a failed Result with a telling message. Input takes
 * one of two routes: sample files go through loadSample, while documents built in memory pair a
 * JSON string with bytes handed out by a resolver lambda. The tests look at the Result before they
 * read the model, since later checks dereference its value. The parameterised suites run one test
 * body over a list of samples or over a table of failure cases.
 */
#include "platform/assets/gltf_model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/assets/asset_package.h"
#include "support/test_support.h"

namespace velmo {
namespace {

// Binary mode keeps line-ending bytes untouched on platforms that translate text. A file that
// cannot be opened gives an empty vector and no error, so callers that care about a missing file
// have to test for it themselves.
std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loads a file of tests/data/gltf, resolving external resources beside it.
Result<std::shared_ptr<const GltfModel>> loadSample(const std::string& relative) {
    const auto path = test::dataDir() / "gltf" / relative;
    const auto folder = path.parent_path();
    // The folder is captured by value, so the resolver does not depend on this function's locals.
    GltfResolver resolver = [folder](const std::string& uri) -> Result<std::vector<uint8_t>> {
        // Without this test a missing resource would arrive as a successful, empty vector, and the
        // loader could not report the missing file by name.
        if (!std::filesystem::exists(folder / uri)) return fail("missing ", uri);
        return fileBytes(folder / uri);
    };
    return loadGltf(fileBytes(path), relative, resolver);
}

TEST(GltfModel, BoxHasItsMeshAndTheRootMatrixRotation) {
    auto model = loadSample("Box.glb");
    ASSERT_TRUE(model) << model.message();
    const GltfModel& m = *model.value();
    ASSERT_EQ(m.meshes.size(), 1u);
    ASSERT_EQ(m.meshes[0].primitives.size(), 1u);
    // A box with one flat normal per face cannot share corners between faces: 6 faces with 4
    // corners make 24 vertices, and 6 faces of 2 triangles make 36 indices.
    EXPECT_EQ(m.meshes[0].primitives[0].vertexCount(), 24u);
    EXPECT_EQ(m.meshes[0].primitives[0].indices.size(), 36u);
    EXPECT_EQ(m.meshes[0].primitives[0].normals.size(), 24u);
    ASSERT_EQ(m.nodes.size(), 2u);
    // The root's matrix turns -90 degrees about X, taking the file's -Z to -Y; the file's -Z
    // is this world's +Z.
    const glm::vec3 z = m.nodes[0].rotation * glm::vec3(0, 0, 1);
    EXPECT_NEAR(z.y, -1.0f, 1e-5f);
    ASSERT_EQ(m.scenes.size(), 1u);
}

TEST(GltfModel, FoxHasASkinAndThreeNamedClips) {
    auto model = loadSample("Fox.glb");
    ASSERT_TRUE(model) << model.message();
    const GltfModel& m = *model.value();
    ASSERT_EQ(m.skins.size(), 1u);
    EXPECT_EQ(m.skins[0].joints.size(), 24u);
    EXPECT_EQ(m.skins[0].inverseBindMatrices.size(), 24u);
    ASSERT_EQ(m.animations.size(), 3u);
    // The durations are rounded to three decimals, which is why the comparison below allows 2e-3
    // seconds.
    const std::pair<const char*, float> clips[] = {{"Survey", 3.417f}, {"Walk", 0.708f}, {"Run", 1.158f}};
    for (const auto& [name, duration] : clips) {
        const int index = m.findAnimation(name);
        // This must stop the test before the casts below, where a negative index would turn into a
        // huge size_t.
        ASSERT_GE(index, 0) << name;
        EXPECT_NEAR(m.animations[static_cast<size_t>(index)].duration, duration, 2e-3f) << name;
        EXPECT_EQ(m.animations[static_cast<size_t>(index)].channels.size(), 21u) << name;
    }
    ASSERT_EQ(m.pictures.size(), 1u);
    EXPECT_EQ(m.pictures[0].picture.info.format, PictureFormat::png);
    size_t vertices = 0;
    for (const auto& mesh : m.meshes) {
        for (const auto& p : mesh.primitives) {
            vertices += p.vertexCount();
            // Joints and weights are parallel to the vertices, one entry for each, so an unequal
            // length would leave some vertices without skinning data.
            EXPECT_EQ(p.joints0.size(), p.vertexCount());
            EXPECT_EQ(p.weights0.size(), p.vertexCount());
        }
    }
    EXPECT_EQ(vertices, 1728u);
}

TEST(GltfModel, RiggedSimpleAndSimpleSkinLoadTheirSkinsAndClips) {
    auto rigged = loadSample("RiggedSimple.glb");
    ASSERT_TRUE(rigged) << rigged.message();
    // The at() calls throw on an empty vector, which the test framework reports as a failure,
    // where operator[] would be undefined behaviour.
    EXPECT_EQ(rigged.value()->skins.at(0).joints.size(), 2u);
    ASSERT_EQ(rigged.value()->animations.size(), 1u);
    EXPECT_EQ(rigged.value()->animations[0].channels.size(), 3u);
    EXPECT_NEAR(rigged.value()->animations[0].duration, 2.083f, 2e-3f);

    auto simple = loadSample("SimpleSkin.gltf");  // data: URIs and no "scene"
    ASSERT_TRUE(simple) << simple.message();
    // With no "scene" member in the file, the first scene is expected as the default.
    EXPECT_EQ(simple.value()->defaultScene, 0);
    EXPECT_EQ(simple.value()->skins.at(0).joints.size(), 2u);
    EXPECT_NEAR(simple.value()->animations.at(0).duration, 5.5f, 1e-3f);
}

TEST(GltfModel, SeparateFilesResolveThroughThePackage) {
    PackageWriter writer;
    const auto folder = test::dataDir() / "gltf/Duck_separate";
    // The three files share the prefix "duck/" because the .gltf names its buffer and picture
    // relative to itself. Storing one of them under another prefix would break the lookup inside
    // the package.
    for (const char* name : {"Duck.gltf", "Duck0.bin", "DuckCM.png"}) ASSERT_TRUE(writer.add(std::string("duck/") + name, fileBytes(folder / name)));
    auto package = AssetPackage::openMemory(writer.finish().value(), "duck.asset");
    ASSERT_TRUE(package);
    auto separate = package.value()->gltfModel("duck/Duck.gltf");
    ASSERT_TRUE(separate) << separate.message();
    // The same .gltf read from disk through loadSample's resolver. The test only asks that this
    // route succeeds too.
    auto binary = loadSample("Duck_separate/Duck.gltf");
    ASSERT_TRUE(binary);
    EXPECT_EQ(separate.value()->meshes[0].primitives[0].vertexCount(), 2399u);
    EXPECT_EQ(separate.value()->pictures.at(0).picture.info.width, 512u);
    // The comparison is between pointers, not contents: a second request for the same path has to
    // hand back the object already loaded, not an equal copy.
    EXPECT_EQ(package.value()->gltfModel("duck/Duck.gltf").value(), separate.value()) << "cached";
}

// A PNG header alone: enough for the loader, which keeps pictures encoded.
std::vector<uint8_t> pngHeader(uint32_t width, uint32_t height) {
    std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {width, height}) {
        // PNG stores integers with the most significant byte first, so a width of 4 becomes 0, 0,
        // 0, 4. The shift has to be signed for the loop to end when it drops below zero.
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
    }
    // The first five bytes complete the 13 announced as the chunk length, after 8 for width and
    // height. The last four fill the CRC field with zeros, which brings the result to 33 bytes.
    b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return b;
}

// Packs up to three bytes into a 24-bit number and writes it as four 6-bit characters. A group
// with `have` bytes yields have + 1 characters and pads the rest with '='. The single byte 0x41
// gives n = 0x410000, whose top two groups are both 16, so the output is "QQ==". An empty input
// gives an empty string.
std::string base64Of(const std::vector<uint8_t>& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t have = std::min<size_t>(3, bytes.size() - i);
        uint32_t n = 0;
        for (size_t k = 0; k < 3; ++k) n = n << 8 | (k < have ? bytes[i + k] : 0u);
        for (size_t c = 0; c < 4; ++c) out += c <= have ? alphabet[n >> (18 - 6 * c) & 63] : '=';
    }
    return out;
}

// Copies the values in the host's own byte order. glTF buffers are little-endian, so these tests
// rely on a little-endian host. Callers name T explicitly because it fixes the width in the
// buffer: a plain list of zeros and ones would otherwise be deduced as int.
template <class T>
void append(std::vector<uint8_t>& out, std::initializer_list<T> values) {
    for (T v : values) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        out.insert(out.end(), p, p + sizeof(T));
    }
}

TEST(GltfModel, TextureSlotsColoursSecondUvsAndMorphTargets) {
    // The offsets in the JSON below are the running sizes of these blocks: 9 floats take 36 bytes,
    // 12 colour bytes reach 48, 6 floats reach 72 and 9 more reach 108, the declared buffer
    // length. Changing one block moves the offsets of those after it.
    std::vector<uint8_t> bin;
    append<float>(bin, {0, 0, 0, 1, 0, 0, 0, 1, 0});                       // POSITION @0
    // Three colour bytes and one unused byte per vertex, hence the byteStride of 4: red, green,
    // blue in file order.
    append<uint8_t>(bin, {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0});      // COLOR_0 RGB u8, stride 4 @36
    append<float>(bin, {0.25f, 0.5f, 0.75f, 1, 0, 0});                      // TEXCOORD_1 @48
    append<float>(bin, {0, 0, 1, 0, 0, 2, 0, 0, 3});                       // target POSITION @72
    // Both textures use image 0, but only texture 0 names a sampler. The material spreads them
    // over its slots so that a slot wired to the wrong texture shows up in the sampler values, and
    // the mesh and node give different weights so the two cannot be confused.
    const std::string json = R"({"asset":{"version":"2.0"},
      "buffers":[{"uri":"b.bin","byteLength":108}],
      "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":12,"byteStride":4},
                     {"buffer":0,"byteOffset":48,"byteLength":24},{"buffer":0,"byteOffset":72,"byteLength":36}],
      "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},
                   {"bufferView":1,"componentType":5121,"normalized":true,"count":3,"type":"VEC3"},
                   {"bufferView":2,"componentType":5126,"count":3,"type":"VEC2"},
                   {"bufferView":3,"componentType":5126,"count":3,"type":"VEC3"}],
      "images":[{"uri":"p.png"}],
      "samplers":[{"wrapS":33071,"wrapT":33648,"minFilter":9987,"magFilter":9729}],
      "textures":[{"source":0,"sampler":0},{"source":0}],
      "materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0,"texCoord":1},"metallicRoughnessTexture":{"index":1}},
                    "normalTexture":{"index":0,"scale":0.5},"occlusionTexture":{"index":1,"strength":0.25},
                    "emissiveTexture":{"index":0},"emissiveFactor":[1,0.5,0],"extensions":{"KHR_materials_unlit":{}}}],
      "meshes":[{"weights":[0.5],"primitives":[{"attributes":{"POSITION":0,"COLOR_0":1,"TEXCOORD_1":2},
                 "targets":[{"POSITION":3}],"material":0}]}],
      "nodes":[{"mesh":0,"weights":[0.25]}],"scenes":[{"nodes":[0]}]})";
    GltfResolver resolver = [&](const std::string& uri) -> Result<std::vector<uint8_t>> {
        if (uri == "b.bin") return bin;
        if (uri == "p.png") return pngHeader(4, 2);
        return fail("missing ", uri);
    };
    auto model = loadGltf(test::bytesOf(json), "slots.gltf", resolver);
    ASSERT_TRUE(model) << model.message();
    const GltfModel& m = *model.value();
    const MeshPrimitive& p = m.meshes.at(0).primitives.at(0);
    // One triangle without indices: its second and third vertices trade places (the winding
    // turns with the mirror of z).
    ASSERT_EQ(p.colors0.size(), 3u);
    // Normalised bytes map 255 to 1.0, and the alpha that the three-component file colour lacks is
    // filled in as 1.
    EXPECT_EQ(p.colors0[0], glm::vec4(1, 0, 0, 1));
    // After the swap, position 1 holds the file's third vertex, so blue is expected here and not
    // green.
    EXPECT_EQ(p.colors0[1], glm::vec4(0, 0, 1, 1));
    ASSERT_EQ(p.texcoords1.size(), 3u);
    // The file's second vertex has moved to position 2 with its UV unchanged: (0.75, 1.0), with no
    // flip of the vertical coordinate.
    EXPECT_EQ(p.texcoords1[2], glm::vec2(0.75f, 1.0f));
    EXPECT_TRUE(p.texcoords0.empty());
    ASSERT_EQ(p.targets.size(), 1u);
    ASSERT_EQ(p.targets[0].positions.size(), 3u);
    // Morph deltas have to follow the same vertex swap as the base positions. The file's third
    // delta (0, 0, 3) lands at index 1, and the mirror makes it (0, 0, -3).
    EXPECT_EQ(p.targets[0].positions[1], glm::vec3(0, 0, -3));
    EXPECT_TRUE(p.targets[0].normals.empty());
    // The mesh's default weights and the node's own weights are kept apart, so the node's 0.25
    // must not replace the mesh's 0.5.
    EXPECT_EQ(m.meshes[0].weights, std::vector<float>{0.5f});
    EXPECT_EQ(m.nodes.at(0).weights, std::vector<float>{0.25f});

    const Material& mat = m.materials.at(0);
    // The slot stores the image index reached through the texture, not the texture index. The next
    // group shows the difference: metallicRoughness uses texture 1, yet its picture is 0.
    EXPECT_EQ(mat.baseColor.picture, 0);
    EXPECT_EQ(mat.baseColor.texCoord, 1);
    EXPECT_EQ(mat.baseColor.wrapS, 33071);
    EXPECT_EQ(mat.baseColor.wrapT, 33648);
    EXPECT_EQ(mat.baseColor.minFilter, 9987);
    EXPECT_EQ(mat.baseColor.magFilter, 9729);
    // A texture without a sampler: glTF's defaults, filters not given.
    EXPECT_EQ(mat.metallicRoughness.picture, 0);
    EXPECT_EQ(mat.metallicRoughness.wrapS, 10497);
    EXPECT_EQ(mat.metallicRoughness.minFilter, 0);
    EXPECT_FLOAT_EQ(mat.normal.scale, 0.5f);
    // Occlusion's "strength" is kept in the same `scale` field that holds the normal map's
    // "scale".
    EXPECT_FLOAT_EQ(mat.occlusion.scale, 0.25f);
    EXPECT_EQ(mat.emissive.picture, 0);
    EXPECT_EQ(mat.emissiveFactor, glm::vec3(1, 0.5f, 0));
    EXPECT_TRUE(mat.unlit);
}

// The file is right-handed and this world left-handed: what the file places at p must come
// out at the mirror image of p, S p with S = diag(1, 1, -1), whatever transform placed it.
// Checked by moving points, not by comparing numbers with the conversion's own formulas.
TEST(GltfModel, EverythingComesOutMirroredInZ) {
    const glm::mat4 mirror = glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1));
    // glm's constructor takes w first, while glTF stores x, y, z, w. The same reordering is needed
    // wherever this test writes or reads a rotation.
    const glm::quat turn = glm::normalize(glm::quat(0.9f, 0.1f, 0.2f, 0.3f));  // w, x, y, z
    // Unequal scales combined with a tilted rotation and an offset make a wrong multiplication
    // order or a lost sign visible. The same transform is fed in four ways below: as separate node
    // parts, as a node matrix, as an inverse bind matrix and as animation keys.
    const glm::mat4 placed = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)) * glm::mat4_cast(turn) *
                             glm::scale(glm::mat4(1.0f), glm::vec3(1, 2, 3));
    std::vector<uint8_t> bin;
    append<float>(bin, {0, 0, 1, 1, 0, 1, 0, 1, 1});                    // POSITION @0
    append<float>(bin, {0, 0, 1, 0, 0, 1, 0, 0, 1});                    // NORMAL @36
    append<float>(bin, {1, 0, 0.5f, 1, 1, 0, 0.5f, 1, 1, 0, 0.5f, 1});  // TANGENT @72
    append<float>(bin, {0, 0, 2, 0, 0, 2, 0, 0, 2});                    // morph POSITION delta @120
    // Three 16-bit indices take 6 bytes. The fourth value pads to offset 164, a multiple of 4, as
    // the floats that follow need.
    append<uint16_t>(bin, {0, 1, 2, 0});                                // indices (+ pad) @156
    // glm and glTF both lay matrices out column by column, so the elements can be copied in memory
    // order without a transpose.
    for (int i = 0; i < 16; ++i) append<float>(bin, {glm::value_ptr(placed)[i]});  // inverse bind @164
    append<float>(bin, {0, 1});                                         // key times @228
    append<float>(bin, {1, 2, 3, 4, 5, 6});                             // translations @236
    // The first rotation key is `turn` and the first translation key is (1, 2, 3), so the first
    // keys together with the node's scale rebuild `placed`. The second keys only give the clips a
    // second sample.
    append<float>(bin, {turn.x, turn.y, turn.z, turn.w, 0, 0, 0, 1});   // rotations @260
    std::string matrix;
    // std::to_string writes six decimals, so the parsed matrix differs slightly from `placed`. The
    // 1e-4 tolerance in movesTheMirrorImage absorbs that.
    for (int i = 0; i < 16; ++i) matrix += (i ? "," : "") + std::to_string(glm::value_ptr(placed)[i]);
    const std::string json = R"({"asset":{"version":"2.0"},"buffers":[{"uri":"b.bin","byteLength":292}],
      "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":36},
        {"buffer":0,"byteOffset":72,"byteLength":48},{"buffer":0,"byteOffset":120,"byteLength":36},
        {"buffer":0,"byteOffset":156,"byteLength":6},{"buffer":0,"byteOffset":164,"byteLength":64},
        {"buffer":0,"byteOffset":228,"byteLength":8},{"buffer":0,"byteOffset":236,"byteLength":24},
        {"buffer":0,"byteOffset":260,"byteLength":32}],
      "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},{"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"},
        {"bufferView":2,"componentType":5126,"count":3,"type":"VEC4"},{"bufferView":3,"componentType":5126,"count":3,"type":"VEC3"},
        {"bufferView":4,"componentType":5123,"count":3,"type":"SCALAR"},{"bufferView":5,"componentType":5126,"count":1,"type":"MAT4"},
        {"bufferView":6,"componentType":5126,"count":2,"type":"SCALAR"},{"bufferView":7,"componentType":5126,"count":2,"type":"VEC3"},
        {"bufferView":8,"componentType":5126,"count":2,"type":"VEC4"}],
      "meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TANGENT":2},"indices":4,"targets":[{"POSITION":3}]}]}],
      "skins":[{"joints":[1],"inverseBindMatrices":5}],
      "nodes":[{"mesh":0,"skin":0,"children":[1],"translation":[1,2,3],"rotation":[)" +
                             std::to_string(turn.x) + "," + std::to_string(turn.y) + "," + std::to_string(turn.z) + "," + std::to_string(turn.w) +
                             R"(],"scale":[1,2,3]},{"matrix":[)" + matrix + R"(]}],
      "animations":[{"samplers":[{"input":6,"output":7},{"input":6,"output":8}],
        "channels":[{"sampler":0,"target":{"node":0,"path":"translation"}},{"sampler":1,"target":{"node":0,"path":"rotation"}}]}],
      "scenes":[{"nodes":[0]}]})";
    auto model = loadGltf(test::bytesOf(json), "mirror.gltf", [&](const std::string&) -> Result<std::vector<uint8_t>> { return bin; });
    ASSERT_TRUE(model) << model.message();
    const GltfModel& m = *model.value();

    // Three different nonzero coordinates in each point, so swapped axes or a wrong sign move the
    // result.
    const glm::vec3 probes[] = {{0.3f, -0.7f, 1.1f}, {-2, 0.5f, -0.25f}};
    // Compares two routes for a point p: transform it as the file says and then mirror it, or
    // mirror it first and then apply the converted matrix. They agree when converted * S equals S
    // * file. The w of 1 makes the translation count as well.
    const auto movesTheMirrorImage = [&](const glm::mat4& converted, const glm::mat4& file) {
        for (const glm::vec3& p : probes) {
            const glm::vec3 want = glm::vec3(mirror * file * glm::vec4(p, 1.0f));
            const glm::vec3 got = glm::vec3(converted * mirror * glm::vec4(p, 1.0f));
            if (glm::length(want - got) > 1e-4f) return false;
        }
        return true;
    };
    const auto trs = [](glm::vec3 t, glm::quat r, glm::vec3 s) {
        return glm::translate(glm::mat4(1.0f), t) * glm::mat4_cast(r) * glm::scale(glm::mat4(1.0f), s);
    };
    const GltfNode& root = m.nodes.at(0);
    const GltfNode& joint = m.nodes.at(1);
    EXPECT_TRUE(movesTheMirrorImage(trs(root.translation, root.rotation, root.scale), placed)) << "a node's translation, rotation and scale";
    EXPECT_TRUE(movesTheMirrorImage(trs(joint.translation, joint.rotation, joint.scale), placed)) << "a node's matrix";
    EXPECT_TRUE(movesTheMirrorImage(m.skins.at(0).inverseBindMatrices.at(0), placed)) << "a skin's inverse bind matrix";
    const AnimationChannel& move = m.animations.at(0).channels.at(0);
    const AnimationChannel& spin = m.animations.at(0).channels.at(1);
    // Key values lie flat in one float array, three per translation key and four per rotation key,
    // so the leading elements are the first key.
    const glm::vec3 key(move.values[0], move.values[1], move.values[2]);
    // The keys keep glTF's x, y, z, w order, so element 3 goes first into glm's constructor.
    const glm::quat keyTurn(spin.values[3], spin.values[0], spin.values[1], spin.values[2]);
    EXPECT_TRUE(movesTheMirrorImage(trs(key, keyTurn, glm::vec3(1, 2, 3)), placed)) << "an animation's translation and rotation keys";

    const MeshPrimitive& p = m.meshes.at(0).primitives.at(0);
    // With indices present the vertices keep their order: this is the file's second position (1,
    // 0, 1), mirrored. The change of winding therefore has to happen in the index list, which the
    // last check covers.
    EXPECT_EQ(p.positions[1], glm::vec3(1, 0, -1));
    EXPECT_EQ(p.normals[0], glm::vec3(0, 0, -1));
    EXPECT_EQ(p.targets.at(0).positions[0], glm::vec3(0, 0, -2)) << "a morph delta";
    // The mirrored tangent keeps its bitangent: w * cross(n, t) is the mirror of the file's.
    const glm::vec3 fileBitangent = glm::cross(glm::vec3(0, 0, 1), glm::vec3(1, 0, 0.5f));
    EXPECT_EQ(glm::vec3(p.tangents[0]), glm::vec3(1, 0, -0.5f));
    // In the file, cross(n, t) is (0, 1, 0), which the mirror leaves as it is. For the converted
    // vectors the cross product is (0, -1, 0), so the equality holds only if w has changed from 1
    // to -1. The mirror is applied with w = 0 because a bitangent is a direction.
    EXPECT_EQ(p.tangents[0].w * glm::cross(p.normals[0], glm::vec3(p.tangents[0])), glm::vec3(mirror * glm::vec4(fileBitangent, 0.0f)));
    // The front stays the front: the file's counter-clockwise triangle faces its normal, and
    // so must the converted one, clockwise in this world: (b - a) x (c - a) along the normal.
    const glm::vec3 a = p.positions[p.indices[0]], b = p.positions[p.indices[1]], c = p.positions[p.indices[2]];
    // With the last two corners exchanged, b - a is (0, 1, 0) and c - a is (1, 0, 0). Their cross
    // product (0, 0, -1) matches the normal and the dot product is 1. Keeping the file's index
    // order would give -1.
    EXPECT_GT(glm::dot(glm::cross(b - a, c - a), p.normals[0]), 0.0f);
}

TEST(GltfModel, AnimatedMorphCubeHasTwoTargetsAndAWeightsClip) {
    auto model = loadSample("AnimatedMorphCube/AnimatedMorphCube.gltf");
    ASSERT_TRUE(model) << model.message();
    const GltfModel& m = *model.value();
    const MeshPrimitive& p = m.meshes.at(0).primitives.at(0);
    ASSERT_EQ(p.targets.size(), 2u);
    for (const MorphTarget& t : p.targets) {
        EXPECT_EQ(t.positions.size(), p.vertexCount());
        EXPECT_EQ(t.normals.size(), p.vertexCount());
    }
    EXPECT_EQ(m.meshes[0].weights.size(), 2u);
    const Material& none = m.materials.at(0);
    // A picture index of -1 marks a slot without a texture, so callers must test for it before
    // indexing the pictures.
    EXPECT_EQ(none.baseColor.picture, -1);
    EXPECT_FALSE(none.unlit);
    ASSERT_EQ(m.animations.size(), 1u);
    EXPECT_EQ(m.animations[0].name, "Square");
    EXPECT_EQ(m.animations[0].channels.at(0).path, AnimationChannel::Path::weights);
    // A weights channel carries one value per morph target in each key, hence two components for
    // this two-target cube.
    EXPECT_EQ(m.animations[0].channels[0].components, 2);
}

class EverySample : public testing::TestWithParam<const char*> {};

TEST_P(EverySample, LoadsWithEveryStreamTheRightLength) {
    auto model = loadSample(GetParam());
    ASSERT_TRUE(model) << model.message();
    EXPECT_FALSE(model.value()->nodes.empty());
    for (const Mesh& mesh : model.value()->meshes) {
        for (const MeshPrimitive& p : mesh.primitives) {
            // Vertex streams other than positions are optional, but one that is present must cover
            // all vertices. A length in between would make an index valid for positions and out of
            // range for that stream.
            for (size_t n : {p.normals.size(), p.tangents.size(), p.texcoords0.size(), p.texcoords1.size(), p.colors0.size(),
                             p.joints0.size(), p.weights0.size()}) {
                EXPECT_TRUE(n == 0 || n == p.vertexCount());
            }
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Samples, EverySample,
                         testing::Values("AlphaBlendModeTest.glb", "AnimatedMorphCube/AnimatedMorphCube.gltf", "Box.glb", "BoxAnimated.glb",
                                         "CesiumMan.glb", "Duck.glb", "Duck_separate/Duck.gltf", "Fox.glb", "OrientationTest.glb",
                                         "RiggedSimple.glb", "SimpleSkin.gltf", "TextureCoordinateTest.glb"),
                         [](const auto& sample) {
                             std::string name = sample.param;
                             // Test names may hold only letters, digits and underscores, so
                             // "Duck_separate/Duck.gltf" becomes "Duck_separate_Duck_gltf". Names
                             // must stay distinct after this replacement. The cast matters because
                             // isalnum is undefined for negative char values.
                             for (char& c : name) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// One failing input. `load` is a function so that the work happens inside the running test, not
// while the table is built, and `reason` is a fragment that the error message has to contain.
struct BadGltfCase {
    const char* name;
    std::function<Result<std::shared_ptr<const GltfModel>>()> load;
    const char* reason;
};
// GoogleTest finds this overload by argument lookup and prints the case by name, where it would
// otherwise dump the struct's raw bytes.
void PrintTo(const BadGltfCase& c, std::ostream* out) { *out << c.name; }

class BadGltf : public testing::TestWithParam<BadGltfCase> {};

TEST_P(BadGltf, FailsCleanlyWithAReason) {
    auto model = GetParam().load();
    ASSERT_FALSE(model);
    // Only a fragment is matched, so the message can carry more context, but rewording the
    // loader's errors means updating the tables below.
    EXPECT_NE(model.message().find(GetParam().reason), std::string::npos) << model.message();
}

// Structural errors, damaged bytes and an unresolved buffer. MissingBuffer passes no resolver at
// all and expects the error to name the file that could not be fetched.
const BadGltfCase badGltf[] = {
    {"Cycle", [] { return loadSample("invalid/RecursiveNodes.gltf"); }, "cycle"},
    {"NoScenes", [] { return loadSample("invalid/NoScene.gltf"); }, "scene"},
    {"IndexOutOfRange", [] { return loadSample("invalid/IndexOutOfRange/IndexOutOfRange.gltf"); }, "not below the vertex count"},
    {"AllIndicesOutOfRange", [] { return loadSample("invalid/IndexOutOfRange/AllIndicesOutOfRange.gltf"); }, "not below the vertex count"},
    {"Garbage", [] { return loadGltf(std::vector<uint8_t>(500, 'z'), "junk.gltf"); }, "malformed glTF"},
    {"TruncatedGlb", [] { auto b = fileBytes(test::dataDir() / "gltf/Fox.glb"); b.resize(b.size() / 2); return loadGltf(b, "Fox.glb"); }, "malformed glTF"},
    {"MissingBuffer", [] { return loadGltf(fileBytes(test::dataDir() / "gltf/Duck_separate/Duck.gltf"), "Duck.gltf"); }, "Duck0.bin"},
};
INSTANTIATE_TEST_SUITE_P(Cases, BadGltf, testing::ValuesIn(badGltf), [](const auto& c) { return std::string(c.param.name); });

// --- hostile files: small inputs that claim far more than they hold ------------------------

// A .gltf whose one buffer "b.bin" holds `bufferBytes` bytes (a PNG header first), around
// the given JSON members.
Result<std::shared_ptr<const GltfModel>> hostile(const std::string& members, size_t bufferBytes = 64) {
    std::vector<uint8_t> bin = pngHeader(2, 2);
    bin.resize(bufferBytes, 0);
    const std::string json = R"({"asset":{"version":"2.0"},"buffers":[{"uri":"b.bin","byteLength":)" + std::to_string(bufferBytes) +
                             "}]" + (members.empty() ? "" : ",") + members + "}";
    GltfResolver resolver = [bin](const std::string&) -> Result<std::vector<uint8_t>> { return bin; };
    return loadGltf(test::bytesOf(json), "hostile.gltf", resolver);
}

// The separator goes between items only, and a count of zero gives an empty string. Passing "" as
// the separator nests openings directly inside one another, as DeepExtensions does.
std::string repeated(const std::string& item, size_t count, const std::string& separator = ",") {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += (i ? separator : "") + item;
    return out;
}

// Each node has the next one as its only child. For a count of 3 the children are 1, then 2, and
// the last node is empty, or points back to node 0 when `closed` is set. In the closed form no
// node is left without a parent.
std::string nodeChain(size_t count, bool closed) {
    std::string nodes;
    for (size_t i = 0; i < count; ++i) {
        const size_t next = i + 1 < count ? i + 1 : 0;
        nodes += (i ? "," : "") + (i + 1 < count || closed ? R"({"children":[)" + std::to_string(next) + "]}" : std::string("{}"));
    }
    return R"("nodes":[)" + nodes + "]";
}

// These inputs are cheap to write down but would be costly or out of bounds if taken at their
// word. The expected messages pin which limit answers: the open chain of 200000 nodes must fail on
// depth, while the ring of the same size must be recognised as a cycle.
const BadGltfCase hostileGltf[] = {
    {"AccessorOffsetNear2To64",
     [] {
         // The offset is 2^64 - 4. Adding the 12 bytes of one VEC3 in 64 bits wraps to 8, which
         // looks as if it fits in the 48-byte view, so a bounds check has to avoid that sum.
         return hostile(R"("bufferViews":[{"buffer":0,"byteLength":48}],
             "accessors":[{"bufferView":0,"byteOffset":18446744073709551612,"componentType":5126,"count":1,"type":"VEC3"}],
             "meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}])");
     },
     "runs past the end of its buffer view"},
    {"ViewOffsetNear2To64",
     [] {
         // Here the view's offset is 2^64 - 12, and adding its length of 24 wraps to 12,
         // apparently inside the 64-byte buffer.
         return hostile(R"("bufferViews":[{"buffer":0,"byteOffset":18446744073709551604,"byteLength":24}],
             "accessors":[{"bufferView":0,"componentType":5126,"count":1,"type":"VEC3"}],
             "meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}])");
     },
     "runs past the end of its buffer"},
    {"ImageViewPastItsBuffer",
     [] { return hostile(R"("bufferViews":[{"buffer":0,"byteOffset":4000000,"byteLength":100000}],"images":[{"bufferView":0,"mimeType":"image/png"}])"); },
     "image 0: its buffer view runs past the end of its buffer"},
    {"ImageViewLengthWraps",
     [] { return hostile(R"("bufferViews":[{"buffer":0,"byteOffset":8,"byteLength":18446744073709551612}],"images":[{"bufferView":0,"mimeType":"image/png"}])"); },
     "image 0: its buffer view runs past the end of its buffer"},
    {"DeepExtras", [] { return hostile(R"("extras":)" + std::string(100000, '[') + std::string(100000, ']')); }, "JSON nested deeper than 64 levels"},
    {"DeepExtensions", [] { return hostile(R"("extensions":{"x":)" + repeated(R"({"a":)", 100000, "") + "0" + std::string(100001, '}')); },
     "JSON nested deeper than 64 levels"},
    {"HugeJsonArray", [] { return hostile(R"("extras":[)" + repeated("0", 1100000) + "]"); }, "JSON with more than 1048576 values"},
    {"ZeroAccessorsSharedBySixteenPrimitives",
     [] {
         // An accessor without a buffer view reads as zeros and so costs the file no bytes.
         // Expanded, 4,000,000 vertices of 12 bytes over two attributes and 16 primitives would
         // come to 1,536,000,000 bytes, so the limit has to count the total and not a single
         // accessor.
         return hostile(R"("accessors":[{"componentType":5126,"count":4000000,"type":"VEC3"}],
             "meshes":[{"primitives":[)" + repeated(R"({"attributes":{"POSITION":0,"NORMAL":0}})", 16) + "]}]");
     },
     "bytes of vertex data"},
    {"NodeChainDeeperThanTheScenesCanBuild", [] { return hostile(nodeChain(200000, false)); }, "deeper than 1024 levels"},
    {"NodeRingOf200000", [] { return hostile(nodeChain(200000, true)); }, "cycle"},
};
INSTANTIATE_TEST_SUITE_P(Hostile, BadGltf, testing::ValuesIn(hostileGltf), [](const auto& c) { return std::string(c.param.name); });

TEST(GltfModel, UrisAreDecodedAndDotSegmentsDropped) {
    std::vector<std::string> asked;
    GltfResolver resolver = [&](const std::string& uri) -> Result<std::vector<uint8_t>> {
        asked.push_back(uri);
        std::vector<uint8_t> bytes = pngHeader(2, 2);
        // The resolver gives these bytes to the buffer and the picture alike: 64 satisfies the
        // declared byteLength, and the PNG header in front lets them pass as an image.
        bytes.resize(64, 0);
        return bytes;
    };
    const std::string json = R"({"asset":{"version":"2.0"},"buffers":[{"uri":"./data%20files/b.bin","byteLength":64}],
        "images":[{"uri":"./pictures/./a%2Bb.png"},{"uri":"data:image/png;base64,)" + base64Of(pngHeader(1, 1)) + R"("}]})";
    auto model = loadGltf(test::bytesOf(json), "uris.gltf", resolver);
    ASSERT_TRUE(model) << model.message();
    // The list fixes the order, buffer before picture, and also shows that the data URI never
    // reaches the resolver. "%2B" must become a plus sign, and "./" is dropped in the middle of a
    // path as well as at its start.
    EXPECT_EQ(asked, (std::vector<std::string>{"data files/b.bin", "pictures/a+b.png"}));
    ASSERT_EQ(model.value()->pictures.size(), 2u);
    EXPECT_EQ(model.value()->pictures[1].picture.info.width, 1u) << "a data URI decodes in place";
}

// The counterpart to the node chains: many nodes alone are no reason to refuse a file. Node 0
// lists 1 to 99999 as children and 99999 empty nodes follow, so the tree is only two levels deep,
// and its roughly 200,000 array entries stay well below the limit on JSON values.
TEST(GltfModel, AWideTreeOfManyNodesLoads) {
    std::string children;
    for (int i = 1; i < 100000; ++i) children += (i > 1 ? "," : "") + std::to_string(i);
    auto model = hostile(R"("nodes":[{"children":[)" + children + "]}," + repeated("{}", 99999) + "]");
    ASSERT_TRUE(model) << model.message();
    EXPECT_EQ(model.value()->nodes.size(), 100000u);
}

}  // namespace
}  // namespace velmo

/*
 * Loads sample glTF files and compares the resulting GltfModel with known counts, durations and
 * error texts. loadSample reads a file from the test data and gives loadGltf a resolver that
 * fetches buffers and pictures from the same folder; the package test takes the other way in,
 * through AssetPackage::gltfModel. Broken input is covered by a table whose entries must each
 * return a failed Result with a given reason.
 */
#include "platform/assets/gltf_model.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/assets/asset_package.h"
#include "support/test_support.h"

namespace velmo {
namespace {

std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loads a file of tests/data/gltf, resolving external resources beside it.
Result<std::shared_ptr<const GltfModel>> loadSample(const std::string& relative) {
    const auto path = test::dataDir() / "gltf" / relative;
    const auto folder = path.parent_path();
    GltfResolver resolver = [folder](const std::string& uri) -> Result<std::vector<uint8_t>> {
        // fileBytes returns an empty vector for a file it cannot open, so without this check a
        // missing resource would pass for an empty one.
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
    // Six faces with four vertices of their own give 24, and two triangles per face give 6 * 2 * 3
    // = 36 indices.
    EXPECT_EQ(m.meshes[0].primitives[0].vertexCount(), 24u);
    EXPECT_EQ(m.meshes[0].primitives[0].indices.size(), 36u);
    EXPECT_EQ(m.meshes[0].primitives[0].normals.size(), 24u);
    ASSERT_EQ(m.nodes.size(), 2u);
    // The root's matrix turns -90 degrees about X: +Y goes to -Z... check by rotating +Z.
    const glm::vec3 z = m.nodes[0].rotation * glm::vec3(0, 0, 1);
    // Without the rotation y would be 0, and a turn of +90 degrees would give -1, so this fixes
    // the direction as well as the angle.
    EXPECT_NEAR(z.y, 1.0f, 1e-5f);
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
    const std::pair<const char*, float> clips[] = {{"Survey", 3.417f}, {"Walk", 0.708f}, {"Run", 1.158f}};
    for (const auto& [name, duration] : clips) {
        const int index = m.findAnimation(name);
        // Clips are found by name, so their order in the file does not matter. A negative index
        // has to stop the test here, before the cast turns it into a huge subscript.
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
            // Joints and weights run parallel to the vertices, one set for each, in every
            // primitive.
            EXPECT_EQ(p.joints0.size(), p.vertexCount());
            EXPECT_EQ(p.weights0.size(), p.vertexCount());
        }
    }
    EXPECT_EQ(vertices, 1728u);
}

TEST(GltfModel, RiggedSimpleAndSimpleSkinLoadTheirSkinsAndClips) {
    auto rigged = loadSample("RiggedSimple.glb");
    ASSERT_TRUE(rigged) << rigged.message();
    // at() throws if there is no skin, which GoogleTest reports as a failure, where [] would be
    // undefined behaviour.
    EXPECT_EQ(rigged.value()->skins.at(0).joints.size(), 2u);
    ASSERT_EQ(rigged.value()->animations.size(), 1u);
    EXPECT_EQ(rigged.value()->animations[0].channels.size(), 3u);
    EXPECT_NEAR(rigged.value()->animations[0].duration, 2.083f, 2e-3f);

    auto simple = loadSample("SimpleSkin.gltf");  // data: URIs and no "scene"
    ASSERT_TRUE(simple) << simple.message();
    EXPECT_EQ(simple.value()->defaultScene, 0);
    EXPECT_EQ(simple.value()->skins.at(0).joints.size(), 2u);
    EXPECT_NEAR(simple.value()->animations.at(0).duration, 5.5f, 1e-3f);
}

TEST(GltfModel, SeparateFilesResolveThroughThePackage) {
    PackageWriter writer;
    const auto folder = test::dataDir() / "gltf/Duck_separate";
    // The .gltf names its buffer relative to itself, as Duck0.bin, so all three files go under the
    // same duck/ prefix for the package to find them beside each other.
    for (const char* name : {"Duck.gltf", "Duck0.bin", "DuckCM.png"}) ASSERT_TRUE(writer.add(std::string("duck/") + name, fileBytes(folder / name)));
    auto package = AssetPackage::openMemory(writer.finish().value(), "duck.asset");
    ASSERT_TRUE(package);
    auto separate = package.value()->gltfModel("duck/Duck.gltf");
    ASSERT_TRUE(separate) << separate.message();
    auto binary = loadSample("Duck_separate/Duck.gltf");
    ASSERT_TRUE(binary);
    EXPECT_EQ(separate.value()->meshes[0].primitives[0].vertexCount(), 2399u);
    EXPECT_EQ(separate.value()->pictures.at(0).picture.info.width, 512u);
    // Comparing shared pointers compares addresses, so the second request must return the very
    // same object and not just an equal model.
    EXPECT_EQ(package.value()->gltfModel("duck/Duck.gltf").value(), separate.value()) << "cached";
}

struct BadGltfCase {
    const char* name;
    // Kept as a function so that loading happens inside the running test, not while the table is
    // initialised at program start.
    std::function<Result<std::shared_ptr<const GltfModel>>()> load;
    const char* reason;
};
void PrintTo(const BadGltfCase& c, std::ostream* out) { *out << c.name; }

class BadGltf : public testing::TestWithParam<BadGltfCase> {};

TEST_P(BadGltf, FailsCleanlyWithAReason) {
    auto model = GetParam().load();
    ASSERT_FALSE(model);
    EXPECT_NE(model.message().find(GetParam().reason), std::string::npos) << model.message();
}

// MissingBuffer passes no resolver, so the external buffer cannot be fetched and the message has
// to name it. TruncatedGlb keeps the first half of a good file, so its beginning is still valid.
const BadGltfCase badGltf[] = {
    {"Cycle", [] { return loadSample("invalid/RecursiveNodes.gltf"); }, "cycle"},
    {"NoScenes", [] { return loadSample("invalid/NoScene.gltf"); }, "scene"},
    {"IndexOutOfRange", [] { return loadSample("invalid/IndexOutOfRange/IndexOutOfRange.gltf"); }, "not below the vertex count"},
    {"AllIndicesOutOfRange", [] { return loadSample("invalid/IndexOutOfRange/AllIndicesOutOfRange.gltf"); }, "not below the vertex count"},
    {"Garbage", [] { return loadGltf(std::vector<uint8_t>(500, 'z'), "junk.gltf"); }, "malformed glTF"},
    {"TruncatedGlb", [] { auto b = fileBytes(test::dataDir() / "gltf/Fox.glb"); b.resize(b.size() / 2); return loadGltf(b, "Fox.glb"); }, "malformed glTF"},
    {"MissingBuffer", [] { return loadGltf(fileBytes(test::dataDir() / "gltf/Duck_separate/Duck.gltf"), "Duck.gltf"); }, "Duck0.bin"},
};
// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique, which the table's names must keep to.
INSTANTIATE_TEST_SUITE_P(Cases, BadGltf, testing::ValuesIn(badGltf), [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace velmo

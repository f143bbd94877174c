// Textures from packages: twelve glTF images of one picture are decoded once and uploaded
// once; a package's decoded pictures reach the renderer with their levels; a texture made
// from pixels carries its mip levels when it samples between them.
#include "platform/render/texture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/assets/asset_package.h"
#include "platform/assets/model_components.h"
#include "platform/clock.h"
#include "platform/render/renderer.h"
#include "platform/scene.h"
#include "render_scenes.h"
#include "render_test_support.h"
#include "support/test_support.h"

namespace velmo::render {
namespace {

// Twelve images, all "pic.png", each the base colour of one primitive of one triangle.
std::string twelveImagesOfOnePicture() {
    // Primitive i uses material i, which uses texture i, which uses image i, so no JSON entry is
    // shared between two primitives. The picture's name is the single thing the twelve have in
    // common, and any sharing the test sees must come from it.
    std::string images, textures, materials, primitives;
    for (int i = 0; i < 12; ++i) {
        const std::string n = std::to_string(i), sep = i ? ", " : "";
        images += sep + R"({"uri": "pic.png"})";
        textures += sep + R"({"source": )" + n + "}";
        materials += sep + R"({"pbrMetallicRoughness": {"baseColorTexture": {"index": )" + n + "}}}";
        primitives += sep + R"({"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "material": )" + n + "}";
    }
    // The buffer holds three positions of 3 floats (3 x 12 = 36 bytes) and then three texture
    // coordinates of 2 floats (3 x 8 = 24), which gives the length of 60 and the second view's
    // offset of 36.
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
  "meshes": [{"primitives": [)" + primitives + R"(]}],
  "materials": [)" + materials + R"(], "textures": [)" + textures + R"(], "images": [)" + images + R"(],
  "buffers": [{"byteLength": 60, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAAAAAAAAAAAAIA/AAAAAAAAAAAAAIA/"}],
  "bufferViews": [{"buffer": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 24}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
                {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC2"}]})";
}

// The decoding is checked first, from the package alone, and the upload afterwards on a real
// device, so a machine that cannot draw still runs the first half before it skips.
TEST(PackagePictures, TwelveImagesOfOnePictureAreDecodedAndUploadedOnce) {
    PackageWriter writer;
    ASSERT_TRUE(writer.add("Twelve.objt", R"({"name": "Twelve", "gltf": "twelve.gltf"})"));
    ASSERT_TRUE(writer.add("twelve.gltf", twelveImagesOfOnePicture()));
    ASSERT_TRUE(writer.add("pic.png", test::bytesOf(test::slurp((test::dataDir() / "pictures/fox_texture.png").string()))));
    auto package = AssetPackage::openMemory(writer.finish().value(), "twelve.asset");
    ASSERT_TRUE(package) << package.message();
    auto loaded = (*package)->loadObjectTemplate("Twelve.objt");
    ASSERT_TRUE(loaded) << loaded.message();

    const PictureStore& store = (*package)->pictureStore();
    EXPECT_EQ(store.decodes(), 1u);
    // The picture is charged once, not twelve times its 1024 x 1024 pixels.
    EXPECT_EQ(store.pixelsCharged(), 1024u * 1024u);
    const MeshFilter* filter = loaded.value()->getComponentInChildren<MeshFilter>(true);
    ASSERT_NE(filter, nullptr);
    ASSERT_TRUE(filter->pictures);
    // The set compares addresses, so a size of one means the twelve lookups gave the same object
    // and not equal copies.
    std::set<const DecodedPicture*> distinct;
    for (int i = 0; i < 12; ++i) distinct.insert(filter->pictures->find(i, true).get());
    EXPECT_EQ(distinct.size(), 1u);
    // Twelve failed lookups would also leave one entry in the set, a null; this rules that out
    // before the pointer is used.
    ASSERT_NE(*distinct.begin(), nullptr);
    EXPECT_EQ((*distinct.begin())->levels.size(), 11u) << "1024 x 1024 down to 1 x 1";
    EXPECT_EQ(store.bytesHeld(), (*distinct.begin())->bytes());

    auto device = test::headlessOrSkip(64, 48);
    if (!device) GTEST_SKIP() << "no headless GLES";
    ManualClock clock;
    Scene scene(SceneRole::live, clock);
    scene.screen() = ScreenSize{64, 48};
    auto renderer = Renderer::create(*device, scene);
    ASSERT_TRUE(renderer) << renderer.message();
    test::addCamera(scene, {0.5f, 0.5f, -2}, {0.5f, 0.5f, 0}, CameraClear::solidColor, {0, 0, 0, 1});
    (*renderer)->renderFrame();
    // Counted after a frame of the empty scene, so that textures the renderer makes for itself in
    // that frame are not taken for the model's.
    const int64_t before = gpuObjectCounts().textures;
    scene.instantiate(*loaded.value());
    (*renderer)->renderFrame();
    // Sharing the texture does not merge the primitives: each still has its own draw call.
    EXPECT_EQ((*renderer)->lastFrame().drawCalls, 12);
    EXPECT_EQ(gpuObjectCounts().textures - before, 1) << "one texture for the twelve images";
}

// The levels are 8 x 4, 4 x 2, 2 x 1 and 1 x 1, four in all: the shorter side stays at 1 while the
// longer one goes on halving. A filter that stays within one level needs the first alone.
TEST(Texture, MadeFromPixelsCarriesItsMipLevelsWhenSamplingBetweenThem) {
    PixelImage pixels;
    pixels.width = 8;
    pixels.height = 4;
    pixels.channels = 4;
    pixels.pixels.assign(8 * 4 * 4, 200);
    const auto trilinear = Texture::fromImage(pixels);
    ASSERT_TRUE(trilinear->pixels());
    EXPECT_EQ(trilinear->pixels()->levels.size(), 4u);
    // The bytes are those of the full-size level, 8 x 4 x 4 = 128, without the smaller levels
    // behind it.
    EXPECT_EQ(trilinear->bytes(), pixels.pixels);
    const auto linear = Texture::fromImage(pixels, true, {TextureWrap::clamp, TextureWrap::clamp, TextureFilter::linear});
    EXPECT_EQ(linear->pixels()->levels.size(), 1u);
}

}  // namespace
}  // namespace velmo::render

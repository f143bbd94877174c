// The model viewer's backgrounds in the module's own scene: the environment catalogue as one
// table, the flat and 3D modes, and an environment's loop on the music channel, on
// environment templates and textures made here.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>

#include "platform/assets/resources.h"
#include "platform/audio/audio_test_support.h"
#include "platform/render/components.h"
#include "viewer/ModelController.h"
#include "viewer_test_support.h"

namespace velmo {
namespace {

// Drives the model viewer's backgrounds through bridge commands and checks the scene that results.
// The fixture swaps the viewer's resources for a small package made in memory and its texture
// arrays for twelve textures of its own, so a test can tell by pointer which sky or ground was
// chosen. A table covers what a type name selects; the single tests cover switching modes, object
// counts, missing data, and the light and sky an environment borrows and gives back. What a
// command sets is checked directly after it, while sun, panorama and music are checked after a
// frame has run.
const char* const kEnvironmentNames[] = {
    "Enviroment_Breadshop", "Enviroment_City",      "Enviroment_City_Lite",      "Enviroment_Clothshop",
    "Enviroment_Dinosaur",  "Enviroment_Dinosaur_Lite", "Enviroment_Farm",       "Enviroment_Farm_Lite",
    "Enviroment_Forest",    "Enviroment_Forest_Lite", "Enviroment_Fruitshop",    "Enviroment_Galaxy",
    "Enviroment_Grassland", "Enviroment_Grassland_Lite", "Enviroment_Kitchen",   "Enviroment_Lake",
    "Enviroment_Lake_Lite", "Enviroment_Landmark",  "Enviroment_Landmark_Lite",  "Enviroment_Livingroom",
    "Enviroment_Roomnodesk", "Enviroment_Sea",      "Enviroment_Sea_Lite",       "Enviroment_Stadium",
    "Enviroment_Table",     "Enviroment_Table_Lite",
};

// Resources holding one template per environment (named after it; the farm plays a loop)
// and six sky and six ground textures told apart by identity.
class Backgrounds : public test::ModuleFixture {
protected:
    // The base set-up runs first, since the viewer changed below belongs to the module it brings
    // up. The replaced resources and texture arrays then serve the commands of the test body.
    void SetUp() override {
        test::ModuleFixture::SetUp();
        PackageWriter writer;
        writer.setName("velmo-resources");
        for (const char* name : kEnvironmentNames) {
            // The JSON object is left open here so that a components list can be appended; the
            // closing brace is added when the entry is written. The position of 3, 3, 3 is
            // deliberately not the origin: a copy found at zero shows that the viewer placed it
            // and did not keep the template's position.
            std::string objt = std::string(R"({"name": ")") + name + R"(", "position": [3, 3, 3])";
            if (std::string(name) == "Enviroment_Kitchen") {
                objt += R"(, "components": [{"type": "EnviromentLighting", "lightingSky": "Skies/room.hdr"}])";
            }
            if (std::string(name) == "Enviroment_Farm") {
                objt += R"(, "components": [{"type": "EnviromentSound", "bgClip": "Sounds/farm_loop.wav"},
                            {"type": "EnviromentLighting", "sunEuler": [30, 150, 0], "sunColor": [1, 0.9, 0.7],
                             "sunIntensity": 2.5, "ambientIntensity": 0.4, "skyExposure": 0.8, "shadowDistance": 30}])";
            }
            ASSERT_TRUE(writer.add(std::string("Enviroments/") + name + ".objt", objt + "}"));
        }
        ASSERT_TRUE(writer.add("Sounds/farm_loop.wav", test::toneWav(300, 2.0, 8000)));
        // A Radiance picture of two warm pixels, flat RGBE: the kitchen's room light.
        std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2\n";
        // The length is given explicitly, so the string takes exactly eight bytes: two pixels of
        // four bytes each, matching the 1 by 2 size in the header.
        hdr += std::string("\x80\x70\x50\x81\x80\x70\x50\x81", 8);
        ASSERT_TRUE(writer.add("Skies/room.hdr", std::string_view(hdr)));
        auto package = AssetPackage::openMemory(writer.finish().value(), "resources.asset");
        ASSERT_TRUE(package) << package.message();
        viewer().resources = std::make_shared<BuiltInResources>(package.value());
        // The arrays are emptied before they are refilled, so index 0 to 5 in the viewer means the
        // same texture as index 0 to 5 in skies and grounds.
        viewer().skyboxTextures.clear();
        viewer().terrainTextures.clear();
        for (int i = 0; i < 6; ++i) {
            skies.push_back(texture());
            grounds.push_back(texture());
            viewer().skyboxTextures.push_back(TextureSource::holding(skies.back()));
            viewer().terrainTextures.push_back(TextureSource::holding(grounds.back()));
        }
    }
    // The pixel is the same for each call, so contents cannot tell two textures apart; the index
    // helpers below compare pointers instead.
    static std::shared_ptr<const Texture> texture() { return Texture::fromImage(PixelImage{1, 1, 4, {1, 2, 3, 255}}); }

    // -1: none of the six (never set).
    int skyIndex() const {
        // A texture from elsewhere in this slot, such as the kitchen's panorama, also gives -1,
        // because the search compares pointers with the fixture's own six.
        const auto shown = RenderSettings::find(module->scene())->skybox->texture("_Tex");
        for (size_t i = 0; i < skies.size(); ++i) {
            if (skies[i] == shown) return static_cast<int>(i);
        }
        return -1;
    }
    int groundIndex() const {
        // Looks at the first terrain layer whether or not the terrain is active. A hidden terrain
        // therefore still reports the ground it was last given, which is what the Forest then
        // Galaxy row expects: ground 0 with the terrain off.
        const Terrain& ground = *viewer().terrain;
        for (size_t i = 0; i < grounds.size(); ++i) {
            if (!ground.layers.empty() && grounds[i] == ground.layers[0].diffuseTexture) return static_cast<int>(i);
        }
        return -1;
    }
    std::string shownEnvironment() const {
        // No copies and an emptied first reference both read as an empty name, so the table can
        // write "" for no environment.
        const auto& copies = viewer().environments();
        return copies.empty() || !copies[0] ? std::string() : copies[0]->name();
    }
    SceneObject& root() const { return *viewer().enviromentObject; }
    SceneObject& terrainObject() const { return viewer().terrain->object(); }
    const Camera& modelCamera() const { return *module->objects().modelCamera->getComponent<Camera>(); }
    SceneObject& bgCamera() const { return *module->objects().modelObject->find("BGCamera"); }
    // The source pointer is tested first, so asking before a music source exists answers false and
    // does not dereference null.
    bool musicPlaying() const { return SoundPlayer::bgMusicSource && audio->isPlaying(SoundPlayer::bgMusicSource->sourceId()); }

    // The fixture keeps its own references, so the indices stay meaningful after a test shortens
    // the viewer's arrays.
    std::vector<std::shared_ptr<const Texture>> skies, grounds;
};

struct CatalogueCase {
    // Shows what a type leaves behind from its predecessor: the expected values of such a row mix
    // both types.
    const char* before;       // a type shown first ("" for none)
    const char* type;
    const char* environment;  // the copy under the root afterwards ("" for none)
    int sky;                  // -1: none of the six
    int ground;
    bool terrainShown;
    float terrainY;
    float rootY;
};

// Keywords match as substrings, exact case, first in catalogue order; "Bird" and "Sea"
// lower everything by 1.5, "Table" only the terrain. A type without a keyword changes the
// heights alone.
const CatalogueCase kCatalogue[] = {
    {"", "Breadshop", "Enviroment_Breadshop", 0, -1, false, 0.0f, 0.0f},
    {"", "City", "Enviroment_City", 0, 5, true, 0.0f, 0.0f},
    {"", "Clothshop", "Enviroment_Clothshop", 0, -1, false, 0.0f, 0.0f},
    {"", "Dinosaur", "Enviroment_Dinosaur", 1, 4, true, 0.0f, 0.0f},
    {"", "Farm", "Enviroment_Farm", 0, 5, true, 0.0f, 0.0f},
    {"", "Forest", "Enviroment_Forest", 0, 0, true, 0.0f, 0.0f},
    {"", "Fruitshop", "Enviroment_Fruitshop", 0, -1, false, 0.0f, 0.0f},
    {"", "Galaxy", "Enviroment_Galaxy", 5, -1, false, 0.0f, 0.0f},
    {"", "Grassland", "Enviroment_Grassland", 2, 2, true, 0.0f, 0.0f},
    {"", "Kitchen", "Enviroment_Kitchen", 0, -1, false, 0.0f, 0.0f},
    {"", "Lake", "Enviroment_Lake", 0, 5, true, 0.0f, 0.0f},
    {"", "Landmark", "Enviroment_Landmark", 0, 5, true, 0.0f, 0.0f},
    {"", "Livingroom", "Enviroment_Livingroom", 0, -1, false, 0.0f, 0.0f},
    {"", "Roomnodesk", "Enviroment_Roomnodesk", 0, -1, false, 0.0f, 0.0f},
    {"", "Sea", "Enviroment_Sea", 4, 3, true, -1.5f, -1.5f},
    {"", "Stadium", "Enviroment_Stadium", 0, -1, false, 0.0f, 0.0f},
    {"", "Table", "Enviroment_Table", 0, 5, true, -3.1f, 0.0f},
    {"", "Farm_Lite", "Enviroment_Farm_Lite", 0, -1, false, 0.0f, 0.0f},
    {"", "Sea_Lite", "Enviroment_Sea_Lite", 4, -1, false, -1.5f, -1.5f},
    {"", "Table_Lite", "Enviroment_Table_Lite", 0, -1, false, -3.1f, 0.0f},
    {"", "Kitchen_Lite", "Enviroment_Kitchen", 0, -1, false, 0.0f, 0.0f},
    {"", "Bird_Forest", "Enviroment_Forest", 0, 0, true, -1.5f, -1.5f},
    {"", "CityFarm", "Enviroment_City", 0, 5, true, 0.0f, 0.0f},
    {"", "SeaTable", "Enviroment_Sea", 4, 3, true, -1.5f, -1.5f},
    {"Sea", "farm", "Enviroment_Sea", 4, 3, true, 0.0f, 0.0f},
    {"Kitchen", "Bird", "Enviroment_Kitchen", 0, -1, false, -1.5f, -1.5f},
    {"Forest", "Galaxy", "Enviroment_Galaxy", 5, 0, false, 0.0f, 0.0f},
    {"", "Nowhere", "", -1, -1, false, 0.0f, 0.0f},
};

// Backgrounds is already a test fixture, so the parameter is added through WithParamInterface;
// TestWithParam would bring in a second Test base. Plain TEST_F cases can go on using Backgrounds
// without a parameter.
class Catalogue : public Backgrounds, public ::testing::WithParamInterface<CatalogueCase> {};

// Shows the optional first type, then the one under test, and compares the whole outcome without
// running a frame. Take the row Sea then farm: the lower-case word matches no keyword, so the sea
// copy, sky 4, ground 3 and the visible terrain stay, while both heights go from -1.5 back to 0.
TEST_P(Catalogue, TypeGivesEnvironmentSkyGroundAndHeights) {
    const CatalogueCase& c = GetParam();
    if (*c.before) command("setEnviromentType", c.before);
    command("setEnviromentType", c.type);
    EXPECT_EQ(shownEnvironment(), c.environment);
    // At most one and not exactly one, because the row Nowhere leaves the list empty.
    EXPECT_LE(viewer().environments().size(), 1u);
    if (!viewer().environments().empty()) {
        const SceneObject& copy = *viewer().environments()[0];
        EXPECT_EQ(copy.parent(), &root());
        // The templates carry 3, 3, 3, so zero here proves that the copy was moved to the root's
        // origin; the lowering by 1.5 is on the root, not on the copy.
        EXPECT_EQ(copy.localPosition(), glm::vec3(0.0f));
    }
    EXPECT_EQ(skyIndex(), c.sky);
    EXPECT_EQ(groundIndex(), c.ground);
    EXPECT_EQ(terrainObject().activeSelf(), c.terrainShown);
    // The x and z offsets are the same for each type; the table varies the height alone. For Table
    // the terrain sinks to -3.1 while the root stays at 0, so the two heights have to be checked
    // apart.
    EXPECT_EQ(terrainObject().position(), glm::vec3(-50.0f, c.terrainY, -50.0f));
    EXPECT_EQ(root().position(), glm::vec3(0.0f, c.rootY, 0.0f));
    EXPECT_TRUE(viewer().threeDBackground());
    EXPECT_TRUE(root().activeSelf());
}

INSTANTIATE_TEST_SUITE_P(Types, Catalogue, ::testing::ValuesIn(kCatalogue), [](const auto& c) {
    // A row with a predecessor is named like SeaThenfarm. GoogleTest accepts only letters, digits
    // and underscores and needs the names to be unique, so two rows must not come down to the same
    // text.
    std::string name = std::string(c.param.before) + (*c.param.before ? "Then" : "") + c.param.type;
    for (char& ch : name) {
        // isalnum is undefined for negative values, and a plain char may be signed, hence the
        // cast.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
});

TEST_F(Backgrounds, TheSceneStartsIn3DModeWithNothingShown) {
    EXPECT_TRUE(viewer().threeDBackground());
    EXPECT_FALSE(bgCamera().activeSelf());
    EXPECT_EQ(modelCamera().clearFlags, CameraClear::sky);
    EXPECT_TRUE(root().activeSelf());
    EXPECT_FALSE(terrainObject().activeSelf());
    EXPECT_TRUE(viewer().environments().empty());
    // The scene has no environment yet, so a type treated as a lookup or a height change would
    // have to leave this list empty as well; the empty text is expected to be harmless from the
    // very start.
    command("setEnviromentType", "");
    EXPECT_TRUE(viewer().environments().empty()) << "an empty type does nothing";
}

TEST_F(Backgrounds, FlatAnd3DModesSwitchAndKeepWhatTheyShould) {
    // The farm is the environment whose template carries a sound component, so it is the one to
    // start from when the music has to be followed through the mode changes.
    command("setEnviromentType", "Farm");
    frame();
    ASSERT_TRUE(musicPlaying()) << "the farm's loop";
    const std::string picture = temp.file("flat.png");
    test::writeBytes(picture, test::fileBytes(test::dataDir() / "pictures/fox_crop_8bit.png"));

    // 3D -> flat: background camera on, terrain hidden, environment off and gone, the
    // model camera clears depth only; the loop plays on behind the picture.
    command("setBgImage", picture);
    EXPECT_FALSE(viewer().threeDBackground());
    EXPECT_TRUE(bgCamera().activeSelf());
    EXPECT_FALSE(terrainObject().activeSelf());
    EXPECT_FALSE(root().activeSelf());
    EXPECT_TRUE(viewer().environments().empty());
    EXPECT_EQ(modelCamera().clearFlags, CameraClear::depthOnly);
    frame();
    EXPECT_TRUE(musicPlaying());

    // A second picture: one live picture remains.
    ASSERT_TRUE(viewer().flatPicture());
    // A weak pointer watches the texture without keeping it alive; a shared one held here would
    // make the release below impossible to observe.
    std::weak_ptr<const Texture> firstTexture = viewer().flatPicture()->texture;
    command("setBgImage", picture);
    EXPECT_TRUE(firstTexture.expired()) << "the first picture's texture is released";
    std::weak_ptr<const Texture> secondTexture = viewer().flatPicture()->texture;

    // flat -> 3D: background camera off, root on, sky clearing, the forest shown; the
    // flat picture is kept (only a clear or another picture releases it).
    command("setEnviromentType", "Forest");
    EXPECT_TRUE(viewer().threeDBackground());
    EXPECT_FALSE(bgCamera().activeSelf());
    EXPECT_TRUE(root().activeSelf());
    EXPECT_EQ(modelCamera().clearFlags, CameraClear::sky);
    EXPECT_EQ(shownEnvironment(), "Enviroment_Forest");
    EXPECT_FALSE(secondTexture.expired());

    // clearEnviroment: copies gone and terrain hidden; mode, sky, camera, root and music stay.
    command("clearEnviroment");
    EXPECT_TRUE(viewer().environments().empty());
    EXPECT_FALSE(terrainObject().activeSelf());
    // Sky 0 is the one the forest chose, so the clear has left the skybox alone.
    EXPECT_EQ(skyIndex(), 0);
    EXPECT_EQ(modelCamera().clearFlags, CameraClear::sky);
    EXPECT_TRUE(root().activeSelf());
    EXPECT_TRUE(viewer().threeDBackground());
    frame();
    EXPECT_TRUE(musicPlaying()) << "the farm's loop outlives its environment";
}

// The count is taken with the farm shown and compared with the farm shown again, because
// environments may differ in how many objects they bring. A copy left behind by a switch in
// between would raise the final number.
TEST_F(Backgrounds, OneEnvironmentAtATimeAndTheObjectCountReturns) {
    command("setEnviromentType", "Farm");
    frame();
    const size_t objects = module->scene().objectCount();
    for (const char* type : {"Sea", "Kitchen", "Galaxy", "City_Lite", "Farm"}) {
        command("setEnviromentType", type);
        // A frame runs after each switch so that the objects of the replaced environment have had
        // their chance to go before they are counted.
        frame();
        EXPECT_EQ(viewer().environments().size(), 1u) << type;
    }
    EXPECT_EQ(module->scene().objectCount(), objects);
}

TEST_F(Backgrounds, IndicesOutsideTheArraysSkipTheTextureButStillLoad) {
    // Cut to three entries, the arrays accept the indices 0 to 2. Farm asks for sky 0, which is
    // there, and ground 5, which is not; Galaxy asks for sky 5. A bad index is logged and skips
    // that texture, and the environment itself still appears.
    viewer().skyboxTextures.resize(3);
    viewer().terrainTextures.resize(3);
    command("setEnviromentType", "Farm");   // ground 5
    EXPECT_EQ(skyIndex(), 0);
    EXPECT_EQ(groundIndex(), -1);
    EXPECT_TRUE(log.contains("terrain texture index out of range:5"));
    command("setEnviromentType", "Galaxy");  // sky 5
    EXPECT_EQ(skyIndex(), 0) << "the sky stays";
    EXPECT_TRUE(log.contains("sky texture index out of range:5"));
    EXPECT_EQ(shownEnvironment(), "Enviroment_Galaxy");
}

TEST_F(Backgrounds, AMissingTemplateRemovesThePreviousEnvironmentSilently) {
    command("setEnviromentType", "Farm");
    // The farm copy is already in the scene when the package is swapped for an empty one, so the
    // next lookup finds no template while there is something to remove.
    viewer().resources = std::make_shared<BuiltInResources>(AssetPackage::openMemory(test::packageBytes({}), "empty.asset").value());
    // Clearing the log here limits the check for silence to what the Sea command writes.
    log.clear();
    command("setEnviromentType", "Sea");
    EXPECT_TRUE(viewer().environments().empty());
    EXPECT_EQ(skyIndex(), 4);
    EXPECT_EQ(groundIndex(), 3);
    EXPECT_TRUE(terrainObject().activeSelf()) << "the terrain is set as for that environment";
    EXPECT_TRUE(log.lines().empty());
}

// The farm's lighting component changes the scene's sun, ambient light and sky exposure; the sea's
// template has none, so showing it must bring the earlier values back. The light and settings are
// live references, which is why the starting values are copied out before the first command.
TEST_F(Backgrounds, AnEnvironmentSetsTheSunAndSkyLightAndPutsThemBackWhenItGoes) {
    const Light& light = *module->scene().find("Directional Light")->getComponent<Light>();
    const RenderSettings& settings = *RenderSettings::find(module->scene());
    const glm::vec3 euler = light.object().localEulerAngles();
    const float intensity = light.intensity, ambient = settings.ambientIntensity;
    command("setEnviromentType", "Farm");
    frame();
    // Directions are compared, not angles, because one rotation can be read back as different
    // Euler triples. The expected vector is the forward axis 0, 0, 1 turned by the template's
    // sunEuler.
    EXPECT_NEAR(glm::length(light.object().forward() - (quatFromEulerDegrees({30, 150, 0}) * glm::vec3(0, 0, 1))), 0.0f, 1e-5f);
    EXPECT_EQ(light.color, glm::vec3(1, 0.9f, 0.7f));
    EXPECT_EQ(light.intensity, 2.5f);
    EXPECT_EQ(light.shadowDistance, 30.0f);
    EXPECT_EQ(settings.ambientIntensity, 0.4f);
    EXPECT_EQ(settings.skybox->exposure, 0.8f);
    command("setEnviromentType", "Sea");
    frame();
    EXPECT_NEAR(glm::length(light.object().localEulerAngles() - euler), 0.0f, 1e-3f);
    EXPECT_EQ(light.intensity, intensity);
    EXPECT_EQ(light.shadowDistance, 80.0f);
    EXPECT_EQ(settings.ambientIntensity, ambient);
    EXPECT_EQ(settings.skybox->exposure, 1.0f);
}

// Two sources write the same sky slot in turn: the command sets the catalogue's sky at once, and
// the next frame puts the room's panorama over it. The two ways out are checked apart, since
// giving the old sky back is right after a clear but would spoil the new sky after a switch.
TEST_F(Backgrounds, ARoomLightsItselfFromItsPanoramaAndGivesTheSkyBack) {
    command("setEnviromentType", "Kitchen");
    EXPECT_EQ(skyIndex(), 0) << "the catalogue's sky first";
    frame();
    const auto lit = RenderSettings::find(module->scene())->skybox->texture("_Tex");
    ASSERT_TRUE(lit);
    EXPECT_TRUE(lit->isFloat()) << "the room's panorama lights it while it is shown";
    // Float pixels and a width of 2 identify the picture as room.hdr; the fixture's skies are one
    // pixel wide.
    EXPECT_EQ(lit->width(), 2);
    // No frame runs before the check, so the sky has to come back during the clear itself.
    command("clearEnviroment");
    EXPECT_EQ(skyIndex(), 0) << "the sky it found comes back with the room gone";
    command("setEnviromentType", "Kitchen");
    frame();
    // Galaxy chooses sky 5 while the kitchen is still lit by its panorama. Were the kitchen to put
    // its saved sky 0 back after that choice, the index would read 0.
    command("setEnviromentType", "Galaxy");
    EXPECT_EQ(skyIndex(), 5) << "a new environment's sky is not clobbered by the room's going";
}

// unloadAsset is the command that clears a model; in 3D mode it takes the environment and terrain
// with it but leaves the mode as it was.
TEST_F(Backgrounds, ClearAssetClearsTheEnvironmentIn3DMode) {
    command("setEnviromentType", "Farm");
    command("unloadAsset");
    EXPECT_TRUE(viewer().environments().empty());
    EXPECT_FALSE(terrainObject().activeSelf());
    EXPECT_TRUE(viewer().threeDBackground());
}

}  // namespace
}  // namespace velmo

// velmo-worldgen as the build runs it: a second run with the same seed (on another number of
// threads) writes exactly the bytes the build packed, file for file; another seed changes
// them. It regenerates all the content, so it takes a few seconds.
#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "platform/assets/picture.h"
#include "platform/scene_object.h"
#include "support/process.h"
#include "support/test_support.h"

namespace velmo {
namespace {

#if defined(VELMO_WORLDGEN_PATH) && defined(VELMO_RESOURCES_STAGE)

namespace fs = std::filesystem;

TEST(Worldgen, TheSameSeedGivesTheSameBytesAsTheBuild) {
    test::TempDir dir;
    const std::string out = dir.file("out");
    ASSERT_EQ(test::runCommand(std::string(VELMO_WORLDGEN_PATH) + " --quiet --threads 3 --out " + out + " 2> " + dir.file("err.txt")), 0)
        << test::slurp(dir.file("err.txt"));
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        if (!entry.is_regular_file()) continue;
        const fs::path relative = fs::relative(entry.path(), out);
        const fs::path built = fs::path(VELMO_RESOURCES_STAGE) / relative;
        ASSERT_TRUE(fs::exists(built)) << relative << " is not in the build's resources";
        EXPECT_EQ(test::slurp(entry.path().string()), test::slurp(built.string())) << relative << " differs";
        ++files;
    }
    EXPECT_GT(files, 100) << "skies, grounds, meshes, templates and sounds";
    EXPECT_TRUE(fs::exists(fs::path(out) / "Enviroments/Enviroment_Farm_Lite.objt"));
}

TEST(Worldgen, AnotherSeedMakesAnotherWorldAndBadArgumentsAreRefused) {
    test::TempDir dir;
    ASSERT_EQ(test::runCommand(std::string(VELMO_WORLDGEN_PATH) + " --quiet --seed 2 --sky-width 128 --out " + dir.file("two")), 0);
    EXPECT_NE(test::slurp(dir.file("two/Enviroments/Enviroment_Forest.objt")),
              test::slurp(std::string(VELMO_RESOURCES_STAGE) + "/Enviroments/Enviroment_Forest.objt"));
    EXPECT_NE(test::runCommand(std::string(VELMO_WORLDGEN_PATH) + " --quiet 2>/dev/null"), 0) << "--out is required";
    EXPECT_NE(test::runCommand(std::string(VELMO_WORLDGEN_PATH) + " --sky-width 3 --out " + dir.file("x") + " 2>/dev/null"), 0);
}

// Where a panorama is brightest, as a world direction (row 0 straight up, the centre column
// along +Z, a quarter further along +X: how the renderer maps directions to the panorama).
// Brightness is summed over windows a few degrees wide, so the sun's disc and glow win over
// a single bright cloud, and only above 15 degrees, where the haze that whitens a clear sky's
// horizon near the sun does not reach.
glm::vec3 brightestDirection(const PixelImage& sky) {
    const int window = std::max(sky.width / 64, 2);
    double best = -1.0;
    glm::vec3 direction{0.0f};
    const int above = static_cast<int>(sky.height * (75.0 / 180.0));
    for (int y0 = 0; y0 + window <= above; y0 += window / 2) {
        for (int x0 = 0; x0 + window <= sky.width; x0 += window / 2) {
            double sum = 0.0;
            for (int y = y0; y < y0 + window; ++y) {
                for (int x = x0; x < x0 + window; ++x) {
                    const uint8_t* p = &sky.pixels[(static_cast<size_t>(y) * sky.width + x) * sky.channels];
                    sum += 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
                }
            }
            if (sum <= best) continue;
            best = sum;
            const float u = (x0 + window * 0.5f) / sky.width, v = (y0 + window * 0.5f) / sky.height;
            const float phi = (u - 0.5f) * 2.0f * glm::pi<float>(), theta = v * glm::pi<float>();
            direction = {std::sin(theta) * std::sin(phi), std::cos(theta), std::sin(theta) * std::cos(phi)};
        }
    }
    return direction;
}

// Each outdoor environment's light comes from where its sky draws the sun: the shadows on
// the model and round it agree with the sun a user sees.
TEST(Worldgen, EachOutdoorSunShinesFromWhereItsSkyDrawsIt) {
    const struct {
        const char* environment;
        int sky;  // the sky the catalogue shows it with
    } cases[] = {{"Farm", 0}, {"Forest", 0}, {"City", 0}, {"Lake", 0}, {"Landmark", 0}, {"Table", 0},
                 {"Stadium", 0}, {"Dinosaur", 1}, {"Grassland", 2}, {"Sea", 4}, {"Farm_Lite", 0}, {"Sea_Lite", 4}};
    const fs::path stage(VELMO_RESOURCES_STAGE);
    glm::vec3 sunOf[6]{};
    for (int sky : {0, 1, 2, 4}) {
        const std::string name = "Skies/Sky" + std::to_string(sky) + ".jpg";
        const std::string bytes = test::slurp((stage / name).string());
        auto picture = decodePicture(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), name, 3);
        ASSERT_TRUE(picture) << picture.message();
        sunOf[sky] = brightestDirection(picture.value());
        EXPECT_GT(sunOf[sky].y, 0.2f) << name << ": the sun stands above the horizon";
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        const auto objt = nlohmann::json::parse(test::slurp((stage / ("Enviroments/Enviroment_" + std::string(c.environment) + ".objt")).string()));
        const nlohmann::json* lighting = nullptr;
        for (const auto& component : objt.at("components")) {
            if (component.at("type") == "EnviromentLighting") lighting = &component;
        }
        ASSERT_NE(lighting, nullptr);
        const auto euler = lighting->at("sunEuler");
        const glm::vec3 toSun = -(quatFromEulerDegrees({euler[0].get<float>(), euler[1].get<float>(), euler[2].get<float>()}) * glm::vec3(0, 0, 1));
        const float degreesApart = glm::degrees(std::acos(std::clamp(glm::dot(toSun, sunOf[c.sky]), -1.0f, 1.0f)));
        EXPECT_LT(degreesApart, 6.0f) << "the light shines from " << toSun.x << ", " << toSun.y << ", " << toSun.z;
        const auto color = lighting->at("sunColor");
        EXPECT_GE(color[0].get<float>(), color[2].get<float>()) << "sunlight is not bluer than white";
    }
}

#endif

}  // namespace
}  // namespace velmo

// velmo-pack import as a user runs it: every glTF sample of tests/data/gltf made into a
// scrambled package, then all of them loaded by one velmo-preview run, each looked at from
// the model view's camera right after its load. Each loads ("MSG_Load_Model_Complete"), is
// fully in view (its pixels, told from an empty frame, keep off the frame's edges and lie
// inside the projection of the 2 m cube the template promises), is not tiny, and faces the
// camera (the template adds no turn to what the importer's axes do, and the texture test's
// coloured front shows). Then the errors a user meets, and check's warning about a package
// without its template.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "preview_support.h"
#include "support/test_support.h"

namespace velmo {
namespace {

using test::readPng;
using test::run;

constexpr int kWidth = 640, kHeight = 480;

glm::vec2 project(glm::vec3 world) { return test::projectModelCamera(world, kWidth, kHeight); }

struct Sample {
    const char* file;  // under tests/data/gltf
    const char* name;
};

const Sample kSamples[] = {
    {"Box.glb", "Box"},
    {"BoxAnimated.glb", "BoxAnimated"},
    {"CesiumMan.glb", "CesiumMan"},
    {"Duck.glb", "Duck"},
    {"Duck_separate/Duck.gltf", "DuckSeparate"},
    {"Fox.glb", "Fox"},
    {"OrientationTest.glb", "OrientationTest"},
    {"RiggedSimple.glb", "RiggedSimple"},
    {"SimpleSkin.gltf", "SimpleSkin"},
    {"TextureCoordinateTest.glb", "TextureCoordinateTest"},
    {"AlphaBlendModeTest.glb", "AlphaBlendModeTest"},
    {"AnimatedMorphCube/AnimatedMorphCube.gltf", "AnimatedMorphCube"},
};

struct Box2 {
    int x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;
    int count = 0;
};

// Pixels that differ from the empty frame: the model and its contact shadow.
Box2 changedPixels(const PixelImage& empty, const PixelImage& shot) {
    Box2 box;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const uint8_t* a = test::pixel(empty, x, y);
            const uint8_t* b = test::pixel(shot, x, y);
            const int d = std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
            if (d <= 24) continue;
            box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
            box.x1 = std::max(box.x1, x), box.y1 = std::max(box.y1, y);
            ++box.count;
        }
    }
    return box;
}

#if defined(VELMO_PREVIEW_PATH) && defined(VELMO_PACK_PATH)
TEST(Import, EverySampleLoadsFullyInViewFacingTheCamera) {
    test::TempDir dir;
    std::string script = "setMessageActivity com.example.Receiver\n@frames 2\n@screenshot " + dir.file("empty.png") + "\n";
    for (const Sample& s : kSamples) {
        const std::string package = dir.file(std::string(s.name) + ".dat");
        const std::string log = dir.file(std::string(s.name) + ".txt");
        ASSERT_EQ(run(std::string(VELMO_PACK_PATH) + " import " + (test::dataDir() / "gltf" / s.file).string() + " -o " + package + " > " +
                      log + " 2>&1"),
                  0)
            << s.file << ": " << test::slurp(log);
        // The template as written: named after the package, no turn, the model fitted.
        ASSERT_EQ(run(std::string(VELMO_PACK_PATH) + " extract " + package + " -o " + dir.file(s.name) + " > /dev/null"), 0);
        const auto objt = nlohmann::json::parse(test::slurp(dir.file(std::string(s.name) + "/" + s.name + ".objt")));
        EXPECT_EQ(objt["name"], s.name);
        const auto& model = objt["children"][0];
        EXPECT_FALSE(objt.contains("rotation") || objt.contains("euler") || model.contains("rotation") || model.contains("euler"))
            << s.file << ": the importer's axes already face the file's front to the camera";
        // A few frames: the renderer copies a model to the GPU 16 MB a frame and shows it whole.
        script += "loadAsset " + package + "\n@frames 20\n@screenshot " + dir.file(std::string(s.name) + ".png") + "\nunloadAsset\n";
    }
    script += "@quit\n";
    test::put(dir.file("script.txt"), script);
    ASSERT_EQ(run(std::string(VELMO_PREVIEW_PATH) + " --data " + dir.file("data") + " --size " + std::to_string(kWidth) + "x" +
                  std::to_string(kHeight) + " --script " + dir.file("script.txt") + " > " + dir.file("out.txt") + " 2> " +
                  dir.file("err.txt")),
              0)
        << test::slurp(dir.file("err.txt"));
    std::string expected = "MSG_INIT_Complete\nMSG_Version_3.0.6\n";
    for (size_t i = 0; i < std::size(kSamples); ++i) expected += "MSG_Load_Model_Complete\n";
    EXPECT_EQ(test::slurp(dir.file("out.txt")), expected) << test::slurp(dir.file("err.txt"));

    // Where the 2 m cube standing on the origin can reach on the screen.
    glm::vec2 lo(1e9f), hi(-1e9f);
    for (int corner = 0; corner < 8; ++corner) {
        const glm::vec2 p = project({corner & 1 ? 1.0f : -1.0f, corner & 2 ? 2.0f : 0.0f, corner & 4 ? 1.0f : -1.0f});
        lo = glm::min(lo, p), hi = glm::max(hi, p);
    }
    ASSERT_GT(lo.x, 0.0f);
    ASSERT_LT(hi.y, static_cast<float>(kHeight));
    const PixelImage empty = readPng(dir.file("empty.png"));
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.file);
        const PixelImage shot = readPng(dir.file(std::string(s.name) + ".png"));
        ASSERT_EQ(shot.width, kWidth);
        const Box2 b = changedPixels(empty, shot);
        ASSERT_GT(b.count, 200) << "the model shows";
        EXPECT_GT(b.x0, 2);
        EXPECT_GT(b.y0, 2);
        EXPECT_LT(b.x1, kWidth - 3);
        EXPECT_LT(b.y1, kHeight - 3);
        // Inside the cube's projection (a few pixels for the soft contact shadow's edge).
        EXPECT_GE(b.x0, lo.x - 4);
        EXPECT_LE(b.x1, hi.x + 4);
        EXPECT_GE(b.y0, lo.y - 4);
        EXPECT_LE(b.y1, hi.y + 4);
        // Not tiny: its longest side reaches across a good part of what the cube can cover
        // (a moving model's box is its whole path: BoxAnimated's cube fills a fifth of it).
        EXPECT_GT(std::max((b.x1 - b.x0) / (hi.x - lo.x), (b.y1 - b.y0) / (hi.y - lo.y)), 0.2f);
    }
    // The texture test's front: four coloured squares (its back is a plain grey plate).
    const PixelImage texture = readPng(dir.file("TextureCoordinateTest.png"));
    int coloured = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = test::pixel(texture, x, y);
            coloured += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 80 && std::abs(p[2] - 122) > 40;
        }
    }
    EXPECT_GT(coloured, 5000) << "the squares of its front face the camera";
}
#endif

#if defined(VELMO_PACK_PATH)
TEST(Import, ClipsBesideTheModelComeAlongUnderThePackagesName) {
    test::TempDir dir;
    const std::filesystem::path models = dir.path() / "models";
    std::filesystem::create_directories(models);
    std::filesystem::copy_file(test::dataDir() / "gltf" / "Fox.glb", models / "Fox.glb");
    std::filesystem::copy_file(test::dataDir() / "sounds" / "select_006.mp3", models / "Fox.mp3");
    std::filesystem::copy_file(test::dataDir() / "sounds" / "select_006.mp3", models / "Fox_voice.mp3");
    ASSERT_EQ(run("cd " + dir.path().string() + " && " + VELMO_PACK_PATH + " import models/Fox.glb -o Cat.dat > out.txt 2>&1"), 0)
        << test::slurp(dir.file("out.txt"));
    ASSERT_EQ(run(std::string(VELMO_PACK_PATH) + " list " + dir.file("Cat.dat") + " > " + dir.file("list.txt")), 0);
    const std::string list = test::slurp(dir.file("list.txt"));
    for (const char* entry : {"Cat.objt", "Fox.glb", "Cat.mp3", "Cat_voice.mp3"}) {
        EXPECT_NE(list.find(std::string("\t") + entry + "\n"), std::string::npos) << entry << " in\n" << list;
    }
    // The Fox's three clips, the first the default, the last again as the action.
    ASSERT_EQ(run(std::string(VELMO_PACK_PATH) + " extract " + dir.file("Cat.dat") + " -o " + dir.file("x") + " > /dev/null"), 0);
    const auto animator = nlohmann::json::parse(test::slurp(dir.file("x/Cat.objt")))["children"][0]["components"][0];
    EXPECT_EQ(animator["default"], "Survey");
    std::vector<std::string> states;
    for (const auto& clip : animator["clips"]) states.push_back(clip["name"]);
    EXPECT_EQ(states, (std::vector<std::string>{"Survey", "Walk", "Run", "Act_Run"}));
}

TEST(Import, ProblemsNameTheFileAndLeaveNoPackage) {
    test::TempDir dir;
    test::put(dir.file("notes.txt"), "not a model");
    // A model whose buffer is not there.
    test::put(dir.file("Lost.gltf"), R"({"asset": {"version": "2.0"}, "buffers": [{"uri": "gone.bin", "byteLength": 36}]})");
    struct Case {
        std::string arguments;
        int status;
        std::string says;
    } cases[] = {
        {"import " + dir.file("nothing.glb"), 1, "nothing.glb: no such file"},
        {"import " + dir.file("notes.txt"), 1, "is not a glTF file"},
        {"import Lost.gltf -o " + dir.file("Box.asset"), 1, "gone.bin"},
        {"import " + (test::dataDir() / "gltf/TwoClips.gltf").string() + " -o " + dir.file("Two.asset"), 1, "shows nothing"},
        {"import " + (test::dataDir() / "gltf/Box.glb").string() + " -o " + dir.file("Box.zip"), 1, "must end in .asset"},
        {"import", 2, "model is required"},
        {"import a.glb b.glb", 2, "b.glb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(run("cd " + dir.path().string() + " && " + VELMO_PACK_PATH + " " + c.arguments + " > out.txt 2> err.txt"), c.status);
        EXPECT_NE(test::slurp(dir.file("err.txt")).find(c.says), std::string::npos) << test::slurp(dir.file("err.txt"));
    }
    for (const char* left : {"Box.asset", "Two.asset", "Box.zip", "nothing.asset", "notes.asset"}) {
        EXPECT_FALSE(std::filesystem::exists(dir.file(left))) << left;
    }
}

TEST(Import, CheckWarnsWhenAPackageLacksTheTemplateItsNameAsksFor) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "only");
    std::filesystem::copy_file(test::dataDir() / "gltf" / "Duck.glb", dir.path() / "only" / "Duck.glb");
    ASSERT_EQ(run(std::string(VELMO_PACK_PATH) + " build " + dir.file("only") + " -o " + dir.file("Duck.asset") + " > /dev/null"), 0);
    ASSERT_EQ(run(std::string(VELMO_PACK_PATH) + " import " + (test::dataDir() / "gltf/Duck.glb").string() + " -o " +
                  dir.file("Goose.asset") + " > /dev/null"),
              0);
    std::filesystem::copy_file(dir.file("Goose.asset"), dir.file("Swan.asset"));
    struct Case {
        const char* file;
        const char* warning;  // "" none
    } cases[] = {
        {"Duck.asset", "no model template \"Duck.objt\": loadAsset of Duck.asset will show nothing (the package holds no template). "
                       "Make the package from the model with: velmo-pack import MODEL.glb -o Duck.asset"},
        {"Swan.asset", "no model template \"Swan.objt\": loadAsset of Swan.asset will show nothing (it holds Goose.objt; a file "
                       "named Goose.asset would load Goose.objt)"},
        {"Goose.asset", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(run(std::string(VELMO_PACK_PATH) + " check " + dir.file(c.file) + " > " + dir.file("out.txt") + " 2> " + dir.file("err.txt")), 0);
        const std::string err = test::slurp(dir.file("err.txt"));
        if (*c.warning == '\0') {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find(std::string("velmo-pack check: warning: ") + c.warning), std::string::npos) << err;
        }
    }
}
#endif

}  // namespace
}  // namespace velmo

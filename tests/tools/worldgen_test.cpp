// velmo-worldgen as the build runs it: a second run with the same seed (on another number of
// threads) writes exactly the bytes the build packed, file for file; another seed changes
// them. It regenerates all the content, so it takes a few seconds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

#endif

}  // namespace
}  // namespace velmo

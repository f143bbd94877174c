// The AR list and the AR package: which targets a host's list makes, what the host hears,
// the target data cache, and the names and files that must not reach outside it.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ar_test_support.h"
#include "platform/assets/asset_package.h"
#include "platform/assets/resources.h"
#include "platform/files.h"

namespace velmo::test {
namespace {

namespace fs = std::filesystem;

// Both targets have data and their two pictures differ, so a test can tell from a cached file's
// bytes which target it was written for.
const ARPackageSpec kTwoTargets{"Zoo", "n1,n2", {{"n1", "beach"}, {"n2", "panoramas"}}, {}};

// One host list and what must come of it. The last two members default to no error and no package,
// so the rows for plain picture lists leave them out.
struct ListCase {
    const char* name;
    std::string list;  // "{d}" stands for the test's folder
    std::vector<std::string> targets;
    std::vector<std::string> sources;  // picture targets' paths, "{d}" as above; data targets: "etd"
    const char* error = "";
    bool packageLoaded = false;
};

class HostListTest : public ARFixture, public ::testing::WithParamInterface<ListCase> {
protected:
    std::string expand(std::string text) const {
        // Each round searches from the start again, so the loop ends only because the folder's
        // path does not itself contain "{d}".
        for (size_t at; (at = text.find("{d}")) != std::string::npos;) text.replace(at, 3, temp.path().string());
        return text;
    }
};

// Runs once for each row of the table below. Every package is written each time, whether the row
// names it or not, so a row needs nothing but its list.
TEST_P(HostListTest, MakesTheTargetsInListOrderAndAlwaysCompletes) {
    const ListCase& c = GetParam();
    writeARPackage("Zoo.dat", kTwoTargets);
    writeARPackage("Other.dat", {"Other", "o1", {{"o1", "box"}}, {}});
    // Has data for n1 but no Config.txt, so the data alone must not make a target.
    writeARPackage("NoConfig.dat", {"NoConfig", std::nullopt, {{"n1", "beach"}}, {}});
    // Config.txt names n3, for which the package carries no data.
    writeARPackage("Partial.dat", {"Partial", "n1,n3", {{"n1", "beach"}}, {}});
    writeARPackage("Unsafe.dat",
                   {"Unsafe", "../up,a/b,c\\d,e..f,ok,tab\there", {{"ok", "beach"}}, {}});
    // One byte under the 1024 of the row that uses it; the next file is long enough to pass a size
    // check and must fail on its content.
    writeBytes(temp.file("Short.dat"), std::vector<uint8_t>(1023, 7));
    writeBytes(temp.file("Junk.dat"), std::vector<uint8_t>(4096, 7));

    loadAR(expand(c.list));
    EXPECT_EQ(targetNames(), c.targets);
    std::vector<std::string> sources;
    for (const std::string& name : targetNames()) {
        const SelfImageTargetController* t = target(name);
        // Stops here on a missing target, as the lines below read through the pointer.
        ASSERT_NE(t, nullptr) << name;
        EXPECT_EQ(t->tracker(), module->objects().arTracker);
        // A data target is recorded only by its kind. A picture target is recorded by its exact
        // path, which shows that blanks and empty entries arrive unchanged.
        sources.push_back(t->sourceKind == tracking::TargetSourceKind::targetDataFile ? "etd" : t->sourcePath);
    }
    std::vector<std::string> expected;
    for (const std::string& s : c.sources) expected.push_back(expand(s));
    EXPECT_EQ(sources, expected);
    // The same single message is expected in every row, also where the package failed to load: the
    // host can wait for it without looking at the error first.
    EXPECT_EQ(messages(), std::vector<std::string>{"MSG_Load_AR_Complete"});
    EXPECT_EQ(errorText(), c.error);
    EXPECT_EQ(controller().arPackage != nullptr, c.packageLoaded);
}

// The rows trace how a list is split. "a.jpg,,b.jpg," gives four entries, the second and the
// fourth empty, and each still makes a target. Only a lower-case ".dat" means a package, and its
// targets take the package's place in the order: "a.jpg,{d}/Zoo.dat,c.jpg" gives a, n1, n2, c. A
// missing package sets the error text but does not stop the entries after it. Of the six names in
// Unsafe.dat only "ok" makes a target.
INSTANTIATE_TEST_SUITE_P(
    Lists, HostListTest,
    ::testing::Values(
        ListCase{"OnePicture", "{d}/a.jpg", {"a"}, {"{d}/a.jpg"}},
        ListCase{"NameBeforeTheFirstDot", "/p/cat_1.big.jpg", {"cat_1"}, {"/p/cat_1.big.jpg"}},
        ListCase{"BlanksAreKept", "a.jpg, b.jpg", {"a", " b"}, {"a.jpg", " b.jpg"}},
        ListCase{"EmptyEntriesMakeEmptyTargets", "a.jpg,,b.jpg,", {"a", "", "b", ""}, {"a.jpg", "", "b.jpg", ""}},
        ListCase{"UpperCaseDatIsAPicture", "{d}/Zoo.DAT", {"Zoo"}, {"{d}/Zoo.DAT"}},
        ListCase{"PicturesAroundThePackageInOrder", "a.jpg,{d}/Zoo.dat,c.jpg", {"a", "n1", "n2", "c"},
                 {"a.jpg", "etd", "etd", "c.jpg"}, "", true},
        ListCase{"OnlyTheFirstPackage", "{d}/Zoo.dat,{d}/Other.dat", {"n1", "n2"}, {"etd", "etd"}, "", true},
        ListCase{"MissingPackageFile", "{d}/Gone.dat,a.jpg", {"a"}, {"a.jpg"}, "加载AR文件失败"},
        ListCase{"PackageUnder1024Bytes", "{d}/Short.dat", {}, {}, "加载AR文件失败"},
        ListCase{"NotAPackage", "{d}/Junk.dat", {}, {}, "加载AR文件失败"},
        ListCase{"NoConfigIsSilentAndKeepsThePackage", "{d}/NoConfig.dat", {}, {}, "", true},
        ListCase{"ConfigEntryWithoutData", "{d}/Partial.dat", {"n1"}, {"etd"}, "", true},
        ListCase{"NamesThatCouldLeaveTheCache", "{d}/Unsafe.dat", {"ok"}, {"etd"}, "", true}),
    [](const ::testing::TestParamInfo<ListCase>& param) { return param.param.name; });

// Unlike a list of empty entries, an empty list does not even send the completion message.
TEST_F(ARFixture, AnEmptyListDoesNothingAtAll) {
    loadAR("");
    EXPECT_TRUE(targetNames().empty());
    EXPECT_TRUE(messages().empty());
}

TEST_F(ARFixture, NamesThatCouldLeaveTheCacheAreLoggedAndNothingIsWrittenOutsideIt) {
    writeARPackage("Unsafe.dat", {"Unsafe", "../up,ok", {{"ok", "beach"}}, {}});
    loadAR(temp.file("Unsafe.dat"));
    EXPECT_EQ(log.count("AR target name not safe for the cache:../up"), 1u);
    EXPECT_EQ(entries(cacheFolder("Unsafe")), std::vector<std::string>{"ok.etd"});
    // Looks one level above the package's folder, where "../up" would have landed.
    EXPECT_EQ(entries(options.dataDir + "/ARData"), std::vector<std::string>{"Unsafe"});
    // A package whose own name would climb: loaded (its objects serve picture targets), no
    // package targets, no folder.
    command("unloadAR");
    // Relies on a platform where a backslash is an ordinary character in a file name, so this is
    // one file directly in the test's folder.
    writeARPackage("a\\..\\b.dat", {"Climb", "ok", {}, {ARObjectSpec{"ok"}}});
    loadAR(temp.file("a\\..\\b.dat"));
    EXPECT_TRUE(targetNames().empty());
    EXPECT_TRUE(controller().arPackage);
    // The name checked comes from the file, not from the stored "Climb": cut at the first dot,
    // "a\..\b.dat" leaves "a\", and the backslash is enough to refuse it.
    EXPECT_EQ(log.count("AR target name not safe for the cache:a\\"), 1u);
    EXPECT_EQ(entries(options.dataDir + "/ARData"), std::vector<std::string>{"Unsafe"});
}

// --- the target data cache -------------------------------------------------------------------

TEST_F(ARFixture, ASecondLoadReusesTheCachedFilesAndWritesNone) {
    // The first load fills the cache and the second must only read it. File times are the
    // evidence, since a rewrite with equal bytes could not be told apart by content.
    const std::string package = writeARPackage("Zoo.dat", kTwoTargets);
    loadAR(package);
    const std::string n1 = cacheFolder("Zoo") + "n1.etd";
    ASSERT_TRUE(isFile(n1));
    EXPECT_EQ(readAll(n1).value(), targetData("beach", "n1"));
    // Mark both files as old; a write would make them new again.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    // A full day back, so that even a file system with coarse time stamps shows a rewrite.
    for (const char* name : {"n1.etd", "n2.etd"}) fs::last_write_time(cacheFolder("Zoo") + name, old);
    frame();
    command("unloadAR");
    loadAR(package);
    EXPECT_EQ(targetNames(), (std::vector<std::string>{"n1", "n2"}));
    for (const char* name : {"n1.etd", "n2.etd"}) EXPECT_EQ(fs::last_write_time(cacheFolder("Zoo") + name), old) << name;
    EXPECT_EQ(entries(cacheFolder("Zoo")).size(), 2u) << "no temporary file left";
}

TEST_F(ARFixture, AValidCachedFileIsKeptEvenWhenThePackageChanged) {
    // Fills the cache with the beach data, which the second load then finds under the same package
    // and target names.
    loadAR(writeARPackage("Zoo.dat", kTwoTargets));
    command("unloadAR");
    // The same package name with other pictures behind the same target names.
    loadAR(writeARPackage("Zoo.dat", {"Zoo", "n1,n2", {{"n1", "box"}, {"n2", "box"}}, {}}));
    // Still the beach data, not the box: a readable cached file wins, and its content is not
    // compared with the package's.
    EXPECT_EQ(readAll(cacheFolder("Zoo") + "n1.etd").value(), targetData("beach", "n1"));
}

TEST_F(ARFixture, ACorruptCachedFileIsExtractedAgainAndTheTargetIsFound) {
    const std::string package = writeARPackage("Zoo.dat", kTwoTargets);
    // The cache folder is made by hand and filled before the first load, so the load meets the
    // broken files as if an earlier run had left them.
    ASSERT_TRUE(createDirectories(cacheFolder("Zoo")));
    std::vector<uint8_t> cut = targetData("beach", "n1");
    cut.resize(cut.size() / 2);  // a save cut short by a crash
    writeBytes(cacheFolder("Zoo") + "n1.etd", cut);
    writeBytes(cacheFolder("Zoo") + "n2.etd", bytesOf("not target data"));
    loadAR(package);
    EXPECT_EQ(targetNames(), (std::vector<std::string>{"n1", "n2"}));
    EXPECT_EQ(readAll(cacheFolder("Zoo") + "n1.etd").value(), targetData("beach", "n1"));
    EXPECT_EQ(readAll(cacheFolder("Zoo") + "n2.etd").value(), targetData("panoramas", "n2"));
    EXPECT_EQ(log.count("AR target data unreadable, extracting again:"), 2u);
    // Equal bytes alone would not show that the target was handed to the tracker after the repair;
    // finding the picture does.
    camera->show("beach");
    frame();
    EXPECT_TRUE(target("n1")->isFound());
    EXPECT_EQ(messages().back(), "MSG_AR_Reg_n1");
}

TEST_F(ARFixture, ACorruptCachedFileWithoutPackageDataIsRemovedAndMakesNoTarget) {
    const std::string package = writeARPackage("Partial.dat", {"Partial", "n1,n3", {{"n1", "beach"}}, {}});
    ASSERT_TRUE(createDirectories(cacheFolder("Partial")));
    // The package has no data for n3, so nothing can replace this file.
    writeBytes(cacheFolder("Partial") + "n3.etd", bytesOf("VETD broken"));
    loadAR(package);
    EXPECT_EQ(targetNames(), std::vector<std::string>{"n1"});
    // The broken file must be gone, or each later load would meet it again.
    EXPECT_FALSE(exists(cacheFolder("Partial") + "n3.etd"));
}

TEST_F(ARFixture, TargetDataThatCannotBeWrittenIsLoggedAndMakesNoTarget) {
    const std::string package = writeARPackage("Zoo.dat", kTwoTargets);
    // A folder where n1's file belongs: the write cannot replace it.
    ASSERT_TRUE(createDirectories(cacheFolder("Zoo") + "n1.etd"));
    loadAR(package);
    // The failure costs only n1; n2 is written and made as usual.
    EXPECT_EQ(targetNames(), std::vector<std::string>{"n2"});
    EXPECT_EQ(log.count("save AR target data error:"), 1u);
    EXPECT_EQ(messages(), std::vector<std::string>{"MSG_Load_AR_Complete"});
}

TEST_F(ARFixture, MissingTargetTemplatesMakeNoTargetsOfThatKindAndStillComplete) {
    // Resources without the two templates.
    PackageWriter writer;
    // A valid resource package with one unrelated template, so the lookup of the target templates
    // fails and not the opening of the resources.
    writer.setName("velmo-resources");
    ASSERT_TRUE(writer.add("Models/Nothing.objt", std::string_view(R"({"name": "Nothing"})")));
    writeBytes(temp.file("resources.asset"), writer.finish().value());
    auto resources = BuiltInResources::open(temp.file("resources.asset"));
    ASSERT_TRUE(resources);
    // Must be replaced before the load, which takes its templates from here.
    controller().resources = std::move(resources).value();
    loadAR("a.jpg," + writeARPackage("Zoo.dat", kTwoTargets));
    EXPECT_TRUE(targetNames().empty());
    EXPECT_EQ(log.count("AR target template missing:MessageImageTarget"), 1u);
    // One line although the package lists two targets: the missing template is reported once for
    // the package, not for each target.
    EXPECT_EQ(log.count("AR target template missing:MessageDataTarget"), 1u);
    EXPECT_EQ(messages(), std::vector<std::string>{"MSG_Load_AR_Complete"});
    EXPECT_TRUE(controller().arPackage);
}

TEST_F(ARFixture, ClearAllWithNothingLoadedChangesNothing) {
    loadAR("a.jpg");
    command("unloadAR");
    // Destroyed objects can stay listed for a while, so a frame passes before each count to keep
    // leftovers of the unload out of the comparison.
    frame();
    const size_t objects = module->scene().objectCount();
    controller().clearAll();
    frame();
    EXPECT_EQ(module->scene().objectCount(), objects);
    EXPECT_FALSE(controller().arPackage);
}

TEST(ARControllerNames, GetNameFromPath) {
    struct Case {
        const char* path;
        const char* name;
    };
    // The folder part goes first and the cut at the first dot comes second: "a.b/c" gives "c",
    // where the other order would give "a". A path ending in a slash leaves an empty name.
    for (const Case c : {Case{"/p/cat_1.big.jpg", "cat_1"}, Case{"cat", "cat"}, Case{"dir/", ""}, Case{"a.b/c", "c"},
                         Case{" b.jpg", " b"}, Case{"", ""}}) {
        EXPECT_EQ(ARController::getNameFromPath(c.path), c.name) << c.path;
    }
}

}  // namespace
}  // namespace velmo::test

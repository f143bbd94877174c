/*
 * Runs the path, save, read, delete and copy operations of FileUtils against real files in a
 * temporary directory. The fixture lays out a persistent folder and an assets folder there and
 * registers them with setAppPaths before each test body, because the path getters and the asset
 * copy take their roots from that setting. The tests then compare both the returned result and
 * what is left on disk, so a failed operation must also leave older content alone and no stray
 * files behind.
 */
#include "files/FileUtils.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/paths.h"
#include "support/test_support.h"

namespace velmo {

// Reaches the private instance operation.
struct FileUtilsTestAccess {
    static std::string persistentPathForWWW() { return FileUtils().getPersistentPathForWWW(); }
};

namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::put;
using test::slurp;
using test::bytesOf;
using test::entries;
using ::testing::UnorderedElementsAre;

// GoogleTest builds a new fixture object for each test, so each one starts with its own TempDir
// and an empty persistent folder.
class FileUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        persistent = dir.file("persistent");
        data = dir.file("app");
        fs::create_directories(persistent);
        // The assets folder lies in a sibling named "app!", not inside "app", because the assets
        // path is formed by appending "!/assets/" to the data path. Neither "app" nor "streaming"
        // is created; they serve only as path text.
        fs::create_directories(data + "!/assets");
        setAppPaths({persistent, dir.file("streaming"), data});
    }

    TempDir dir;
    std::string persistent;
    std::string data;
};

TEST_F(FileUtilsTest, FolderPathsAreConcatenations) {
    EXPECT_EQ(FileUtils::getCacheFolder(), persistent + "/");
    EXPECT_EQ(FileUtils::getCacheFolder() + "ARData/", persistent + "/ARData/");
    EXPECT_EQ(FileUtils::getStreamingFolderForWWW(), dir.file("streaming") + "/");
    EXPECT_EQ(FileUtils::getAssetsFolder(), "file://" + data + "!/assets/");
    EXPECT_EQ(FileUtilsTestAccess::persistentPathForWWW(), "file://" + persistent + "/");
}

TEST_F(FileUtilsTest, SaveFileLeavesExactlyTheNewContent) {
    struct Case {
        const char* what;
        // nullopt means that the file does not exist before the save, which differs from an
        // existing empty file.
        std::optional<std::string> before;
        std::string content;
        bool asText;
    };
    // The binary case passes its length of 3, since a std::string built from the bare literal
    // would stop at the leading zero byte and be empty.
    const Case cases[] = {
        {"longer to shorter", std::string(1000, 'x'), "short", false},
        {"empty data", std::string("old"), "", false},
        {"new file", std::nullopt, std::string("\0\x01\xFF", 3), false},
        {"text abc: no BOM, no line end", std::nullopt, "abc", true},
        {"text over longer", std::string("abcdefgh\n"), "é", true},
    };
    for (const Case& c : cases) {
        const std::string path = persistent + "/f";
        // The cases share one path, so the previous result has to go first; otherwise the "new
        // file" cases would be overwriting.
        fs::remove(path);
        if (c.before) put(path, *c.before);
        // The argument type picks the overload: a string_view saves text, a byte vector saves
        // binary data.
        const bool saved = c.asText ? FileUtils::saveFile(path, std::string_view(c.content))
                                    : FileUtils::saveFile(path, bytesOf(c.content));
        EXPECT_TRUE(saved) << c.what;
        EXPECT_EQ(slurp(path), c.content) << c.what;
        EXPECT_THAT(entries(persistent), UnorderedElementsAre("f")) << c.what << ": no temporary left";
    }
    const std::string abc = persistent + "/abc";
    ASSERT_TRUE(FileUtils::saveFile(abc, std::string_view("abc")));
    EXPECT_EQ(bytesOf(slurp(abc)), (std::vector<uint8_t>{0x61, 0x62, 0x63}));
}

TEST_F(FileUtilsTest, SaveFileFailureReturnsFalseAndKeepsOldContent) {
    // A missing parent folder is not created by the save.
    EXPECT_FALSE(FileUtils::saveFile(persistent + "/missing/f", std::string_view("x")));
    // The target is a folder with something in it, so it cannot simply be replaced by a file. The
    // save must fail, keep the subfolder and leave no temporary beside it.
    fs::create_directories(persistent + "/taken/sub");
    EXPECT_FALSE(FileUtils::saveFile(persistent + "/taken", bytesOf("x")));
    EXPECT_TRUE(fs::is_directory(persistent + "/taken/sub"));
    EXPECT_THAT(entries(persistent), UnorderedElementsAre("taken"));
}

TEST_F(FileUtilsTest, AppendFileCreatesThenAddsLines) {
    const std::string path = persistent + "/lines.txt";
    ASSERT_TRUE(FileUtils::appendFile(path, "a"));
    ASSERT_TRUE(FileUtils::appendFile(path, "b"));
    // Each append ends its text with a newline, including the one that creates the file.
    EXPECT_EQ(slurp(path), "a\nb\n");
    EXPECT_FALSE(FileUtils::appendFile(persistent + "/missing/lines.txt", "a"));
}

TEST_F(FileUtilsTest, WholeFileReadsDifferInMissingFilesAndAccess) {
    const std::string missing = persistent + "/missing.png";
    auto optional = FileUtils::ReadImageFileByte(missing);
    // Two layers are checked: the Result succeeds, and the optional inside it is empty. Absence is
    // thus not an error for ReadImageFileByte, whereas the other three readers fail on the same
    // path.
    ASSERT_TRUE(optional) << optional.message();
    EXPECT_FALSE(optional->has_value());
    EXPECT_FALSE(FileUtils::ReadImageFileByte(persistent)->has_value()) << "a folder is no file";

    auto image = FileUtils::getImageByte(missing);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.message(), "cannot read " + missing + ": No such file or directory");
    EXPECT_FALSE(FileUtils::getFileData(missing));
    EXPECT_FALSE(FileUtils::getFileString(missing));

    const std::string path = persistent + "/pic.png";
    // The zero byte in the middle makes the length of 13 necessary: 8 bytes of PNG signature, the
    // zero, then the 4 letters of "rest".
    const std::string content("\x89PNG\r\n\x1A\n\0rest", 13);
    put(path, content);
    auto read = FileUtils::ReadImageFileByte(path);
    ASSERT_TRUE(read && read->has_value());
    EXPECT_EQ(**read, bytesOf(content));
    EXPECT_EQ(FileUtils::getImageByte(path).value(), bytesOf(content));
    EXPECT_EQ(FileUtils::getFileData(path).value(), bytesOf(content));

    // A read-only file: readable, but getImageByte asks for write access too.
    fs::permissions(path, fs::perms::owner_read);
    EXPECT_TRUE(FileUtils::getFileData(path));
    // Probes whether the permission has any effect, since a privileged user can open the file for
    // writing anyway. Append mode keeps the content if the open succeeds.
    const bool enforced = !std::ofstream(path, std::ios::app).is_open();
    if (enforced) {
        EXPECT_FALSE(FileUtils::getImageByte(path));
    }
}

TEST_F(FileUtilsTest, FileStringDecodesUtf8) {
    const std::string path = persistent + "/t.txt";
    // The literal is split before "e" because a hex escape takes in all hex digits that follow it,
    // and "e" is one.
    put(path, "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e \xFF!");
    // The leading byte order mark is kept, valid sequences pass unchanged, and the lone invalid
    // byte FF becomes EF BF BD, the UTF-8 form of U+FFFD.
    EXPECT_EQ(FileUtils::getFileString(path).value(), "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e \xEF\xBF\xBD!");
}

TEST_F(FileUtilsTest, ClearFolderDeletesOnlyDirectFiles) {
    const std::string folder = persistent + "/c";
    fs::create_directories(folder + "/sub/deeper");
    put(folder + "/one", "1");
    put(folder + "/two", "2");
    put(folder + "/sub/kept", "k");
    put(folder + "/sub/deeper/kept", "k");
    // Called with a trailing slash here and without one further down; both spellings must clear
    // the same folder.
    FileUtils::clearFolder(folder + "/");
    EXPECT_THAT(entries(folder), UnorderedElementsAre("sub"));
    EXPECT_EQ(slurp(folder + "/sub/kept"), "k");
    EXPECT_EQ(slurp(folder + "/sub/deeper/kept"), "k");

    FileUtils::clearFolder(persistent + "/never-there");  // nothing happens, nothing reported
    put(folder + "/three", "3");
    FileUtils::clearFolder(folder);  // without the trailing slash as well
    EXPECT_THAT(entries(folder), UnorderedElementsAre("sub"));
}

TEST_F(FileUtilsTest, DeleteFolderRemovesEverythingButNotWhatLinksPointTo) {
    const std::string outside = dir.file("outside");
    fs::create_directories(outside);
    put(outside + "/precious", "keep");
    const std::string folder = persistent + "/ARData/pack/";
    fs::create_directories(folder + "sub");
    put(folder + "sub/a.etd", "a");
    // A recursive delete that followed this link would empty the outside folder. Only the link
    // itself may go.
    fs::create_directory_symlink(outside, folder + "sub/escape");

    ASSERT_TRUE(FileUtils::deleteFolder(folder));
    EXPECT_FALSE(fs::exists(persistent + "/ARData/pack"));
    EXPECT_EQ(slurp(outside + "/precious"), "keep");

    // Deleting the same folder again is an error, so callers cannot treat the operation as
    // repeatable.
    Status missing = FileUtils::deleteFolder(folder);
    ASSERT_FALSE(missing);
    EXPECT_THAT(missing.message(), ::testing::HasSubstr("No such file or directory"));
}

TEST_F(FileUtilsTest, CopyAssetFileToCacheNeverOverwrites) {
    put(data + "!/assets/target.etd", "asset bytes");
    // The first name is resolved under the assets folder, the second under the persistent folder.
    ASSERT_TRUE(FileUtils::copyAssetFileToCache("target.etd", "copy.etd"));
    EXPECT_EQ(slurp(persistent + "/copy.etd"), "asset bytes");

    put(persistent + "/mine.etd", "mine");
    EXPECT_FALSE(FileUtils::copyAssetFileToCache("target.etd", "mine.etd"));
    EXPECT_EQ(slurp(persistent + "/mine.etd"), "mine");

    EXPECT_FALSE(FileUtils::copyAssetFileToCache("absent.etd", "other.etd"));
    // A missing source must not leave an empty target behind.
    EXPECT_FALSE(fs::exists(persistent + "/other.etd"));
}

TEST_F(FileUtilsTest, CopyAssetFileToCacheRejectsNamesThatLeaveTheirFolder) {
    put(data + "!/assets/target.etd", "asset bytes");
    // This resolves to a file beside the persistent folder, the one "../../escaped-source" reaches
    // from the assets folder. Because it exists, a refusal cannot be explained by a missing
    // source.
    put(persistent + "/../escaped-source", "secret");
    fs::create_directories(data + "!/assets/sub");
    fs::create_directories(persistent + "/sub");
    put(data + "!/assets/sub/a..b", "dots inside a name are fine");
    struct Case {
        std::string asset, cache;
        bool accepted;
    };
    // A ".." component is refused even where the path would end up inside the folder again, as in
    // "sub/../target.etd". Absolute paths are refused too, and backslashes count as separators. In
    // "a..b" the dots are only part of a name, so it is accepted.
    const Case cases[] = {
        {"../../escaped-source", "x1", false},
        {"sub/../target.etd", "x2", false},
        {"..", "x3", false},
        {dir.file("escaped-source"), "x4", false},
        {"target.etd", "../escaped-copy", false},
        {"target.etd", "sub/..", false},
        {"target.etd", persistent + "/abs-copy", false},
        {"target.etd", "sub\\..\\..\\win", false},
        {"sub/a..b", "sub/a..b", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileUtils::copyAssetFileToCache(c.asset, c.cache), c.accepted) << c.asset << " -> " << c.cache;
    }
    EXPECT_FALSE(fs::exists(dir.file("escaped-copy")));
    // The rejected cases use distinct target names, so a file created by one of them would appear
    // in this listing.
    EXPECT_THAT(entries(persistent), UnorderedElementsAre("sub"));
    EXPECT_EQ(slurp(persistent + "/sub/a..b"), "dots inside a name are fine");
}

}  // namespace
}  // namespace velmo

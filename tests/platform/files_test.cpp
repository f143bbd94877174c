/*
 * Exercises the file helpers on a real disk, each test in a temporary folder of its own. A test
 * lays out files, calls an operation, then checks both the returned result and what is left in the
 * folder, stray temporaries included. Several failures are compared with the system's error text,
 * so the expected reasons are the usual POSIX messages. Tests that depend on refused access first
 * probe whether permissions bind the current user, and skip themselves if not.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::put;
using test::slurp;
using test::bytesOf;
using test::entries;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// True when this process is refused writes in a read-only folder (false when running as a
// user that ignores permissions, such as root).
bool permissionsAreEnforced(const TempDir& dir) {
    const std::string probeDir = dir.file("probe");
    fs::create_directory(probeDir);
    fs::permissions(probeDir, fs::perms::owner_read | fs::perms::owner_exec);
    const bool refused = !std::ofstream(probeDir + "/x").is_open();
    fs::permissions(probeDir, fs::perms::owner_all);
    // Also takes away the x that a write leaves when it is not refused, so the calling test goes
    // on with an empty folder.
    fs::remove_all(probeDir);
    return refused;
}

TEST(ReadAll, ReadsExactBytesOfFilesOfManySizes) {
    TempDir dir;
    // Covers an empty file, a single byte, and 1048593 bytes, an odd size that no even-sized
    // buffer divides.
    for (const size_t size : {size_t{0}, size_t{1}, size_t{4096}, size_t{(1 << 20) + 17}}) {
        std::string content(size, '\0');
        // As 131 is odd, the pattern runs through all 256 byte values before it repeats (7, 138,
        // 13, ...), zero bytes and line ends included.
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131 + 7) & 0xFF);
        const std::string path = dir.file("f" + std::to_string(size));
        put(path, content);
        auto bytes = readAll(path);
        ASSERT_TRUE(bytes) << bytes.message();
        EXPECT_EQ(bytes.value(), bytesOf(content)) << "size " << size;
    }
}

TEST(ReadAll, FailureNamesTheFileAndTheReason) {
    TempDir dir;
    const std::string missing = dir.file("nope/y");
    auto result = readAll(missing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "cannot read " + missing + ": No such file or directory");

    // Linux lets a folder be opened for reading but refuses to read bytes from it; that too must
    // come back as an error naming the path.
    auto folder = readAll(dir.path().string());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.message(), "cannot read " + dir.path().string() + ": Is a directory");
}

TEST(ReadAll, ReadWriteAccessRefusesAReadOnlyFile) {
    TempDir dir;
    if (!permissionsAreEnforced(dir)) GTEST_SKIP() << "permissions are not enforced for this user";
    const std::string path = dir.file("ro");
    put(path, "data");
    fs::permissions(path, fs::perms::owner_read);
    // Reading alone works, so the refusal below is due to the write access asked for.
    EXPECT_TRUE(readAll(path, ReadAccess::readOnly));
    auto result = readAll(path, ReadAccess::readWrite);
    ASSERT_FALSE(result);
    EXPECT_THAT(result.message(), HasSubstr("Permission denied"));
}

TEST(WriteAllAtomic, ReplacesTheWholeContentAndLeavesNoTemporaryBehind) {
    TempDir dir;
    const std::string path = dir.file("f");
    // Longer than its replacement, so an overwrite in place without truncation would leave a
    // visible tail.
    put(path, "a much longer old content");
    ASSERT_TRUE(writeAllAtomic(path, std::string_view("new")));
    EXPECT_EQ(slurp(path), "new");
    // An empty save is valid and leaves an empty file, not a missing one.
    ASSERT_TRUE(writeAllAtomic(path, std::string_view()));
    EXPECT_EQ(slurp(path), "");
    EXPECT_THAT(entries(dir.path()), UnorderedElementsAre("f"));
}

// A killed save leaves its temporary behind; the next save of that file removes it, but not
// the temporary of a save still running (it holds a lock) nor those of other files.
TEST(WriteAllAtomic, RemovesTemporariesThatKilledSavesLeftBehind) {
    TempDir dir;
    const std::string path = dir.file("f");
    // This and the next are both leftovers of "f". Their endings differ in form and one is empty,
    // so neither the ending nor the size may decide whether they go.
    put(dir.file(".f.tmp-0123456789ab"), "half a save");
    put(dir.file(".f.tmp-killed"), "");
    put(dir.file(".g.tmp-0123456789ab"), "another file's");
    put(dir.file(".f.tmp-running"), "a save in progress");
    const int running = ::open(dir.file(".f.tmp-running").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(running, 0);
    // flock belongs to the open file, so it also conflicts with another descriptor in the same
    // process, and this test can play the part of a second saver. The descriptor must stay open
    // until the save is done, since closing it drops the lock.
    ASSERT_EQ(::flock(running, LOCK_EX), 0);

    ASSERT_TRUE(writeAllAtomic(path, std::string_view("saved")));
    EXPECT_EQ(slurp(path), "saved");
    EXPECT_THAT(entries(dir.path()), UnorderedElementsAre("f", ".g.tmp-0123456789ab", ".f.tmp-running"));
    ::close(running);
}

TEST(WriteAllAtomic, RemovesStaleTemporariesOfANameNearTheLengthLimit) {
    // Such a name keeps only its start in its temporaries' names.
    TempDir dir;
    const std::string name(250, 'n');
    // The ending ".tmp-0123456789ab" has 17 characters, so 254 - 17 = 237 of the 250 n's are kept;
    // with the leading dot that makes 1 + 237 + 17 = 255, the usual limit for a file name.
    const std::string stale = "." + name.substr(0, 254 - 17) + ".tmp-0123456789ab";
    put(dir.file(stale), "half a save");
    ASSERT_TRUE(writeAllAtomic(dir.file(name), std::string_view("saved")));
    EXPECT_THAT(entries(dir.path()), UnorderedElementsAre(name));
}

TEST(WriteAllAtomic, FailureLeavesOldContentAndNoTemporary) {
    TempDir dir;
    // A non-empty folder where the file should go: the temporary is written, the rename
    // is refused, and the temporary must be cleaned up.
    fs::create_directory(dir.path() / "taken");
    // The file inside is what makes the rename fail: POSIX never renames a plain file over a
    // folder, and the content shows whether the folder was touched.
    put(dir.file("taken/inside"), "keep");
    Status overFolder = writeAllAtomic(dir.file("taken"), std::string_view("x"));
    ASSERT_FALSE(overFolder);
    EXPECT_THAT(overFolder.message(), HasSubstr(dir.file("taken")));
    EXPECT_EQ(slurp(dir.file("taken/inside")), "keep");
    EXPECT_THAT(entries(dir.path()), UnorderedElementsAre("taken"));

    Status missingFolder = writeAllAtomic(dir.file("missing/f"), std::string_view("x"));
    ASSERT_FALSE(missingFolder);
    // The error speaks of the file the caller asked for, not of the temporary's name.
    EXPECT_EQ(missingFolder.message(), "cannot write " + dir.file("missing/f") + ": No such file or directory");
}

TEST(WriteAllAtomic, ReadOnlyFolderKeepsOldContent) {
    TempDir dir;
    if (!permissionsAreEnforced(dir)) GTEST_SKIP() << "permissions are not enforced for this user";
    fs::create_directory(dir.path() / "ro");
    const std::string path = dir.file("ro/f");
    put(path, "old");
    // Only the folder loses its write permission, which is enough to stop a save that has to
    // create a temporary beside the file.
    fs::permissions(dir.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(writeAllAtomic(path, std::string_view("new")));
    // Write access has to return before the test's folder is cleaned up, since f cannot be deleted
    // from a folder without it.
    fs::permissions(dir.path() / "ro", fs::perms::owner_all);
    EXPECT_EQ(slurp(path), "old");
    EXPECT_THAT(entries(dir.path() / "ro"), UnorderedElementsAre("f"));
}

TEST(RemoveTree, RemovesNestedContentButNeverFollowsLinksOut) {
    TempDir dir;
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside / "deep");
    put((outside / "precious").string(), "keep");
    put((outside / "deep" / "file").string(), "keep too");

    const fs::path tree = dir.path() / "tree";
    fs::create_directories(tree / "a" / "b");
    put((tree / "top").string(), "1");
    put((tree / "a" / "b" / "leaf").string(), "2");
    // The links cover a folder at the top and deep down, a file, and a missing target. Each must
    // go as an entry of the tree, without its target being entered or deleted.
    fs::create_directory_symlink(outside, tree / "linkToFolder");
    fs::create_directory_symlink(outside, tree / "a" / "b" / "nestedLink");
    fs::create_symlink(outside / "precious", tree / "linkToFile");
    fs::create_symlink(dir.path() / "dangling-target", tree / "dangling");

    // Given with a trailing slash, as folder paths usually are.
    ASSERT_TRUE(removeTree(tree.string() + "/"));
    // symlink_status looks at the entry itself, so even a link left in the tree's place would
    // count as still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(slurp((outside / "precious").string()), "keep");
    EXPECT_EQ(slurp((outside / "deep" / "file").string()), "keep too");
}

TEST(RemoveTree, RefusesWhatIsNotARealFolder) {
    TempDir dir;
    const fs::path target = dir.path() / "target";
    fs::create_directory(target);
    put((target / "f").string(), "keep");
    fs::create_directory_symlink(target, dir.path() / "link");
    put(dir.file("plain"), "x");

    struct Case {
        std::string path;
        std::string reason;
    };
    // The link is tried twice because a trailing slash makes the system resolve it to its target;
    // a check on the path as given would then see a real folder and empty it.
    const Case cases[] = {
        {dir.file("missing"), "No such file or directory"},
        {dir.file("link"), "symbolic link"},
        {dir.file("link") + "/", "symbolic link"},
        {dir.file("plain"), "Not a directory"},
    };
    for (const Case& c : cases) {
        Status status = removeTree(c.path);
        ASSERT_FALSE(status) << c.path;
        EXPECT_THAT(status.message(), HasSubstr(c.reason)) << c.path;
    }
    // Refusing is not enough: nothing may have been deleted before the refusal.
    EXPECT_EQ(slurp((target / "f").string()), "keep");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link"));
}

TEST(CopyFile, CopiesExactBytesAndNeverOverwrites) {
    TempDir dir;
    std::string big(300'000, '\0');
    // The period 251 is a prime, so it does not line up with power-of-two buffers, and a repeated
    // or swapped block would change the content.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
    put(dir.file("src"), big);
    ASSERT_TRUE(copyFile(dir.file("src"), dir.file("dst")));
    EXPECT_EQ(slurp(dir.file("dst")), big);

    put(dir.file("existing"), "mine");
    // The destination must be refused when it is created, which is why the message says "create"
    // and the old bytes remain.
    Status again = copyFile(dir.file("src"), dir.file("existing"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.message(), "cannot create " + dir.file("existing") + ": File exists");
    EXPECT_EQ(slurp(dir.file("existing")), "mine");

    // A dangling link counts as an existing destination: nothing is written through it.
    fs::create_symlink(dir.path() / "elsewhere", dir.path() / "dangling");
    EXPECT_FALSE(copyFile(dir.file("src"), dir.file("dangling")));
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));

    Status missing = copyFile(dir.file("nope"), dir.file("dst2"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "cannot read " + dir.file("nope") + ": No such file or directory");
    // A source that cannot be opened must not leave an empty destination.
    EXPECT_FALSE(fs::exists(dir.path() / "dst2"));

    EXPECT_FALSE(copyFile(dir.path().string(), dir.file("dst3"))) << "a folder is not a file";
    EXPECT_FALSE(fs::exists(dir.path() / "dst3")) << "no empty copy is left behind";
}

TEST(AppendText, CreatesThenAppends) {
    TempDir dir;
    const std::string path = dir.file("log");
    ASSERT_TRUE(appendText(path, "one"));
    // Appending nothing succeeds and leaves the content as it was.
    ASSERT_TRUE(appendText(path, ""));
    ASSERT_TRUE(appendText(path, "two"));
    EXPECT_EQ(slurp(path), "onetwo");
    // A missing file is created, but its missing folder is not.
    EXPECT_FALSE(appendText(dir.file("missing/log"), "x"));
}

TEST(Folders, CreateListAndRemoveFiles) {
    TempDir dir;
    const std::string nested = dir.file("a/b/c");
    ASSERT_TRUE(createDirectories(nested));
    ASSERT_TRUE(createDirectories(nested)) << "an existing folder is fine";
    EXPECT_TRUE(isDirectory(nested));
    EXPECT_FALSE(isFile(nested));

    put(dir.file("a/file"), "x");
    EXPECT_TRUE(isFile(dir.file("a/file")));
    EXPECT_TRUE(exists(dir.file("a/file")));
    EXPECT_FALSE(createDirectories(dir.file("a/file"))) << "a file is in the way";
    EXPECT_FALSE(createDirectories(dir.file("a/file/sub"))) << "a parent is a file";

    auto names = listDirectory(dir.file("a"));
    ASSERT_TRUE(names) << names.message();
    // Names come back bare and from one level only: "b" is listed, the "c" inside it is not.
    EXPECT_THAT(names.value(), UnorderedElementsAre("b", "file"));
    EXPECT_FALSE(listDirectory(dir.file("missing")));

    EXPECT_FALSE(removeFile(dir.file("a/b"))) << "a folder is not removed as a file";
    ASSERT_TRUE(removeFile(dir.file("a/file")));
    EXPECT_FALSE(exists(dir.file("a/file")));
    // Removing a file that is already gone is an error, so a caller that does not mind must allow
    // for it.
    Status again = removeFile(dir.file("a/file"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.message(), "cannot remove " + dir.file("a/file") + ": No such file or directory");
}

}  // namespace
}  // namespace velmo

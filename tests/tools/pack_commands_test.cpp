#include "pack_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/files.h"
#include "support/test_support.h"

namespace velmo {
namespace {

// The tool reads packages rather than mapping them: a file cut short by someone else while
// the tool has it open costs nothing (mapped, touching the lost pages would raise SIGBUS).
TEST(PackCommands, APackageTruncatedWhileOpenIsStillReadWhole) {
    test::TempDir dir;
    PackageWriter writer;
    const std::vector<uint8_t> big(1 << 20, 7);
    ASSERT_TRUE(writer.add("big.png", big));  // stored: would be read in place from a mapping
    ASSERT_TRUE(writer.add("note.txt", std::string_view("hello")));
    const std::string path = dir.file("t.asset");
    ASSERT_TRUE(writeAllAtomic(path, writer.finish().value()));
    auto package = pack::openPackage(path, "");
    ASSERT_TRUE(package) << package.message();
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    auto bytes = package.value()->shareBytes("big.png");
    ASSERT_TRUE(bytes) << bytes.message();
    EXPECT_EQ(bytes.value(), big);
    EXPECT_EQ(package.value()->textAsset("note.txt")->text(), "hello");
}

}  // namespace
}  // namespace velmo

/*
 * Checks reading and writing picture files on disk. Real pictures go through readPictureFile in
 * several channel counts, are written back as PNG or JPEG and read again, and bad paths,
 * mismatched buffers and oversized files must be refused with a message that holds the path. Tests
 * that write work inside their own test::TempDir, and the large files are grown with resize_file
 * after a small write.
 */
#include "platform/assets/picture_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "support/test_support.h"

namespace velmo {
namespace {

std::string dataFile(const char* relative) { return (test::dataDir() / relative).string(); }

TEST(PictureFiles, ReadsRealFilesIntoTheAskedChannels) {
    for (int channels : {1, 3, 4}) {
        auto image = readPictureFile(dataFile("pictures/mondello.jpg"), channels);
        ASSERT_TRUE(image) << image.message();
        EXPECT_EQ(image->width, 1024);
        EXPECT_EQ(image->height, 512);
        EXPECT_EQ(image->channels, channels);
    }
}

TEST(PictureFiles, PngWrittenAndReadBackIsTheSamePicture) {
    test::TempDir dir;
    auto image = readPictureFile(dataFile("pictures/alpha_blend_texture.png"), 4);
    ASSERT_TRUE(image) << image.message();
    const std::string path = dir.file("copy.png");
    // The old file holds 300000 bytes, so an overwrite in place by a shorter PNG would leave a
    // tail of x bytes behind.
    test::put(path, std::string(300000, 'x'));  // a longer old file is replaced whole
    ASSERT_TRUE(writePngFile(path, *image));
    auto back = readPictureFile(path, 4);
    ASSERT_TRUE(back) << back.message();
    EXPECT_TRUE(back->pixels == image->pixels);
    EXPECT_EQ(test::entries(dir.path()).size(), 1u);  // no temporary file left behind
}

// JPEG is lossy, so only the dimensions are compared here, where the PNG test can demand equal
// pixels.
TEST(PictureFiles, JpegWrittenAndReadBackKeepsSizeAndChannels) {
    test::TempDir dir;
    auto image = readPictureFile(dataFile("pictures/fox_crop_8bit.png"), 3);
    ASSERT_TRUE(image);
    ASSERT_TRUE(writeJpegFile(dir.file("photo.jpg"), *image, 80));
    auto back = readPictureFile(dir.file("photo.jpg"), 3);
    ASSERT_TRUE(back) << back.message();
    EXPECT_EQ(back->width, 128);
    EXPECT_EQ(back->height, 96);
}

TEST(PictureFiles, FailuresNameThePathAndLeaveNoFile) {
    test::TempDir dir;
    test::put(dir.file("notes.png"), "not a picture");
    struct Case {
        std::string path;
        const char* problem;
    };
    const Case reads[] = {{dir.file("missing.png"), "No such file"}, {dir.file("notes.png"), "not a picture"}, {dir.path().string(), ""}};
    for (const Case& c : reads) {
        auto image = readPictureFile(c.path);
        ASSERT_FALSE(image) << c.path;
        EXPECT_NE(image.message().find(c.path), std::string::npos) << image.message();
        EXPECT_NE(image.message().find(c.problem), std::string::npos) << image.message();
    }

    // A 4x4 image with 4 channels needs 64 bytes and this buffer has 10, so both writers must
    // refuse it.
    const PixelImage broken{4, 4, 4, std::vector<uint8_t>(10)};
    const auto written = dir.file("broken.png");
    EXPECT_FALSE(writePngFile(written, broken));
    EXPECT_FALSE(writeJpegFile(written, broken, 80));
    // Neither refusal may create the destination, not even as an empty file.
    EXPECT_FALSE(exists(written));
    // This image is valid, which leaves the missing folder as the only reason for the write to
    // fail.
    auto good = makePixelImage(4, 4, 4).value();
    auto status = writePngFile(dir.file("no/such/folder/a.png"), good);
    ASSERT_FALSE(status);
    EXPECT_NE(status.message().find("no/such/folder/a.png"), std::string::npos) << status.message();
}

TEST(PictureFiles, AFileLargerThanAnyPictureWithinTheLimitsIsNotRead) {
    test::TempDir dir;
    const auto path = dir.file("big.png");
    // resize_file needs an existing file, so an empty one is created first.
    test::put(path, "");
    std::filesystem::resize_file(path, uint64_t{17} << 20);  // sparse: costs no disk
    auto image = readPictureFile(path, 4, PictureLimits{16, 16 * 16});  // 2 KB of pixels + 16 MB slack
    ASSERT_FALSE(image);
    EXPECT_NE(image.message().find("too large"), std::string::npos) << image.message();
    EXPECT_NE(image.message().find(path), std::string::npos) << image.message();
    // Within the byte cap the same file is read and refused for what it is.
    auto read = readPictureFile(path, 4);
    ASSERT_FALSE(read);
    EXPECT_NE(read.message().find("not a picture"), std::string::npos) << read.message();
}

// The header is read first: its declared size decides what the rest of the file may cost.
TEST(PictureFiles, TheHeaderIsJudgedBeforeTheRestIsRead) {
    test::TempDir dir;
    const std::vector<uint8_t> good = test::bytesOf(test::slurp(test::dataDir() / "pictures/fox_crop_8bit.png"));
    std::vector<uint8_t> huge = good;  // the same PNG declaring 100000 x 100000 (checksum aside)
    // In a PNG the 8-byte signature and the 4-byte length and type of IHDR come first, so the
    // width sits at byte 16 and the height at byte 20, both big-endian. 100000 is 0x000186A0 and
    // is stored as 00 01 86 A0.
    for (int i = 0; i < 2; ++i) {
        const uint32_t side = 100000;
        for (int b = 0; b < 4; ++b) huge[size_t(16 + 4 * i + b)] = uint8_t(side >> (24 - 8 * b));
    }
    struct Case {
        const char* label;
        std::vector<uint8_t> head;
        uint64_t size;  // the file is sparse up to this
        const char* problem;  // null: reads
    };
    // Each head is a complete PNG, and only the declared size or the length of the tail differs. A
    // tail of 4096 bytes must be tolerated, while 1.3 GB is out of proportion to the small picture
    // declared.
    const Case cases[] = {
        {"a declared size beyond the limits", huge, uint64_t{1} << 32, "picture too large: 100000x100000 declared"},
        {"a small picture with 1.3 GB after it", good, 1'300'000'000, "picture file too large (1300000000 bytes for a picture of"},
        {"a small picture with some bytes after it", good, good.size() + 4096, nullptr},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("picture.png");
        test::put(path, std::string_view(reinterpret_cast<const char*>(c.head.data()), c.head.size()));
        std::filesystem::resize_file(path, c.size);
        auto image = readPictureFile(path, 4);
        if (c.problem == nullptr) {
            EXPECT_TRUE(image) << c.label << ": " << image.message();
            continue;
        }
        ASSERT_FALSE(image) << c.label;
        // rfind with position 0 can match only at the start, so this demands that the message
        // begins with the path.
        EXPECT_EQ(image.message().rfind(path + ": ", 0), 0u) << image.message();
        EXPECT_NE(image.message().find(c.problem), std::string::npos) << c.label << ": " << image.message();
    }
}

}  // namespace
}  // namespace velmo

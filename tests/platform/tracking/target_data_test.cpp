// Target data files: what is written reads back the same, and damaged files are refused
// with a message that says what is wrong.
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "platform/crc32.h"
#include "platform/tracking/target_data.h"
#include "support/test_support.h"
#include "tracking_fixtures.h"

namespace velmo::test {
namespace {

using namespace velmo::tracking;

// The size checks use ASSERT because the loop and cv::norm need equal sizes. A failed ASSERT
// returns from this helper only, so the calling test carries on. The physical width is compared
// with a few float steps of tolerance, the keypoints exactly.
void expectSameTarget(const ImageTarget& a, const ImageTarget& b) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_FLOAT_EQ(a.physicalWidth, b.physicalWidth);
    ASSERT_EQ(a.keypoints.size(), b.keypoints.size());
    for (size_t i = 0; i < a.keypoints.size(); ++i) {
        EXPECT_EQ(a.keypoints[i].pt, b.keypoints[i].pt);
        EXPECT_EQ(a.keypoints[i].angle, b.keypoints[i].angle);
        EXPECT_EQ(a.keypoints[i].octave, b.keypoints[i].octave);
    }
    // The Hamming norm counts differing bits, so 0 means that the descriptors agree bit for bit.
    EXPECT_EQ(cv::norm(a.descriptors, b.descriptors, cv::NORM_HAMMING), 0);
    ASSERT_EQ(a.preview.size(), b.preview.size());
    // The infinity norm is the largest difference of a single pixel, so 0 means identical
    // pictures.
    EXPECT_EQ(cv::norm(a.preview, b.preview, cv::NORM_INF), 0);
    ASSERT_EQ(a.detail.size(), b.detail.size());
    EXPECT_EQ(cv::norm(a.detail, b.detail, cv::NORM_INF), 0);
}

TEST(TargetData, RoundTripInMemoryAndThroughAFile) {
    ImageTarget target = compiled("pictures/box.png", 0.25f);
    // A name beyond ASCII shows that lengths are counted in bytes: in UTF-8 these 6 characters
    // take 10 bytes.
    target.name = "盒子 box";
    const std::vector<uint8_t> bytes = encodeTargetData(target);
    Result<ImageTarget> decoded = decodeTargetData(bytes);
    // Stops here on failure, since the lines below dereference the result.
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    expectSameTarget(target, *decoded);
    EXPECT_FALSE(decoded->preview.empty());
    // Only the longer side is limited; the shorter one follows from it.
    EXPECT_LE(std::max(decoded->preview.cols, decoded->preview.rows), maxPreviewSide);
    EXPECT_FALSE(decoded->detail.empty());
    EXPECT_LE(std::max(decoded->detail.cols, decoded->detail.rows), detailSide);

    TempDir dir;
    // The file goes through the same comparison as the bytes in memory, so a fault in only one of
    // the two paths shows up separately.
    ASSERT_TRUE(writeTargetDataFile(dir.file("box.etd"), target).ok());
    Result<ImageTarget> read = readTargetDataFile(dir.file("box.etd"));
    ASSERT_TRUE(read.ok()) << read.message();
    expectSameTarget(target, *read);
    // The same picture compiles to the same bytes: the format is deterministic.
    EXPECT_EQ(encodeTargetData(compiled("pictures/box.png", 0.25f)), encodeTargetData(compiled("pictures/box.png", 0.25f)));
}

// Rewrites the checksum so that a change reaches the field checks behind it.
void reseal(std::vector<uint8_t>& bytes) {
    // Bytes 8 to 11 hold the size of the whole file, lowest byte first: 300 is stored as 2C 01 00
    // 00. It is rewritten too, because some cases change the length.
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<uint8_t>(size >> (8 * i));
    // The checksum covers everything from byte 16 on and not the header, so writing the size first
    // does not affect it. The buffer must hold at least the 16 header bytes.
    const uint32_t crc = crc32(std::span<const uint8_t>(bytes).subspan(16));
    for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

// Overwrites four bytes in place, lowest first, and never grows the buffer, so at + 4 must not
// exceed its size. 100000 becomes A0 86 01 00.
void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Each case damages a copy of one good file. Damage left unsealed has to be caught by the size,
// version or checksum checks; damage followed by reseal passes those and has to be caught by the
// check of the field itself.
TEST(TargetData, CorruptFilesAreRefusedWithAClearError) {
    ImageTarget target = compiled("pictures/box.png");
    target.name = "box";
    const std::vector<uint8_t> good = encodeTargetData(target);
    // The last cases count back from the end of the file, which closes with 4 bytes of preview
    // size, the preview, 4 bytes of detail size and the detail. The preview's size field therefore
    // starts 8 + detailBytes + previewBytes before the end.
    const size_t previewBytes = target.preview.total(), detailBytes = target.detail.total();
    // After the 16-byte header: name length (2) + "box" (3), then width at 21, height at 25,
    // physical width at 29, keypoint count at 33, descriptor length at 37, keypoints at 39.
    struct Case {
        // Printed when the case fails, to tell which row it was.
        const char* what;
        // Changes the bytes in place and may also change their number.
        std::function<void(std::vector<uint8_t>&)> damage;
        // Has to occur somewhere in the error; the full wording is not fixed.
        const char* message;
    };
    // Offsets from 21 on hold only for the three-letter name set above. Float fields are written
    // as their bit patterns: 0xBF800000 is -1.0 and 0x7FC00000 is a NaN. The two keypoint counts
    // reach different checks: 60000 asks for more data than the file has, while 3 is refused as a
    // count.
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }, "truncated"},
        {"header only half there", [](auto& b) { b.resize(10); }, "truncated"},
        {"wrong magic", [](auto& b) { b[0] = 'X'; }, "wrong magic"},
        {"a PNG instead", [](auto& b) { std::memcpy(b.data(), "\x89PNG", 4); }, "wrong magic"},
        {"newer version", [](auto& b) { b[4] = 3; }, "unsupported target data version 3"},
        {"version 0", [](auto& b) { b[4] = 0; }, "unsupported target data version 0"},
        {"cut short", [](auto& b) { b.resize(b.size() - 100); }, "size mismatch"},
        {"bytes appended", [](auto& b) { b.push_back(0); }, "size mismatch"},
        {"size field wrong", [](auto& b) { putU32(b, 8, static_cast<uint32_t>(b.size() + 1)); }, "size mismatch"},
        {"one bit flipped in a descriptor", [](auto& b) { b[b.size() / 2] ^= 0x10; }, "checksum mismatch"},
        {"checksum damaged", [](auto& b) { b[12] ^= 1; }, "checksum mismatch"},
        {"reserved field set", [](auto& b) { b[6] = 1; reseal(b); }, "reserved"},
        {"name longer than the file", [](auto& b) { b[16] = 0xFF; b[17] = 0x00; reseal(b); }, "target data"},
        {"zero width picture", [](auto& b) { putU32(b, 21, 0); reseal(b); }, "picture size"},
        {"huge picture", [](auto& b) { putU32(b, 25, 100000); reseal(b); }, "picture size"},
        {"negative physical width", [](auto& b) { putU32(b, 29, 0xBF800000u); reseal(b); }, "physical width"},
        {"NaN physical width", [](auto& b) { putU32(b, 29, 0x7FC00000u); reseal(b); }, "physical width"},
        {"keypoint count too large for the file", [](auto& b) { putU32(b, 33, 60000); reseal(b); }, "truncated"},
        {"keypoint count out of range", [](auto& b) { putU32(b, 33, 3); reseal(b); }, "keypoint count"},
        {"descriptor length not 32", [](auto& b) { b[37] = 64; reseal(b); }, "descriptor length"},
        {"keypoint outside the picture", [](auto& b) { putU32(b, 39, 0x49742400u); reseal(b); }, "outside the picture"},
        {"NaN keypoint", [](auto& b) { putU32(b, 43, 0x7FC00000u); reseal(b); }, "outside the picture"},
        {"preview larger than allowed", [&](auto& b) { b[b.size() - 8 - detailBytes - previewBytes] = 200; reseal(b); }, "preview size"},
        {"detail larger than allowed", [&](auto& b) { b[b.size() - 3 - detailBytes] = 0x10; reseal(b); }, "detail size"},
        {"detail cut off", [&](auto& b) { b.resize(b.size() - 1); reseal(b); }, "truncated (detail)"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one row's damage out of the next.
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        Result<ImageTarget> decoded = decodeTargetData(bytes);
        ASSERT_FALSE(decoded.ok()) << c.what;
        // Checking the text as well shows that the intended check refused the file, and not an
        // earlier one.
        EXPECT_NE(decoded.message().find(c.message), std::string::npos) << c.what << ": " << decoded.message();
    }
    // The undamaged bytes still decode, so the refusals above come from the damage and not from
    // the file they started with.
    EXPECT_TRUE(decodeTargetData(good).ok());
}

// Files of the first version end after the preview; they load, without a detail picture
// (recognition then refines by guided matching instead of alignment).
TEST(TargetData, FirstVersionFilesStillLoad) {
    ImageTarget target = compiled("pictures/box.png");
    std::vector<uint8_t> bytes = encodeTargetData(target);
    // Cuts off the detail pixels and the 4 bytes of their size, which leaves the preview as the
    // last part.
    bytes.resize(bytes.size() - 4 - target.detail.total());
    bytes[4] = 1;
    // Has to come after the cut, because both the stored size and the checksum depend on the
    // shortened bytes.
    reseal(bytes);
    Result<ImageTarget> decoded = decodeTargetData(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    EXPECT_TRUE(decoded->detail.empty());
    // The expected target loses its detail as well; otherwise the size check in expectSameTarget
    // would fail.
    target.detail = cv::Mat();
    expectSameTarget(target, *decoded);
}

TEST(TargetData, ReadingAMissingFileNamesThePath) {
    Result<ImageTarget> read = readTargetDataFile("/no/such/folder/x.etd");
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.message().find("/no/such/folder/x.etd"), std::string::npos);
}

}  // namespace
}  // namespace velmo::test

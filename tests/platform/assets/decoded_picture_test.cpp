// Decoded pictures: mip levels by their properties (sizes down to 1 x 1, colour averaged in
// linear light, data and alpha as stored, odd sides weighting every pixel alike), and the
// store: identical bytes decoded once even when asked from several threads at once, one
// budget over distinct pictures, refused pictures named.
#include "platform/assets/decoded_picture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velmo {
namespace {

PixelImage image(int w, int h, int channels, std::vector<uint8_t> pixels) {
    PixelImage out;
    out.width = w;
    out.height = h;
    out.channels = channels;
    out.pixels = std::move(pixels);
    return out;
}

struct LevelCase {
    const char* name;
    PixelImage picture;
    bool srgb;
    std::vector<std::pair<int, int>> sizes;  // every level's width and height
    std::vector<uint8_t> last;               // the 1 x 1 level
};

class MipLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(MipLevels, HaveTheirSizesAndKeepTheMean) {
    const LevelCase& c = GetParam();
    const DecodedPicture picture = makeDecodedPicture(c.picture, "case", c.srgb, true);
    ASSERT_EQ(picture.levels.size(), c.sizes.size());
    EXPECT_EQ(mipLevelCount(c.picture.width, c.picture.height), static_cast<int>(c.sizes.size()));
    for (size_t level = 0; level < c.sizes.size(); ++level) {
        EXPECT_EQ(picture.levelWidth(level), c.sizes[level].first) << level;
        EXPECT_EQ(picture.levelHeight(level), c.sizes[level].second) << level;
        EXPECT_EQ(picture.levels[level].size(),
                  static_cast<size_t>(c.sizes[level].first * c.sizes[level].second * c.picture.channels));
    }
    EXPECT_EQ(picture.levels.back(), c.last);
    EXPECT_EQ(picture.levels[0], c.picture.pixels) << "level 0 is the picture itself";
}

std::vector<uint8_t> repeat(std::vector<uint8_t> pixel, int count) {
    std::vector<uint8_t> out;
    for (int i = 0; i < count; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MipLevels,
    ::testing::Values(
        // Black and white in sRGB average to half the light, which sRGB stores as 188, not 128.
        LevelCase{"checkerSrgb", image(2, 2, 4, {0, 0, 0, 255, 255, 255, 255, 0, 255, 255, 255, 0, 0, 0, 0, 255}), true,
                  {{2, 2}, {1, 1}}, {188, 188, 188, 128}},
        LevelCase{"checkerData", image(2, 2, 4, {0, 0, 0, 255, 255, 255, 255, 0, 255, 255, 255, 0, 0, 0, 0, 255}), false,
                  {{2, 2}, {1, 1}}, {128, 128, 128, 128}},
        // Odd sides: every source pixel weighs the same, the edges included.
        LevelCase{"oddRamp", image(3, 1, 1, {0, 90, 255}), false, {{3, 1}, {1, 1}}, {115}},
        LevelCase{"oddUniform", image(5, 3, 3, repeat({10, 200, 90}, 15)), true, {{5, 3}, {2, 1}, {1, 1}}, {10, 200, 90}},
        LevelCase{"wide", image(8, 2, 1, repeat({7}, 16)), false, {{8, 2}, {4, 1}, {2, 1}, {1, 1}}, {7}},
        LevelCase{"single", image(1, 1, 4, {1, 2, 3, 4}), true, {{1, 1}}, {1, 2, 3, 4}}),
    [](const auto& test) { return std::string(test.param.name); });

std::vector<uint8_t> png(int side, uint8_t seed) {
    PixelImage pixels = image(side, side, 3, std::vector<uint8_t>(static_cast<size_t>(side * side * 3)));
    for (size_t i = 0; i < pixels.pixels.size(); ++i) pixels.pixels[i] = static_cast<uint8_t>(i * 7 + seed);
    return encodePng(pixels).value();
}

TEST(PictureStore, IdenticalBytesAreDecodedOnceAcrossThreads) {
    PictureStore store;
    const std::vector<uint8_t> bytes = png(64, 1);
    std::vector<std::shared_ptr<const DecodedPicture>> got(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i) {
        threads.emplace_back([&, i] { got[i] = store.decode(bytes, "a.png", true, true).value(); });
    }
    for (std::thread& t : threads) t.join();
    for (const auto& picture : got) EXPECT_EQ(picture, got[0]);
    EXPECT_EQ(store.decodes(), 1u);
    EXPECT_EQ(store.pixelsCharged(), 64u * 64u);
    EXPECT_EQ(store.bytesHeld(), got[0]->bytes());
    // The same bytes used as data are another picture (other levels).
    EXPECT_NE(store.decode(bytes, "a.png", false, true).value(), got[0]);
    EXPECT_EQ(store.decodes(), 2u);
}

TEST(PictureStore, OneBudgetOverDistinctPicturesRefusesTheOneBeyondIt) {
    PictureStore store(PictureBudget{2 * 64 * 64});
    ASSERT_TRUE(store.decode(png(64, 1), "a.png", true, false));
    ASSERT_TRUE(store.decode(png(64, 1), "a again.png", true, false)) << "equal bytes cost nothing more";
    ASSERT_TRUE(store.decode(png(64, 2), "b.png", true, false));
    auto refused = store.decode(png(64, 3), "c.png", true, false);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.message().find("c.png"), std::string::npos) << refused.message();
    EXPECT_NE(refused.message().find("64x64"), std::string::npos) << refused.message();
    EXPECT_NE(refused.message().find("8192"), std::string::npos) << "names the budget: " << refused.message();
    EXPECT_EQ(store.pixelsCharged(), 2u * 64 * 64);

    // A picture that fails to decode gives its pixels back to the budget.
    PictureStore other(PictureBudget{64 * 64});
    std::vector<uint8_t> cut = png(64, 4);
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(other.decode(cut, "cut.png", true, false));
    EXPECT_EQ(other.pixelsCharged(), 0u);
    EXPECT_TRUE(other.decode(png(64, 5), "d.png", true, false));
}

}  // namespace
}  // namespace velmo

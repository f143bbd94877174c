/*
 * Checks how text becomes textured quads: a glyph atlas rasterises characters into a one-channel
 * image, and a layout places one quad per visible glyph with coordinates into that image. Most
 * tests use a fixture that opens an atlas with default arguments; the tests of a full atlas and of
 * failed opening call open themselves with their own sizes or paths. Two counters on the atlas
 * matter throughout: the revision moves when pixels are added, the generation when glyph places
 * are given up. The layout cache is checked against both the atlas's direct result and the
 * generation, since a kept layout is useful only while its coordinates still point at the same
 * glyphs.
 */
#include "platform/text/glyph_atlas.h"
#include "platform/text/text_layout_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "support/test_support.h"

namespace velmo {
namespace {

class GlyphAtlasTest : public testing::Test {
protected:
    // A fatal assertion here makes GoogleTest skip the test body, so no test dereferences a null
    // atlas when no font can be opened.
    void SetUp() override {
        auto opened = GlyphAtlas::open();
        ASSERT_TRUE(opened) << opened.message() << " (scripts/setup installs fonts-noto-cjk)";
        atlas = std::move(opened.value());
    }

    // Sum of the coverage under a quad's atlas rectangle.
    uint64_t coverage(const GlyphQuad& q) const {
        // Turns the quad's 0..1 coordinates back into texel edges and adds up the bytes inside,
        // with the max edges excluded. A result of 0 means the quad would draw nothing.
        const PixelImage& p = atlas->pixels();
        // Rounding is needed because the float product can land just below a whole number:
        // 29.999998 would truncate to 29 and shift the rectangle by a column.
        const int x0 = int(std::lround(q.uvMin.x * float(p.width))), x1 = int(std::lround(q.uvMax.x * float(p.width)));
        const int y0 = int(std::lround(q.uvMin.y * float(p.height))), y1 = int(std::lround(q.uvMax.y * float(p.height)));
        uint64_t sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) sum += p.pixels[size_t(y) * size_t(p.width) + size_t(x)];
        return sum;
    }

    // The number of text lines a layout's quads sit on (by their distinct tops' bands).
    static std::set<int> lineBands(const TextLayout& layout, float lineHeight) {
        // Uses each quad's vertical centre, so tall and short glyphs of one line share a band.
        // With a line height of 30, a quad from 33 to 57 has its centre at 45 and falls in band 1.
        std::set<int> bands;
        for (const GlyphQuad& q : layout.quads) bands.insert(int(std::floor((q.min.y + q.max.y) * 0.5f / lineHeight)));
        return bands;
    }

    // GoogleTest builds a new fixture for each test, so every test starts with its own atlas and
    // sees no glyphs added by another.
    std::unique_ptr<GlyphAtlas> atlas;
};

struct ErrorText {
    const char* text;
    // Counts characters, not bytes: 文件不存在 is 15 bytes of UTF-8 but 5 glyphs.
    size_t glyphs;
};

// The Chinese texts of the error panel.
const ErrorText errorTexts[] = {
    {"文件不存在", 5}, {"文件路径错误", 6}, {"加载文件失败(文件空)", 11}, {"加载文件失败", 6}, {"加载AR文件失败", 8},
};

TEST_F(GlyphAtlasTest, DefaultFontIsFoundAndUsed) {
    const std::string path = defaultFontPath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(atlas->fontPath(), path);
    EXPECT_EQ(atlas->pixels().channels, 1);
    // The pixel-exact checks in the next test multiply by 1024 and depend on this default size.
    EXPECT_EQ(atlas->pixels().width, 1024);
}

TEST_F(GlyphAtlasTest, ErrorTextsHaveOneCoveredQuadPerGlyph) {
    for (const ErrorText& e : errorTexts) {
        SCOPED_TRACE(e.text);
        const TextLayout layout = atlas->layout(e.text, 32.0f);
        ASSERT_EQ(layout.quads.size(), e.glyphs);
        EXPECT_GT(layout.size.x, 0.0f);
        EXPECT_GT(layout.size.y, 0.0f);
        // Starts far to the left so that the first glyph passes the ordering check too.
        float previousX = -1e9f;
        for (const GlyphQuad& q : layout.quads) {
            EXPECT_GT(coverage(q), 0u);
            EXPECT_GE(q.uvMin.x, 0.0f);
            EXPECT_GE(q.uvMin.y, 0.0f);
            EXPECT_LE(q.uvMax.x, 1.0f);
            EXPECT_LE(q.uvMax.y, 1.0f);
            // Pixel-exact: the quad is as large as its atlas rectangle.
            EXPECT_FLOAT_EQ(q.max.x - q.min.x, (q.uvMax.x - q.uvMin.x) * 1024.0f);
            EXPECT_FLOAT_EQ(q.max.y - q.min.y, (q.uvMax.y - q.uvMin.y) * 1024.0f);
            EXPECT_GT(q.min.x, previousX);  // left to right
            previousX = q.min.x;
            EXPECT_GE(q.min.y, 0.0f);
            EXPECT_LE(q.max.y, layout.size.y);
            // Two pixels of slack on both sides, because a glyph's ink may reach a little past its
            // advance width. Vertically the quads get no slack.
            EXPECT_GE(q.min.x, -2.0f);
            EXPECT_LE(q.max.x, layout.size.x + 2.0f);
        }
    }
}

TEST_F(GlyphAtlasTest, RepeatedCharactersShareOneAtlasPlace) {
    const TextLayout layout = atlas->layout("加载文件失败(文件空)", 24.0f);
    ASSERT_EQ(layout.quads.size(), 11u);
    // 文 is glyph 2 and 7, 件 is 3 and 8.
    EXPECT_EQ(layout.quads[2].uvMin, layout.quads[7].uvMin);
    EXPECT_EQ(layout.quads[3].uvMin, layout.quads[8].uvMin);
    // Without this, the two checks above would also pass if every glyph were given the same place.
    EXPECT_NE(layout.quads[2].uvMin, layout.quads[3].uvMin);
}

TEST_F(GlyphAtlasTest, WidthGrowsWithTheTextAndTheSize) {
    const float w2 = atlas->layout("加载", 24.0f).size.x;
    const float w4 = atlas->layout("加载文件", 24.0f).size.x;
    const float w6 = atlas->layout("加载文件失败", 24.0f).size.x;
    EXPECT_LT(w2, w4);
    EXPECT_LT(w4, w6);
    EXPECT_NEAR(w4, 2.0f * w2, 2.0f);  // CJK characters are one em wide
    // Two characters of one em at 24 pixels give 2 * 24 = 48.
    EXPECT_NEAR(w2, 48.0f, 2.0f);
    const TextLayout big = atlas->layout("加载文件失败", 48.0f);
    EXPECT_NEAR(big.size.x, 2.0f * w6, 3.0f);
    EXPECT_NEAR(big.size.y, 2.0f * atlas->layout("加载文件失败", 24.0f).size.y, 2.0f);
}

TEST_F(GlyphAtlasTest, WrapsAtMaxWidthBetweenCjkCharactersAndAtSpaces) {
    const float oneLine = atlas->layout("加", 20.0f).size.y;
    const float em = atlas->layout("加", 20.0f).size.x;
    // An em is about 20 pixels, so the limit is about 90: four characters take 80 and a fifth
    // would need 100.
    const TextLayout wrapped = atlas->layout("加载文件失败加载文件失败", 20.0f, 4.5f * em);
    EXPECT_EQ(wrapped.quads.size(), 12u);
    EXPECT_EQ(lineBands(wrapped, oneLine).size(), 3u);  // 4 + 4 + 4
    EXPECT_NEAR(wrapped.size.y, 3.0f * oneLine, 0.01f);
    EXPECT_LE(wrapped.size.x, 4.5f * em);
    for (const GlyphQuad& q : wrapped.quads) EXPECT_LE(q.max.x, 4.5f * em + 1.0f);

    // Latin words stay whole: "hello world" fits, "again" goes to the next line.
    const float helloWorld = atlas->layout("hello world", 20.0f).size.x;
    const TextLayout latin = atlas->layout("hello world again", 20.0f, helloWorld + 1.0f);
    // Three words of five letters; the spaces yield no quads, which is why index 9 is the "d" of
    // "world" and index 10 starts "again".
    EXPECT_EQ(latin.quads.size(), 15u);
    EXPECT_EQ(lineBands(latin, oneLine).size(), 2u);
    // The space at the break does not count towards the line's width.
    EXPECT_FLOAT_EQ(latin.size.x, helloWorld);
    const GlyphQuad& a = latin.quads[10];  // first glyph of "again"
    EXPECT_LT(a.min.x, 5.0f);
    EXPECT_GT(a.min.y, latin.quads[9].max.y - 1.0f);

    // A closing mark stays with the character before it.
    const TextLayout paren = atlas->layout("文件空)", 20.0f, 3.1f * em);
    // Three characters take 3 em of the 3.1 allowed, so the closing mark does not fit behind them.
    // Left alone on line two it would break the rule, so 空 is carried down with it, giving 2 + 2.
    ASSERT_EQ(paren.quads.size(), 4u);
    EXPECT_EQ(lineBands(paren, oneLine).size(), 2u);
    // The tops are compared loosely because the two glyphs differ in height even on one line.
    EXPECT_NEAR(paren.quads[2].min.y, paren.quads[3].min.y, 0.3f * oneLine);  // 空 moved down with it

    // A word wider than the line breaks where it overflows instead of running past it.
    const TextLayout longWord = atlas->layout("abcdefghijklmnopqrstuvwxyz", 20.0f, 60.0f);
    EXPECT_EQ(longWord.quads.size(), 26u);
    EXPECT_GT(lineBands(longWord, oneLine).size(), 3u);
    for (const GlyphQuad& q : longWord.quads) EXPECT_LE(q.max.x, 62.0f);
}

TEST_F(GlyphAtlasTest, NewlineBreaksAndAlignmentShiftsShorterLines) {
    const TextLayout one = atlas->layout("文件", 30.0f);
    const TextLayout left = atlas->layout("文件\n不存在", 30.0f);
    // The newline itself yields no quad: indices 0 and 1 are the first line, 2 to 4 the second.
    ASSERT_EQ(left.quads.size(), 5u);
    EXPECT_NEAR(left.size.y, 2.0f * one.size.y, 0.01f);
    EXPECT_FLOAT_EQ(left.size.x, atlas->layout("不存在", 30.0f).size.x);
    EXPECT_NEAR(left.quads[2].min.x, left.quads[0].min.x, 3.0f);  // the second line starts at the left again
    EXPECT_GT(left.quads[2].min.y, left.quads[0].max.y - 1.0f);

    // About 90 - 60 = 30 pixels, so right alignment moves the first line by about 30 and centring
    // by about 15.
    const float gap = left.size.x - one.size.x;
    const TextLayout right = atlas->layout("文件\n不存在", 30.0f, 0.0f, TextAlign::right);
    const TextLayout centre = atlas->layout("文件\n不存在", 30.0f, 0.0f, TextAlign::center);
    // Shifts are rounded to whole pixels, which keeps quads and atlas texels lined up.
    EXPECT_FLOAT_EQ(right.quads[0].min.x - left.quads[0].min.x, std::round(gap));
    EXPECT_FLOAT_EQ(centre.quads[0].min.x - left.quads[0].min.x, std::round(gap * 0.5f));
    EXPECT_FLOAT_EQ(right.quads[2].min.x, left.quads[2].min.x);  // the widest line does not move
    EXPECT_EQ(right.size, left.size);
}

TEST_F(GlyphAtlasTest, RevisionMovesOnlyWhenGlyphsAreAdded) {
    const uint64_t start = atlas->revision();
    atlas->layout("文件不存在", 32.0f);
    const uint64_t afterFirst = atlas->revision();
    EXPECT_GT(afterFirst, start);
    // A copy, so that the later comparison is with the image as it was at this moment.
    const std::vector<uint8_t> pixels = atlas->pixels().pixels;

    atlas->layout("文件不存在", 32.0f);
    atlas->layout("不存在", 32.0f);
    atlas->layout("在文", 32.0f);
    EXPECT_EQ(atlas->revision(), afterFirst);
    EXPECT_TRUE(atlas->pixels().pixels == pixels);

    atlas->layout("加载", 32.0f);
    const uint64_t afterNew = atlas->revision();
    EXPECT_GT(afterNew, afterFirst);
    atlas->layout("文件", 40.0f);  // same characters, another size: new glyphs
    EXPECT_GT(atlas->revision(), afterNew);
    atlas->layout("   ", 32.0f);  // spaces add no pixels
    // Read after the first layout of spaces, so that call may still move the revision; only the
    // repeat must leave it alone.
    const uint64_t afterSpaces = atlas->revision();
    atlas->layout("   ", 32.0f);
    EXPECT_EQ(atlas->revision(), afterSpaces);
}

TEST_F(GlyphAtlasTest, InvalidUtf8ShowsReplacementCharacters) {
    const TextLayout replacement = atlas->layout("\xEF\xBF\xBD", 24.0f);  // U+FFFD itself
    ASSERT_EQ(replacement.quads.size(), 1u);
    const TextLayout broken = atlas->layout("\xFF" "文件" "\xC3", 24.0f);
    // 0xFF can never start a UTF-8 sequence, and 0xC3 announces a second byte that never comes.
    // Each gives one replacement glyph: 1 + 2 + 1 = 4.
    ASSERT_EQ(broken.quads.size(), 4u);
    EXPECT_EQ(broken.quads[0].uvMin, replacement.quads[0].uvMin);
    EXPECT_EQ(broken.quads[3].uvMin, replacement.quads[0].uvMin);
    // Built from a character list because a plain literal would end at the zero byte. It mixes
    // stray continuation bytes, an invalid lead byte, a cut-off sequence, an encoded surrogate and
    // control characters.
    const std::string noise = {'\x80', '\xBF', '\xF8', '\xF0', '\x9F', '\xED', '\xA0', '\x80', '\0', '\x01', '\r'};
    const TextLayout junk = atlas->layout(noise, 24.0f, 30.0f);
    for (const GlyphQuad& q : junk.quads) EXPECT_GT(coverage(q), 0u);
}

TEST_F(GlyphAtlasTest, NothingToShowGivesAnEmptyLayout) {
    // NaN needs its own case, since every ordered comparison with it is false and a plain "size <=
    // 0" test would let it through.
    for (float size : {0.0f, -5.0f, NAN, INFINITY}) EXPECT_TRUE(atlas->layout("文件", size).quads.empty()) << size;
    const TextLayout empty = atlas->layout("", 24.0f);
    EXPECT_TRUE(empty.quads.empty());
    EXPECT_EQ(empty.size, glm::vec2(0.0f));
}

TEST(GlyphAtlas, AFullAtlasResetsAndThenGrows) {
    auto opened = GlyphAtlas::open("", 64);
    ASSERT_TRUE(opened) << opened.message();
    GlyphAtlas& atlas = *opened.value();
    const uint64_t generation = atlas.generation();
    atlas.layout("文件", 20.0f);
    atlas.layout("不存在", 20.0f);
    EXPECT_GT(atlas.generation(), generation);  // a 64 x 64 atlas holds about 6 such glyphs
    // The second text fits by itself, so a reset is enough and the size stays. Growth is left for
    // a text that cannot fit even in an emptied atlas.
    EXPECT_EQ(atlas.pixels().width, 64);

    const std::string many = "加载文件失败路径错误不存在文";  // 14 glyphs: more than fit at 64 x 64
    const TextLayout layout = atlas.layout(many, 20.0f);
    EXPECT_EQ(layout.quads.size(), 14u);
    EXPECT_GT(atlas.pixels().width, 64);
    EXPECT_EQ(atlas.pixels().pixels.size(), size_t(atlas.pixels().width) * size_t(atlas.pixels().height));
    // The atlas grows during this one call, so quads placed early must still agree with those
    // placed late. A stale position for the first 文 would show up as a 14th place.
    std::set<std::pair<float, float>> places;
    for (const GlyphQuad& q : layout.quads) places.insert({q.uvMin.x, q.uvMin.y});
    EXPECT_EQ(places.size(), 13u);  // 文 is there twice, every other glyph once
}

// A host's error text of 10 MB: only what fits in the box is laid out, and only the first
// maxLayoutBytes are read at all (whole characters).
TEST_F(GlyphAtlasTest, AHugeTextLaysOutWhatFitsAndReadsABoundedPart) {
    std::string huge;
    while (huge.size() < (size_t{10} << 20)) huge += "加载文件失败 file not found ";
    const float lineHeight = atlas->layout("文", 20.0f).size.y;
    ASSERT_GT(lineHeight, 0.0f);

    const TextLayout boxed = atlas->layout(huge, 20.0f, 300.0f, TextAlign::center, 5.5f * lineHeight);
    // Only whole lines are kept: a box of 5.5 line heights shows 5.
    EXPECT_EQ(boxed.size.y, 5.0f * lineHeight);
    EXPECT_EQ(lineBands(boxed, lineHeight).size(), 5u);
    EXPECT_LE(boxed.size.x, 300.0f);
    const TextLayout tiny = atlas->layout(huge, 20.0f, 300.0f, TextAlign::left, 1.0f);
    EXPECT_EQ(tiny.size.y, lineHeight);  // the first line shows even in a box too low for it
    EXPECT_FALSE(tiny.quads.empty());

    const TextLayout unboxed = atlas->layout(huge, 20.0f);
    EXPECT_GT(unboxed.quads.size(), 1000u);
    // Each character here takes at least one byte, so the byte limit also bounds the number of
    // quads.
    EXPECT_LE(unboxed.quads.size(), maxLayoutBytes);

    // The three bytes of 文 start at the last permitted byte. Cutting inside it would leave a
    // broken sequence, so the whole character is dropped and one byte of the limit stays unused.
    const std::string straddling = std::string(maxLayoutBytes - 1, 'a') + "文b";
    EXPECT_EQ(laidOutPart(straddling).size(), maxLayoutBytes - 1);
    EXPECT_EQ(laidOutPart("文件").size(), 6u);
}

TEST_F(GlyphAtlasTest, TheCacheLaysATextOutOnlyWhenItOrItsSettingsChange) {
    TextLayoutCache cache;
    // Only the addresses matter: the cache receives them as const void* and keeps a separate
    // layout for each.
    int a = 0, b = 0;  // two owners
    const TextLayoutSettings settings{20.0f, 200.0f, 100.0f, TextAlign::center};
    struct Step {
        const void* owner;
        std::string text;
        TextLayoutSettings settings;
        // Ends a frame before the step's layout. An owner used in the frame just ended keeps its
        // layout, so the count stays at 1 in the steps that set this.
        bool endFrameFirst;
        uint64_t made;  // layouts made so far after the step
    };
    TextLayoutSettings wider = settings;
    wider.maxWidth = 300.0f;
    // Exactly as long as the part a layout reads, so text appended to it in the last step changes
    // nothing and the count stays at 5.
    const std::string longText = std::string(maxLayoutBytes, 'x');
    const Step steps[] = {
        {&a, "文件不存在", settings, false, 1},
        {&a, "文件不存在", settings, true, 1},  // the next frame, the same text
        {&a, "文件不存在", settings, true, 1},
        {&b, "文件不存在", settings, false, 2},  // another element
        {&a, "文件路径错误", settings, false, 3},
        {&a, "文件路径错误", wider, false, 4},
        {&a, longText, settings, false, 5},
        {&a, longText + "beyond what layout reads", settings, false, 5},
    };
    for (const Step& step : steps) {
        if (step.endFrameFirst) cache.endFrame();
        const TextLayout& got = cache.layout(*atlas, step.owner, step.text, step.settings);
        // Laid out directly by the atlas as the reference; it bypasses the cache and so does not
        // add to layoutsMade.
        const TextLayout fresh = atlas->layout(step.text, step.settings.pixelSize, step.settings.maxWidth, step.settings.align,
                                               step.settings.maxHeight);
        EXPECT_EQ(cache.layoutsMade(), step.made) << step.text.substr(0, 20);
        EXPECT_EQ(got.quads.size(), fresh.quads.size());
        EXPECT_EQ(got.size, fresh.size);
    }
    // An owner not shown for a whole frame is forgotten; a reset of the atlas redoes layouts.
    cache.endFrame();
    cache.endFrame();
    cache.layout(*atlas, &a, "文件路径错误", settings);
    EXPECT_EQ(cache.layoutsMade(), 6u);
}

TEST(GlyphAtlas, TheCacheLaysOutAgainAfterTheAtlasMovedItsGlyphs) {
    auto opened = GlyphAtlas::open("", 64);
    ASSERT_TRUE(opened);
    GlyphAtlas& atlas = *opened.value();
    TextLayoutCache cache;
    int owner = 0;
    cache.layout(atlas, &owner, "文件", {20.0f});
    const uint64_t generation = atlas.generation();
    atlas.layout("加载失败路径错误不存在", 20.0f);  // more than a 64 x 64 atlas holds: a reset
    // Fatal, because the checks below would prove nothing if the glyphs had kept their places.
    ASSERT_GT(atlas.generation(), generation);
    // Owner, text and settings are the same as before and no frame has ended, so only the changed
    // generation can cause the second layout. The kept coordinates would point at places the atlas
    // has since given up.
    const TextLayout& again = cache.layout(atlas, &owner, "文件", {20.0f});
    EXPECT_EQ(cache.layoutsMade(), 2u);
    EXPECT_EQ(again.quads.size(), 2u);
}

TEST(GlyphAtlas, OpenFailsCleanlyOnABadFont) {
    test::TempDir dir;
    test::put(dir.file("not-a-font.ttf"), "this is not a font");
    // Covers both a path that does not exist and a file that exists but holds no font; the message
    // must name the path in either case.
    for (const std::string& path : {dir.file("missing.ttc"), dir.file("not-a-font.ttf")}) {
        auto opened = GlyphAtlas::open(path);
        ASSERT_FALSE(opened);
        EXPECT_NE(opened.message().find(path), std::string::npos) << opened.message();
    }
    EXPECT_FALSE(GlyphAtlas::open("", 10));
    // At one byte per pixel, a square with 1,048,576 pixels a side would need 2^40 bytes, so the
    // size must be refused just like the tiny one above.
    EXPECT_FALSE(GlyphAtlas::open("", 1 << 20));
}

}  // namespace
}  // namespace velmo

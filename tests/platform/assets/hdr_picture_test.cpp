// The Radiance HDR reader: hand-written files in each scanline form and orientation with
// values worked out by hand, a real CC0 panorama against the mean colour its converter
// measured, and broken or oversized files refused by name before any pixel memory exists.
#include "platform/assets/hdr_picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "largest_allocation.h"
#include "support/test_support.h"

namespace velmo {
namespace {

using Bytes = std::vector<uint8_t>;

// A string literal passed here ends at its first zero byte, so data that contains zeros has to be
// appended as a Bytes list.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// The empty line ends the header; the resolution line comes after it, and pixel data follows
// directly behind that line's newline.
Bytes header(const std::string& resolution) { return text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n" + resolution + "\n"); }

// The value of mantissa m under exponent byte e: (m + 0.5) * 2^(e - 136).
float rgbe(int m, int e) { return (static_cast<float>(m) + 0.5f) * std::ldexp(1.0f, e - 136); }

struct Pixel {
    float r, g, b;
};
// Rows are stored top first with three floats per pixel: in a picture 2 wide, (1, 1) starts at (1
// * 2 + 1) * 3 = 9. Coordinates are not checked, so the test checks the picture's size before it
// calls this.
Pixel at(const HdrImage& image, int x, int y) {
    const float* p = &image.rgb[(static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 3];
    return {p[0], p[1], p[2]};
}

// Each case is a complete file in memory, and only the pixels that tell the scanline forms apart
// are listed.
TEST(HdrPicture, EveryScanlineFormAndOrientationGivesTheValuesWrittenByHand) {
    // A run-length row of 8: red 200 throughout, green 100 x4 then 50 x4, blue as literals
    // 0..7, exponent 129 throughout.
    Bytes rle = {2, 2, 0, 8, 128 + 8, 200, 128 + 4, 100, 128 + 4, 50, 8, 0, 1, 2, 3, 4, 5, 6, 7, 128 + 8, 129};
    struct Case {
        const char* what;
        Bytes bytes;
        int width, height;
        // Expected pixels: (x, y) -> value
        std::vector<std::pair<std::pair<int, int>, Pixel>> expected;
    };
    // A run-length row starts with 2, 2 and its width in two bytes; after that a count above 128
    // means a run of count - 128. The flat rows are narrower than 8 pixels, the least width for
    // run-length rows. With +Y the first row written is the bottom one, so the 10 lands at y = 1,
    // and with -X the first pixel is the rightmost. Exponent 0 means black whatever the mantissas
    // are, hence 9, 9, 9, 0 gives zeros. In the old form 1, 1, 1, n repeats the last pixel: 1 + 3
    // + (1 << 8) = 260.
    const Case cases[] = {
        {"run-length row", header("-Y 1 +X 8") + rle, 8, 1,
         {{{0, 0}, {rgbe(200, 129), rgbe(100, 129), rgbe(0, 129)}},
          {{5, 0}, {rgbe(200, 129), rgbe(50, 129), rgbe(5, 129)}},
          {{7, 0}, {rgbe(200, 129), rgbe(50, 129), rgbe(7, 129)}}}},
        {"flat rows, top-down", header("-Y 2 +X 2") + Bytes{128, 0, 0, 129, 0, 128, 0, 129, 0, 0, 128, 129, 9, 9, 9, 0}, 2, 2,
         {{{0, 0}, {rgbe(128, 129), rgbe(0, 129), rgbe(0, 129)}}, {{1, 0}, {rgbe(0, 129), rgbe(128, 129), rgbe(0, 129)}},
          {{0, 1}, {rgbe(0, 129), rgbe(0, 129), rgbe(128, 129)}}, {{1, 1}, {0.0f, 0.0f, 0.0f}}}},
        {"flat rows, bottom-up", header("+Y 2 +X 1") + Bytes{10, 0, 0, 130, 20, 0, 0, 130}, 1, 2,
         {{{0, 0}, {rgbe(20, 130), rgbe(0, 130), rgbe(0, 130)}}, {{0, 1}, {rgbe(10, 130), rgbe(0, 130), rgbe(0, 130)}}}},
        {"flat row, right to left", header("-Y 1 -X 2") + Bytes{10, 0, 0, 130, 20, 0, 0, 130}, 2, 1,
         {{{0, 0}, {rgbe(20, 130), rgbe(0, 130), rgbe(0, 130)}}, {{1, 0}, {rgbe(10, 130), rgbe(0, 130), rgbe(0, 130)}}}},
        {"old repeats: a pixel, 3 repeats, then a second marker in a row counts 1 << 8",
         header("-Y 1 +X 260") + Bytes{64, 32, 16, 129, 1, 1, 1, 3, 1, 1, 1, 1}, 260, 1,
         {{{0, 0}, {rgbe(64, 129), rgbe(32, 129), rgbe(16, 129)}}, {{3, 0}, {rgbe(64, 129), rgbe(32, 129), rgbe(16, 129)}},
          {{259, 0}, {rgbe(64, 129), rgbe(32, 129), rgbe(16, 129)}}}},
        {"CR LF header, no FORMAT line, another program name",
         text("#?RGBE\r\nEXPOSURE=2.0\r\n\r\n-Y 1 +X 1\r\n") + Bytes{1, 2, 3, 140}, 1, 1,
         {{{0, 0}, {rgbe(1, 140), rgbe(2, 140), rgbe(3, 140)}}}},
    };
    for (const Case& c : cases) {
        Result<HdrImage> image = decodeRadianceHdr(c.bytes, "hand.hdr");
        ASSERT_TRUE(image) << c.what << ": " << image.message();
        EXPECT_EQ(image->width, c.width) << c.what;
        EXPECT_EQ(image->height, c.height) << c.what;
        // Checked with ASSERT because at() indexes this vector without a check of its own.
        ASSERT_EQ(image->rgb.size(), static_cast<size_t>(c.width * c.height * 3)) << c.what;
        for (const auto& [xy, want] : c.expected) {
            const Pixel got = at(*image, xy.first, xy.second);
            EXPECT_FLOAT_EQ(got.r, want.r) << c.what << " at " << xy.first << "," << xy.second;
            EXPECT_FLOAT_EQ(got.g, want.g) << c.what << " at " << xy.first << "," << xy.second;
            EXPECT_FLOAT_EQ(got.b, want.b) << c.what << " at " << xy.first << "," << xy.second;
        }
    }
}

TEST(HdrPicture, ARealPanoramaHasTheMeanColourItsConverterMeasured) {
    // park.hdr: 512 x 256, run-length encoded, its sun repaired; the data's notes give its
    // solid-angle-weighted mean colour as (0.353, 0.404, 0.442).
    std::ifstream in(test::dataDir() / "pictures" / "park.hdr", std::ios::binary);
    ASSERT_TRUE(in);
    const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Result<HdrImage> image = decodeRadianceHdr(bytes, "park.hdr");
    ASSERT_TRUE(image) << image.message();
    ASSERT_EQ(image->width, 512);
    ASSERT_EQ(image->height, 256);
    // The mean must be weighted: all rows hold the same number of pixels, but a row near the top
    // or bottom covers a much smaller part of the sphere than one at the horizon.
    double sum[3] = {0, 0, 0}, weight = 0, brightest = 0;
    for (int y = 0; y < image->height; ++y) {
        // The sine of the angle from the pole to the row's centre is proportional to the area its
        // pixels cover. For 256 rows it is about 0.006 in row 0 and nearly 1 in row 127.
        const double w = std::sin((y + 0.5) / image->height * 3.14159265358979);
        for (int x = 0; x < image->width; ++x) {
            const Pixel p = at(*image, x, y);
            // Checked before the pixel is added, since one NaN or infinity would spoil the sums
            // and hide which value was at fault.
            ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b) && p.r >= 0 && p.g >= 0 && p.b >= 0);
            sum[0] += w * p.r;
            sum[1] += w * p.g;
            sum[2] += w * p.b;
            brightest = std::max(brightest, double(p.r + p.g + p.b));
        }
        // Adds the row's weight once for each of its pixels, so that a picture of value 1
        // throughout would have a mean of 1.
        weight += w * image->width;
    }
    EXPECT_NEAR(sum[0] / weight, 0.353, 0.002);
    EXPECT_NEAR(sum[1] / weight, 0.404, 0.002);
    EXPECT_NEAR(sum[2] / weight, 0.442, 0.002);
    EXPECT_GT(brightest, 1000.0) << "the sun is far brighter than white";
}

// Every case must fail with its own message, must name the picture, and must not have asked for a
// large block of memory on the way.
TEST(HdrPicture, RefusesBrokenAndOversizedPicturesByNameWithoutAllocating) {
    // One complete row 8 wide in 12 bytes: the marker, then for red, green, blue and exponent a
    // single run of 8.
    const Bytes row8 = {2, 2, 0, 8, 128 + 8, 1, 128 + 8, 1, 128 + 8, 1, 128 + 8, 129};
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    // Messages are matched as fragments. "rows missing" declares 8000 rows of 8 and holds one; its
    // pixels would take 8000 * 8 * 3 * 4 = 768000 bytes, so it also shows that the data's length
    // is weighed before the buffer is made. The overruns are small: a run of 9 or 9 literals in a
    // row of 8, and one pixel plus 2 repeats in a row of 2.
    const Case cases[] = {
        {"empty", {}, "empty file"},
        {"a PNG", text("\x89PNG\r\n\x1a\n...."), "not a Radiance HDR picture"},
        {"no end of header", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n"), "truncated HDR header"},
        {"no resolution line", text("#?RADIANCE\n\n-Y 4"), "truncated HDR resolution line"},
        {"XYZ colours", text("#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 4 +X 4\n"), "unsupported HDR format 32-bit_rle_xyze"},
        {"column-major", text("#?RADIANCE\n\n+X 4 -Y 4\n"), "unsupported HDR orientation"},
        {"garbled size", text("#?RADIANCE\n\n-Y four +X 4\n"), "unreadable HDR resolution line"},
        {"a size of ten digits", text("#?RADIANCE\n\n-Y 1000000000 +X 4\n"), "unreadable HDR resolution line"},
        {"empty size", text("#?RADIANCE\n\n-Y 0 +X 4\n"), "is empty"},
        {"huge", text("#?RADIANCE\n\n-Y 100000 +X 100000\n"), "too large: 100000x100000 declared"},
        {"too wide for the limit", text("#?RADIANCE\n\n-Y 1 +X 8193\n"), "too large: 8193x1 declared"},
        {"rows missing", header("-Y 8000 +X 8") + row8, "truncated HDR data"},
        {"cut inside a row", header("-Y 2 +X 8") + row8 + Bytes(row8.begin(), row8.begin() + 6), "truncated HDR data (row 1 of 2)"},
        {"row of another width", header("-Y 1 +X 9") + Bytes{2, 2, 0, 8, 0, 0, 0, 0, 0}, "corrupt HDR data (row 0 of 1)"},
        {"run past the row", header("-Y 1 +X 8") + Bytes{2, 2, 0, 8, 128 + 9, 1}, "a run past the end of the row"},
        {"literals past the row", header("-Y 1 +X 8") + Bytes{2, 2, 0, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "a run past the end"},
        {"old repeat past the row", header("-Y 1 +X 2") + Bytes{5, 5, 5, 130, 1, 1, 1, 2}, "a run past the end of the row"},
        {"old repeat first", header("-Y 1 +X 2") + Bytes{1, 1, 1, 1, 5, 5, 5, 130}, "a repeat before the row's first pixel"},
    };
    for (const Case& c : cases) {
        // Reset right before the call, because the counter keeps the largest request so far and
        // building the cases has allocated too.
        test::largestAllocation = 0;
        Result<HdrImage> image = decodeRadianceHdr(c.bytes, "sky.hdr");
        ASSERT_FALSE(image) << c.what;
        EXPECT_NE(image.message().find(c.message), std::string::npos) << c.what << ": " << image.message();
        // rfind at position 0 finds only a prefix, so the message has to begin with the picture's
        // name.
        EXPECT_EQ(image.message().rfind("sky.hdr: ", 0), 0u) << "the error names the picture: " << image.message();
        // 64 KiB leaves room for messages and small working buffers, yet lies far below the pixel
        // buffers that the oversized cases declare.
        EXPECT_LT(test::largestAllocation.load(), size_t{1} << 16) << c.what;
    }
}

}  // namespace
}  // namespace velmo

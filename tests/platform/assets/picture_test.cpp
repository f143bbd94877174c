/*
 * Checks decoding, inspecting and encoding PNG and JPEG pictures held in memory. Real files are
 * decoded and compared with known probe pixels, then encoded and decoded again, with pixelAt and
 * psnr doing the comparing. After that, patched, truncated and hand-built bytes must be refused
 * with messages that name the picture and the problem, and without large allocations. Those memory
 * checks share test::largestAllocation, which has to be zeroed right before the call being
 * measured and read right after it.
 */
#include "platform/assets/picture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>

#include "largest_allocation.h"
#include "support/hostile_pictures.h"
#include "support/test_support.h"

namespace velmo {
namespace {

// Reads the whole file unformatted, so whitespace bytes survive. A file that cannot be opened
// records a failure without stopping the test and gives an empty vector, so the caller goes on
// with no bytes.
std::vector<uint8_t> fileBytes(const std::string& relative) {
    std::ifstream in(test::dataDir() / relative, std::ios::binary);
    EXPECT_TRUE(in) << relative;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Widens one pixel to RGBA so that images of different channel counts can be compared: missing
// alpha becomes 255 and a grey value is copied to all three colours. The coordinates are not
// checked and must lie inside the image. In a 128-pixel-wide RGB image, x 10 and y 2 start at byte
// (2 * 128 + 10) * 3 = 798.
std::array<int, 4> pixelAt(const PixelImage& image, int x, int y) {
    std::array<int, 4> p{0, 0, 0, 255};
    const uint8_t* at = &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * size_t(image.channels)];
    for (int c = 0; c < image.channels; ++c) p[size_t(c)] = at[c];
    if (image.channels == 1) p[1] = p[2] = p[0];
    return p;
}

// Peak signal-to-noise ratio in decibels, higher meaning closer. Both images must have the same
// size and channels, since b is indexed by the length of a. A mean squared error of 65.025 gives
// 10 * log10(65025 / 65.025) = 30. Identical images would divide by zero, so they score a fixed
// 99.
double psnr(const PixelImage& a, const PixelImage& b) {
    double sum = 0.0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = double(a.pixels[i]) - double(b.pixels[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.pixels.size());
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// --- real pictures ----------------------------------------------------------------------

struct Probe {
    int x, y;
    std::array<int, 4> rgba;  // as read by an independent decoder (ImageMagick)
};

// One real file with its expected header and a few known pixels. The PNG rows have tolerance 0,
// because PNG decoding is exact.
struct RealPicture {
    const char* file;
    PictureFormat format;
    int width, height;
    int tolerance;  // JPEG decoders may round the inverse DCT and upsampling differently
    std::vector<Probe> probes;
};

const RealPicture realPictures[] = {
    {"pictures/fox_texture.png", PictureFormat::png, 1024, 1024, 0,
     {{210, 610, {67, 63, 30, 255}}, {260, 650, {255, 250, 242, 255}}, {320, 690, {219, 135, 41, 255}}}},
    {"pictures/alpha_blend_texture.png", PictureFormat::png, 1024, 1024, 0,
     {{0, 0, {0, 0, 0, 0}}, {512, 512, {223, 229, 71, 128}}, {1000, 30, {255, 255, 255, 255}}}},
    {"gltf/Duck_separate/DuckCM.png", PictureFormat::png, 512, 512, 0,  // palette
     {{0, 0, {225, 191, 0, 255}}, {256, 256, {255, 216, 0, 255}}}},
    {"pictures/box_grey.png", PictureFormat::png, 324, 223, 0,
     {{0, 0, {21, 21, 21, 255}}, {323, 222, {18, 18, 18, 255}}, {160, 110, {206, 206, 206, 255}}}},
    {"pictures/mondello.jpg", PictureFormat::jpeg, 1024, 512, 3,  // sky at the top, sand at the bottom
     {{0, 0, {54, 89, 143, 255}}, {1023, 511, {148, 135, 129, 255}}, {700, 100, {105, 146, 208, 255}}}},
    {"pictures/chessboard_grey.jpg", PictureFormat::jpeg, 640, 480, 3, {{320, 240, {28, 28, 28, 255}}}},
    {"pictures/chessboard_progressive.jpg", PictureFormat::jpeg, 640, 480, 3, {{320, 240, {28, 28, 28, 255}}}},
};

class RealPictures : public testing::TestWithParam<RealPicture> {};

// Compares the header first, then decodes the same bytes to 4, 3 and 1 channels and converts each
// probe to what that channel count should give.
TEST_P(RealPictures, DecodeToEveryChannelCountWithTheRightPixels) {
    const RealPicture& pic = GetParam();
    const auto bytes = fileBytes(pic.file);
    auto info = inspectPicture(bytes);
    ASSERT_TRUE(info) << info.message();
    EXPECT_EQ(info->format, pic.format);
    EXPECT_EQ(int(info->width), pic.width);
    EXPECT_EQ(int(info->height), pic.height);

    for (int channels : {4, 3, 1}) {
        SCOPED_TRACE(channels);
        auto image = decodePicture(bytes, pic.file, channels);
        ASSERT_TRUE(image) << image.message();
        EXPECT_EQ(image->width, pic.width);
        EXPECT_EQ(image->height, pic.height);
        EXPECT_EQ(image->channels, channels);
        // This must stop the test on a mismatch, because pixelAt indexes the buffer without
        // checking.
        ASSERT_EQ(image->pixels.size(), size_t(pic.width) * size_t(pic.height) * size_t(channels));
        for (const Probe& probe : pic.probes) {
            std::array<int, 4> want = probe.rgba;
            const auto got = pixelAt(*image, probe.x, probe.y);
            if (channels == 1) {
                // The weights add up to 256, so the shift by 8 divides them out and the 128 rounds
                // to nearest. For {255, 216, 0} the sum is 19635 + 32400 + 0 + 128 = 52163, which
                // gives 203.
                const int grey = (77 * want[0] + 150 * want[1] + 29 * want[2] + 128) >> 8;
                want = {grey, grey, grey, 255};
            }
            // Without an alpha channel pixelAt reports 255. The colours stay as they were, so
            // alpha is expected to be dropped and not blended in: {223, 229, 71, 128} becomes
            // {223, 229, 71, 255}.
            if (channels < 4) want[3] = 255;
            for (size_t c = 0; c < 4; ++c) {
                // Grey gets one more level of tolerance for the rounding of the weighted sum.
                EXPECT_NEAR(got[c], want[c], pic.tolerance + (channels == 1 ? 1 : 0)) << "channel " << c << " at " << probe.x << "," << probe.y;
            }
        }
    }
}

// The JPEG sources belong here too: the comparison is between the decoded pixels and their PNG
// copy, so loss in the source file does not matter.
TEST_P(RealPictures, PngRoundTripIsLossless) {
    const RealPicture& pic = GetParam();
    for (int channels : {4, 3, 1}) {
        auto image = decodePicture(fileBytes(pic.file), pic.file, channels);
        ASSERT_TRUE(image) << image.message();
        auto png = encodePng(*image);
        ASSERT_TRUE(png) << png.message();
        auto again = decodePicture(*png, "encoded.png", channels);
        ASSERT_TRUE(again) << again.message();
        EXPECT_EQ(again->width, image->width);
        EXPECT_EQ(again->height, image->height);
        EXPECT_TRUE(again->pixels == image->pixels) << channels << " channels";
    }
}

// GoogleTest accepts only letters, digits and underscores in parameter names, and they must be
// unique. "pictures/fox_texture.png" becomes "fox_texture_png", so two rows with the same file
// name in different folders would clash.
INSTANTIATE_TEST_SUITE_P(Picture, RealPictures, testing::ValuesIn(realPictures), [](const auto& param) {
    std::string name = param.param.file;
    name = name.substr(name.rfind('/') + 1);
    // The cast is needed because isalnum is undefined for negative char values.
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// Both files must give identical pixels, so the reduction from 16 to 8 bits has no tolerance here.
TEST(Picture, SixteenBitPngReducesToTheSameEightBitPixels) {
    auto wide = decodePicture(fileBytes("pictures/fox_crop_16bit.png"), "16", 3);
    auto narrow = decodePicture(fileBytes("pictures/fox_crop_8bit.png"), "8", 3);
    ASSERT_TRUE(wide) << wide.message();
    ASSERT_TRUE(narrow) << narrow.message();
    EXPECT_EQ(wide->width, 128);
    EXPECT_EQ(wide->height, 96);
    EXPECT_TRUE(wide->pixels == narrow->pixels);
}

TEST(Picture, GreyDecodedAsColourHasEqualChannels) {
    for (const char* file : {"pictures/box_grey.png", "pictures/chessboard_grey.jpg"}) {
        auto grey = decodePicture(fileBytes(file), file, 1);
        auto rgb = decodePicture(fileBytes(file), file, 3);
        ASSERT_TRUE(grey && rgb) << file;
        // Pixel i of the grey image corresponds to bytes 3 * i to 3 * i + 2 of the RGB one.
        for (size_t i = 0; i < grey->pixels.size(); ++i) {
            ASSERT_EQ(rgb->pixels[3 * i], grey->pixels[i]) << file << " pixel " << i;
            ASSERT_EQ(rgb->pixels[3 * i + 1], grey->pixels[i]);
            ASSERT_EQ(rgb->pixels[3 * i + 2], grey->pixels[i]);
        }
    }
}

TEST(Picture, JpegRoundTripKeepsQualityEightyAboveThirtyDecibels) {
    for (const char* file : {"pictures/mondello.jpg", "pictures/chessboard_grey.jpg"}) {
        for (int channels : {3, 1}) {
            SCOPED_TRACE(std::string(file) + " " + std::to_string(channels));
            auto image = decodePicture(fileBytes(file), file, channels);
            ASSERT_TRUE(image) << image.message();
            auto q80 = encodeJpeg(*image, 80);
            auto q30 = encodeJpeg(*image, 30);
            ASSERT_TRUE(q80 && q30);
            auto back80 = decodePicture(*q80, "q80.jpg", channels);
            auto back30 = decodePicture(*q30, "q30.jpg", channels);
            ASSERT_TRUE(back80 && back30);
            EXPECT_EQ(back80->width, image->width);
            EXPECT_EQ(back80->height, image->height);
            EXPECT_GT(psnr(*image, *back80), 30.0);
            // The quality is honoured: lower quality, smaller file, more error.
            EXPECT_LT(q30->size(), q80->size());
            EXPECT_LT(psnr(*image, *back30), psnr(*image, *back80));
        }
    }
}

// Pixel 0,0 of this picture has alpha 0 in the probe table, so reading back 255 shows that the
// alpha was not carried through the JPEG.
TEST(Picture, JpegOfRgbaDropsAlpha) {
    auto image = decodePicture(fileBytes("pictures/alpha_blend_texture.png"), "rgba", 4);
    ASSERT_TRUE(image);
    auto jpeg = encodeJpeg(*image, 90);
    ASSERT_TRUE(jpeg) << jpeg.message();
    auto back = decodePicture(*jpeg, "back.jpg", 4);
    ASSERT_TRUE(back);
    EXPECT_EQ(pixelAt(*back, 0, 0)[3], 255);
}

TEST(Picture, BorrowedPixelsEncodeLikeTheirImage) {
    auto image = decodePicture(fileBytes("pictures/fox_crop_8bit.png"), "crop", 3);
    ASSERT_TRUE(image);
    std::vector<uint8_t> buffer(16, 0xEE);  // the pixels sit inside someone else's buffer
    buffer.insert(buffer.end(), image->pixels.begin(), image->pixels.end());
    // The view only borrows the buffer, so the buffer must outlive it and must not grow while it
    // is in use. Skipping 16 bytes leaves exactly width * height * 3.
    const PixelView view{image->width, image->height, 3, std::span(buffer).subspan(16)};
    EXPECT_EQ(encodePng(view).value(), encodePng(*image).value());
    EXPECT_EQ(encodeJpeg(view, 80).value(), encodeJpeg(*image, 80).value());
    EXPECT_FALSE(encodePng(PixelView{image->width, image->height, 3, std::span(buffer)}));  // 16 bytes too many
}

// --- bad input ------------------------------------------------------------------------

uint32_t crc32(const uint8_t* data, size_t size) {
    // This is the CRC-32 that PNG uses, computed bit by bit with the lowest bit first. The
    // register starts as all ones and is inverted at the end.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the polynomial
        // is applied only when the bit shifted out was 1.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Appends one PNG chunk: big-endian length, type, data, checksum. The length counts the data
// alone, while the checksum covers type and data. The type must have four characters. A 13-byte
// IHDR therefore takes 4 + 4 + 13 + 4 = 25 bytes.
void chunk(std::vector<uint8_t>& png, const char* type, std::vector<uint8_t> data) {
    const auto be32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) png.push_back(uint8_t(v >> s));
    };
    be32(uint32_t(data.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    be32(crc32(typed.data(), typed.size()));
}

// A well-formed PNG of a few dozen bytes whose header declares width x height RGBA.
std::vector<uint8_t> pngDeclaring(uint32_t width, uint32_t height) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    for (uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(uint8_t(v >> s));
    // Together with the 8 bytes of width and height these make the 13 bytes an IHDR must have.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    chunk(png, "IEND", {});
    return png;
}

// The chessboard JPEG with its frame header patched to declare width x height.
std::vector<uint8_t> jpegDeclaring(uint16_t width, uint16_t height) {
    auto jpeg = fileBytes("pictures/chessboard_grey.jpg");
    // The search starts after the two-byte start marker, and the bound keeps the highest patched
    // index, i + 8, inside the file.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // After the marker come two bytes of length and one of precision, so the height is at
            // offset 5 and the width at 7. JPEG stores the height first, the reverse of PNG.
            jpeg[i + 5] = uint8_t(height >> 8), jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8), jpeg[i + 8] = uint8_t(width);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no SOF0 marker";
    return jpeg;
}

TEST(Picture, OversizedHeaderIsRefusedBeforeAnyPixelMemory) {
    const auto png = pngDeclaring(100000, 100000);
    // The input is 8 + 25 + 20 + 12 = 65 bytes long, so memory use far above that could only come
    // from the declared size.
    ASSERT_LT(png.size(), 100u);
    ASSERT_TRUE(inspectPicture(png).ok() == false);  // also beyond the header check's own cap

    struct Case {
        std::vector<uint8_t> bytes;
        const char* declared;
    };
    // The 8193x1 case has few pixels, so only the limit on the side length can refuse it.
    const Case cases[] = {{png, "100000x100000"},
                          {jpegDeclaring(65000, 65000), "65000x65000"},
                          {jpegDeclaring(65535, 65535), "65535x65535"},  // more than the JPEG decoder itself takes
                          {pngDeclaring(8193, 1), "8193x1"}};
    for (const Case& c : cases) {
        // Reset for each case, after the inputs were built, so that only allocations made from
        // here on count.
        test::largestAllocation = 0;
        auto image = decodePicture(c.bytes, "huge.bin", 4);
        ASSERT_FALSE(image);
        EXPECT_NE(image.message().find("huge.bin"), std::string::npos) << image.message();
        EXPECT_NE(image.message().find("too large"), std::string::npos) << image.message();
        EXPECT_NE(image.message().find(c.declared), std::string::npos) << image.message();
        // At 4 bytes a pixel, 65000x65000 would need about 16.9 GB, far above this 1 MiB bound.
        EXPECT_LT(test::largestAllocation.load(), size_t{1} << 20) << "a pixel buffer was allocated for " << c.declared;
    }
}

// A progressive JPEG costs one pass over the picture per scan: a few kilobytes of scans over
// a large picture are refused from their markers, before the decoder runs at all.
TEST(Picture, ProgressiveJpegsAreBoundedByScansTimesPixels) {
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        PictureLimits limits;
        const char* refusal;  // null: decodes
    };
    // The third limit is a budget of scans times pixels, here 100 * 65536 = 6553600. The builder
    // called with 199 yields 200 scans and is refused, while 99 yields 100, which meets the budget
    // exactly and must still decode.
    const PictureLimits small{8192, 8192ull * 8192ull, 100ull * 256 * 256};
    const Case cases[] = {
        {"882 scans over 8192 x 8192", test::progressiveJpeg(8192, 8192, 882, false), {}, "882 scans over 8192x8192"},
        {"40 scans over 8192 x 8192", test::progressiveJpeg(8192, 8192, 40, false), {}, "40 scans over 8192x8192"},
        {"200 scans over a small budget", test::progressiveJpeg(256, 256, 199), small, "200 scans over 256x256"},
        {"100 scans fit the small budget", test::progressiveJpeg(256, 256, 99), small, nullptr},
        {"a real progressive file", fileBytes("pictures/chessboard_progressive.jpg"), PictureLimits{8192, 1ull << 26, 20ull * 640 * 480}, nullptr},
    };
    for (const Case& c : cases) {
        auto image = decodePicture(c.bytes, "scans.jpg", 1, c.limits);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(image) << c.label << ": " << image.message();
            continue;
        }
        ASSERT_FALSE(image) << c.label;
        // The wording matters: these pictures are within the side and pixel limits, so they must
        // be refused for their cost and not as too large.
        EXPECT_NE(image.message().find("scans.jpg: picture too costly to decode"), std::string::npos) << image.message();
        EXPECT_NE(image.message().find(c.refusal), std::string::npos) << c.label << ": " << image.message();
        EXPECT_LT(c.bytes.size(), 128u * 1024u) << c.label;
    }
    // The flat picture the builder makes decodes as mid grey.
    auto flat = decodePicture(test::progressiveJpeg(64, 48, 20), "flat.jpg", 1);
    ASSERT_TRUE(flat) << flat.message();
    EXPECT_EQ(flat->width, 64);
    EXPECT_EQ(flat->height, 48);
    EXPECT_EQ(pixelAt(*flat, 10, 10)[0], 128);
}

TEST(Picture, CallerLimitsCapSideAndPixelCount) {
    const auto jpeg = fileBytes("pictures/chessboard_grey.jpg");  // 640 x 480
    // Both limits are inclusive: 640 on the longer side and 307200 pixels are just allowed.
    EXPECT_TRUE(decodePicture(jpeg, "a", 1, PictureLimits{640, 640 * 480}));
    // The pixel limit is generous here, so the width of 640 against 639 is the only thing to
    // refuse. The last check turns this round, with ample sides and one pixel too few.
    auto side = decodePicture(jpeg, "a", 1, PictureLimits{639, 1u << 30});
    ASSERT_FALSE(side);
    EXPECT_NE(side.message().find("640x480"), std::string::npos) << side.message();
    EXPECT_FALSE(decodePicture(jpeg, "a", 1, PictureLimits{1000, 640 * 480 - 1}));
}

TEST(Picture, BrokenBytesGiveErrorsThatNameTheFileAndTheProblem) {
    const auto png = fileBytes("pictures/fox_crop_8bit.png");
    const auto jpeg = fileBytes("pictures/chessboard_grey.jpg");
    // Takes its bytes by value, so each case damages a copy and the originals stay whole for the
    // next.
    const auto cut = [](std::vector<uint8_t> b, size_t size) { b.resize(size); return b; };
    // XOR with a nonzero value always changes the byte, whatever it held.
    const auto flip = [](std::vector<uint8_t> b, size_t at) { b[at] ^= 0x5A; return b; };
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        const char* problem;
    };
    // The offsets are chosen by layout. In the PNG, signature and IHDR fill bytes 0 to 32, with
    // the header checksum at 29 to 32, so flipping byte 30 breaks only that checksum. Cutting at
    // 40 leaves 7 bytes after the header, less than the length and type of another chunk. The JPEG
    // case writes FF D9, the end-of-image marker, into the middle of the data.
    const Case cases[] = {
        {"empty", {}, "empty"},
        {"text", test::bytesOf("hello, I am not a picture at all"), "not a picture"},
        {"gif", test::bytesOf("GIF89a\x01\x00\x01\x00"), "not a picture"},
        {"png signature cut", cut(png, 5), "truncated PNG header"},
        {"jpeg start cut", cut(jpeg, 2), "truncated JPEG header"},
        {"png without IDAT data", cut(png, 40), "truncated"},
        {"png cut in its data", cut(png, png.size() / 2), "truncated"},
        {"jpeg cut in its header", cut(jpeg, 100), "JPEG header"},
        {"jpeg cut in its data", cut(jpeg, jpeg.size() / 2), "truncated JPEG data"},
        {"png header checksum", flip(png, 30), "corrupt PNG data"},
        {"png data checksum", flip(png, png.size() - 20), "corrupt PNG data"},
        {"jpeg data cut by a marker", [&] { auto b = jpeg; b[b.size() / 2] = 0xFF, b[b.size() / 2 + 1] = 0xD9; return b; }(), "corrupt JPEG data"},
        {"png zero size", pngDeclaring(0, 5), "invalid size 0x5"},
        {"jpeg zero size", jpegDeclaring(0, 480), "JPEG"},
    };
    for (const Case& c : cases) {
        auto image = decodePicture(c.bytes, "photo.bin", 4);
        ASSERT_FALSE(image) << c.label;
        EXPECT_EQ(image.message().rfind("photo.bin: ", 0), 0u) << c.label << ": " << image.message();
        EXPECT_NE(image.message().find(c.problem), std::string::npos) << c.label << ": " << image.message();
    }
}

TEST(Picture, JpegWithExtraBytesBeforeItsEndStillDecodes) {
    auto jpeg = fileBytes("pictures/chessboard_grey.jpg");
    // The insert below relies on the file ending in its two-byte end marker, with nothing after
    // it.
    ASSERT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    jpeg.insert(jpeg.end() - 2, {0x00, 0x01, 0x02});
    auto image = decodePicture(jpeg, "camera.jpg", 1);
    ASSERT_TRUE(image) << image.message();
    EXPECT_TRUE(image->pixels == decodePicture(fileBytes("pictures/chessboard_grey.jpg"), "a", 1).value().pixels);
}

// Even a PNG that lacks just its last byte has to fail, although its pixel data may be complete by
// then. The JPEG is sampled every 97 bytes instead of at each length.
TEST(Picture, EveryPrefixOfAPictureFailsCleanly) {
    const auto png = fileBytes("pictures/fox_crop_8bit.png");
    for (size_t size = 0; size < png.size(); ++size) {
        auto image = decodePicture(std::span(png).first(size), "p.png", 4);
        EXPECT_FALSE(image) << size;
    }
    const auto jpeg = fileBytes("pictures/chessboard_progressive.jpg");
    for (size_t size = 0; size < jpeg.size(); size += 97) {
        auto image = decodePicture(std::span(jpeg).first(size), "p.jpg", 1);
        EXPECT_FALSE(image) << size;
    }
}

TEST(Picture, UnsupportedChannelCountsAreErrors) {
    const auto png = fileBytes("pictures/fox_crop_8bit.png");
    for (int channels : {0, 2, 5, -1}) EXPECT_FALSE(decodePicture(png, "p", channels)) << channels;
}

TEST(Picture, EncodersRefuseImagesWhoseBufferDoesNotMatchTheirSize) {
    // Each row breaks one rule. The second is a byte short of 16, the third has 16 bytes where 12
    // are right, and the fourth has a matching size but an unsupported channel count. In the last,
    // -2 * -2 * 4 is 16 and matches the buffer, so the signs must be checked on their own.
    const PixelImage cases[] = {
        {0, 0, 4, {}},
        {2, 2, 4, std::vector<uint8_t>(15)},
        {2, 2, 3, std::vector<uint8_t>(16)},
        {2, 2, 2, std::vector<uint8_t>(8)},
        {-2, -2, 4, std::vector<uint8_t>(16)},
    };
    for (const PixelImage& image : cases) {
        EXPECT_FALSE(encodePng(image)) << image.width << "x" << image.height << "x" << image.channels;
        EXPECT_FALSE(encodeJpeg(image, 80)) << image.width << "x" << image.height << "x" << image.channels;
    }
}

TEST(Picture, MakePixelImageRefusesSizesThatAreNotPositiveOrTooLarge) {
    struct Case {
        int width, height, channels;
        PictureLimits limits;
        bool ok;
    };
    // 100x50 meets the limit of 5000 pixels exactly, and 100x51 exceeds it by 100. 101x1 breaks
    // only the side limit. For 1 << 30 squared the product is 2^60, which would wrap to 0 in 32
    // bits, so a check on a narrow product would let it through.
    const Case cases[] = {
        {1, 1, 4, {}, true},        {100, 50, 1, {100, 5000}, true}, {100, 51, 1, {100, 5000}, false},
        {101, 1, 3, {100, 5000}, false}, {0, 10, 4, {}, false},     {10, 0, 4, {}, false},
        {-5, 10, 4, {}, false},     {10, -5, 4, {}, false},          {8193, 1, 4, {}, false},
        {1 << 30, 1 << 30, 4, {}, false}, {4, 4, 2, {}, false},       {4, 4, 0, {}, false},
    };
    for (const Case& c : cases) {
        test::largestAllocation = 0;
        auto image = makePixelImage(c.width, c.height, c.channels, c.limits);
        EXPECT_EQ(image.ok(), c.ok) << c.width << "x" << c.height << "x" << c.channels;
        if (image) {
            EXPECT_EQ(image->pixels.size(), size_t(c.width) * size_t(c.height) * size_t(c.channels));
            // A new image must be filled with zeros, not left uninitialised.
            EXPECT_EQ(std::count(image->pixels.begin(), image->pixels.end(), 0), std::ptrdiff_t(image->pixels.size()));
        } else {
            // Refusals over the channel count must quote the width and height as well.
            EXPECT_NE(image.message().find(std::to_string(c.width) + "x" + std::to_string(c.height)), std::string::npos) << image.message();
            EXPECT_LT(test::largestAllocation.load(), size_t{1} << 20);
        }
    }
}

TEST(Picture, PackagePicturesDecodeUnderTheirName) {
    Picture picture{"BGImage.png", {}, fileBytes("pictures/fox_crop_8bit.png")};
    EXPECT_TRUE(decodePicture(picture, 3));
    // Narrows the view to 30 bytes, which ends inside the IHDR checksum, and passes the same owner
    // on so that the storage stays alive after the assignment.
    picture.encoded = SharedBytes(picture.encoded.bytes.first(30), picture.encoded.owner);
    auto broken = decodePicture(picture, 3);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.message().rfind("BGImage.png: ", 0), 0u) << broken.message();
}

// Four bytes match the start of the PNG signature, so the message must speak of a truncated PNG.
TEST(Picture, InspectNamesTruncatedSignaturesAsSuch) {
    const auto png = fileBytes("pictures/fox_crop_8bit.png");
    auto info = inspectPicture(std::span(png).first(4));
    ASSERT_FALSE(info);
    EXPECT_NE(info.message().find("truncated PNG"), std::string::npos) << info.message();
    EXPECT_NE(inspectPicture({}).message().find("empty"), std::string::npos);
}

}  // namespace
}  // namespace velmo

/*
 * Checks the conversion between UTF-8 and UTF-16 in both directions. Decoding is driven by a table
 * of byte strings and expected code units, so a new case is one more row, while encoding is
 * compared directly. Broken input is expected to give U+FFFD with the valid text around it kept.
 */
#include "platform/host/utf16.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

struct Utf8Case {
    std::string bytes;
    std::u16string expected;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Bytes outside
// 0x21 to 0x7E, the space among them, come out as hex: 0xC0 prints as \xC0.
void PrintTo(const Utf8Case& c, std::ostream* out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char b : c.bytes) {
        if (b >= 0x21 && b < 0x7F) {
            *out << static_cast<char>(b);
        } else {
            *out << "\\x" << kHex[b >> 4] << kHex[b & 15];
        }
    }
}

class Utf16FromUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf16FromUtf8Test, DecodesAndReplacesEachBrokenPartOnce) {
    EXPECT_EQ(utf16FromUtf8(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Utf16FromUtf8Test,
    ::testing::Values(Utf8Case{"MSG_AR_Reg_cat_1", u"MSG_AR_Reg_cat_1"}, Utf8Case{"文件不存在", u"文件不存在"},
                      Utf8Case{"\xF0\x9F\x98\x80", u"\U0001F600"},           // 4 bytes: a surrogate pair
                      Utf8Case{"a\xFF" "b", u"a\uFFFDb"},                      // never valid
                      Utf8Case{"\xC0\xAF", u"\uFFFD\uFFFD"},                   // overlong
                      Utf8Case{"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},         // encoded surrogate
                      Utf8Case{"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
                      Utf8Case{"\xE6\x96" "x", u"\uFFFDx"},                    // truncated, then more
                      Utf8Case{"\xF0\x9F\x98", u"\uFFFD"},                     // truncated at the end
                      Utf8Case{std::string("a\0b", 3), std::u16string(u"a\0b", 3)}));

TEST(Utf8FromUtf16, RoundTripsAndReplacesLoneSurrogates) {
    EXPECT_EQ(utf8FromUtf16(u"猫\U0001F600x"), "猫\xF0\x9F\x98\x80x");
    // A universal character name may not denote a surrogate, so the lone unit is built from its
    // number.
    EXPECT_EQ(utf8FromUtf16(std::u16string(1, char16_t(0xD800)) + u"a"), "\xEF\xBF\xBD" "a");
    EXPECT_EQ(utf8FromUtf16(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace velmo

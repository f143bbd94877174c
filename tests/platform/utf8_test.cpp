#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(Utf8, ValidatesAndRepairsLikeAStandardDecoder) {
    constexpr const char* R = "\xEF\xBF\xBD";  // U+FFFD
    struct Case {
        std::string bytes;
        bool valid;
        std::string decoded;
    };
    const Case cases[] = {
        {"", true, ""},
        {"plain ascii", true, "plain ascii"},
        {"\xEF\xBB\xBF" "bom kept", true, "\xEF\xBB\xBF" "bom kept"},
        {"é€𝄞", true, "é€𝄞"},
        {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},                      // U+10FFFF
        {"\xF4\x90\x80\x80", false, std::string(R) + R + R + R},             // above U+10FFFF
        {"\xC0\xAF", false, std::string(R) + R},                             // overlong '/'
        {"\xE0\x80\xAF", false, std::string(R) + R + R},                     // overlong
        {"\xED\xA0\x80", false, std::string(R) + R + R},                     // surrogate
        {"a\xE2\x82z", false, std::string("a") + R + "z"},                   // truncated 3-byte: one U+FFFD
        {"\xE2\x82", false, R},                                              // truncated at the end
        {"\x80x", false, std::string(R) + "x"},                              // lone continuation
        {"\xFF\xFE", false, std::string(R) + R},
        {std::string("nul\0ok", 6), true, std::string("nul\0ok", 6)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.decoded;
        EXPECT_EQ(decodeUtf8(c.bytes), c.decoded);
        EXPECT_TRUE(isValidUtf8(decodeUtf8(c.bytes)));
    }
}

}  // namespace
}  // namespace velmo

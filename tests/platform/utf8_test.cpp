/*
 * Runs tables of byte strings through isValidUtf8, decodeUtf8 and printableText and compares the
 * results with the expected ones. The first table pairs a string's validity with its repaired
 * form, the second pairs text with its escaped form for display.
 */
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
    // The number of R follows how far a sequence stays well formed: E2 82 properly starts a
    // three-byte character, so both bytes become one R, while 80 may not follow E0, so E0 80 AF
    // gives three.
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

TEST(Utf8, PrintableTextEscapesWhatATerminalWouldObey) {
    // A backslash is escaped too, so a literal \x1b typed in a name cannot pass for a real escape
    // byte. The c1 literal is split because a hex escape would otherwise swallow the digits 31.
    const struct {
        std::string text, shown;
    } cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"文件不存在", "文件不存在"},
        {"a\x1b[2Jb\rc\n", "a\\x1b[2Jb\\x0dc\\x0a"},
        {"tab\tdel\x7f", "tab\\x09del\\x7f"},
        {"back\\slash", "back\\x5cslash"},
        {"c1 \xc2\x9b" "31m", "c1 \\u009b31m"},
        {"broken \xff\xc3", "broken \\xff\\xc3"},
    };
    for (const auto& c : cases) EXPECT_EQ(printableText(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace velmo

// UTF-8 checks for text that comes from outside (files, keys, the host).
//
// isValidUtf8 accepts exactly the well-formed sequences of the Unicode standard (no
// overlong forms, no surrogates, nothing above U+10FFFF). decodeUtf8 turns arbitrary bytes
// into valid UTF-8 text the way UTF-8 decoders of managed platforms do: valid sequences
// stay as they are, each maximal ill-formed part becomes one U+FFFD. A byte-order mark is
// kept as the character it is.
//
// decodeNext is the one decoder under both and under the UTF-16 conversions: it reads the
// character at a byte offset, or the maximal ill-formed part there as U+FFFD.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmo {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct DecodedCharacter {
    char32_t value;     // kReplacementCharacter for an ill-formed part
    size_t length;      // bytes consumed, at least 1
    bool wellFormed;
};

// `at` must be below bytes.size().
DecodedCharacter decodeNext(std::string_view bytes, size_t at);
// Appends the UTF-8 form of a character (callers pass valid scalar values).
void appendUtf8(std::string& out, char32_t character);

bool isValidUtf8(std::string_view text);
std::string decodeUtf8(std::string_view bytes);

// Text from a file, safe to print on a terminal as one line: control characters (C0, DEL,
// and C1 such as U+009B, which some terminals take as an escape), the backslash and bytes
// that are not UTF-8 shown as \xNN (\u0080..\u009f for C1); every other character, Chinese
// included, as it is. A name can then neither move the cursor nor fake a line.
std::string printableText(std::string_view text);

}  // namespace velmo

/*
 * Decodes and encodes UTF-8 one character at a time. sequenceLength() judges the bytes at an
 * offset, decodeNext() turns its verdict into a character, and the validating, repairing and
 * printing functions walk a text by adding the length decodeNext() returns. That length is at
 * least 1 even for bad bytes, so the walks always end.
 */
#include "platform/utf8.h"

#include <cstdint>

namespace velmo {
namespace {

// Length of the well-formed sequence at `at`, or 0 with `consumed` set to the length of the
// maximal ill-formed part there (at least 1).
size_t sequenceLength(std::string_view s, size_t at, size_t& consumed) {
    // Plain char may be signed; without the cast a byte such as 0xE4 could be negative and miss
    // the range tests below.
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    const uint8_t lead = byte(at);
    consumed = 1;
    if (lead < 0x80) return 1;

    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead == 0xE0) {
        // E0 followed by 80..9F would encode a value below U+0800, which has a shorter form.
        length = 3, low = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        length = 3;
    } else if (lead == 0xED) {
        length = 3, high = 0x9F;  // excludes the surrogates
    } else if (lead == 0xF0) {
        length = 4, low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        length = 4;
    } else if (lead == 0xF4) {
        length = 4, high = 0x8F;  // nothing above U+10FFFF
    } else {
        // Continuation bytes 80..BF, the leads C0 and C1 (overlong forms only) and F5..FF cannot
        // start a sequence.
        return 0;
    }

    for (size_t k = 1; k < length; ++k) {
        if (at + k >= s.size()) {
            consumed = k;
            return 0;
        }
        const uint8_t next = byte(at + k);
        const bool inRange = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
        if (!inRange) {
            // The offending byte is left out, since it may start a character itself: E4 B8 41
            // gives an ill-formed part of 2 bytes, then "A".
            consumed = k;
            return 0;
        }
    }
    return length;
}

}  // namespace

DecodedCharacter decodeNext(std::string_view bytes, size_t at) {
    size_t consumed = 0;
    const size_t length = sequenceLength(bytes, at, consumed);
    if (length == 0) return {kReplacementCharacter, consumed, false};
    const auto byte = [&](size_t i) { return static_cast<char32_t>(static_cast<uint8_t>(bytes[at + i])); };
    // Indexed by sequence length; entry 0 is not reached because length 0 has returned above.
    static constexpr char32_t leadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t value = byte(0) & leadMask[length];
    // Each further byte adds six bits: for E4 B8 AD the value goes 4, 0x138, 0x4E2D.
    for (size_t k = 1; k < length; ++k) value = (value << 6) | (byte(k) & 0x3F);
    return {value, length, true};
}

// Picks the shortest form by value: U+FFFD falls in the three-byte branch and becomes EF BF BD.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool isValidUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const DecodedCharacter next = decodeNext(text, at);
        // Tests the flag, not the value, because a correctly encoded U+FFFD in the text is valid.
        if (!next.wellFormed) return false;
        at += next.length;
    }
    return true;
}

std::string decodeUtf8(std::string_view bytes) {
    std::string text;
    // A starting size only: one bad byte grows into the three bytes of U+FFFD.
    text.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        const DecodedCharacter next = decodeNext(bytes, at);
        if (next.wellFormed) {
            text.append(bytes.substr(at, next.length));
        } else {
            appendUtf8(text, kReplacementCharacter);
        }
        at += next.length;
    }
    return text;
}

std::string printableText(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    const auto hex = [&](std::string& out, const char* prefix, unsigned value, int width) {
        out += prefix;
        // Highest digit first: 0x9B at width 4 gives 009b.
        for (int shift = 4 * (width - 1); shift >= 0; shift -= 4) out += digits[(value >> shift) & 15];
    };
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const DecodedCharacter d = decodeNext(text, at);
        const char32_t c = d.value;
        if (!d.wellFormed) {
            // Shows the bytes themselves, as U+FFFD would hide which ones they were.
            for (size_t i = 0; i < d.length; ++i) hex(out, "\\x", static_cast<unsigned char>(text[at + i]), 2);
        } else if (c < 0x20 || c == 0x7F || c == U'\\') {
            // The backslash becomes \x5c, so a literal \x1b in the text cannot be mistaken for an
            // escaped control character.
            hex(out, "\\x", static_cast<unsigned>(c), 2);
        } else if (c >= 0x80 && c <= 0x9F) {
            hex(out, "\\u", static_cast<unsigned>(c), 4);
        } else {
            out.append(text, at, d.length);
        }
        at += d.length;
    }
    return out;
}

}  // namespace velmo

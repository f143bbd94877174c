/*
 * Converts between UTF-8 and UTF-16 one code point at a time. Each direction decodes a character
 * from its input, puts U+FFFD in place of what it cannot decode, and hands the code point to the
 * append helper of the other encoding. The helpers do no checking of their own, so the decoding
 * loops must pass only valid code points.
 */
#include "platform/host/utf16.h"

#include <cstdint>

namespace velmo {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Above U+FFFF the value is split into two surrogates of 10 bits each. U+1F600 less 0x10000 is
// 0xF600, which gives 0xD83D and 0xDE00.
void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
        return;
    }
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

// Writes one to four bytes with six payload bits in each trail byte. U+20AC becomes E2 82 AC.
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

}  // namespace

std::u16string utf16FromUtf8(std::string_view bytes) {
    std::u16string out;
    // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
    out.reserve(bytes.size());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const auto lead = static_cast<uint8_t>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // Trail count and the allowed range of the first trail byte, which rules out
        // overlong forms, surrogates and values above U+10FFFF.
        int trails = 0;
        uint8_t lower = 0x80, upper = 0xBF;
        char32_t c = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trails = 1;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trails = 2;
            c = lead & 0x0F;
            // E0 80 would begin an overlong form, ED A0 a surrogate and F4 90 a value past
            // U+10FFFF.
            if (lead == 0xE0) lower = 0xA0;
            if (lead == 0xED) upper = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trails = 3;
            c = lead & 0x07;
            if (lead == 0xF0) lower = 0x90;
            if (lead == 0xF4) upper = 0x8F;
        } else {
            // A stray trail byte, C0, C1 or F5 and above cannot start a sequence, so it is
            // replaced alone.
            out.push_back(static_cast<char16_t>(kReplacement));
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool complete = true;
        for (int k = 0; k < trails; ++k, ++j) {
            if (j >= n) {
                complete = false;
                break;
            }
            const auto trail = static_cast<uint8_t>(bytes[j]);
            if (trail < lower || trail > upper) {
                complete = false;
                break;
            }
            c = (c << 6) | (trail & 0x3F);
            // The narrowed range applies to the first trail byte only.
            lower = 0x80;
            upper = 0xBF;
        }
        // A broken sequence is replaced as a whole up to the byte that broke it; that byte
        // starts the next attempt.
        appendUtf16(out, complete ? c : kReplacement);
        // For E2 82 41, the 41 breaks the sequence at j = 2: one U+FFFD is written and decoding
        // resumes at "A".
        i = j;
    }
    return out;
}

std::string utf8FromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // The reverse of appendUtf16: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            const char32_t c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                               (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            appendUtf8(out, c);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // Only the lone surrogate is consumed; the unit after it is read normally.
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace velmo

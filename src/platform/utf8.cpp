#include "platform/utf8.h"

#include <cstdint>

namespace velmo {
namespace {

// Length of the well-formed sequence at `at`, or 0 with `consumed` set to the length of the
// maximal ill-formed part there (at least 1).
size_t sequenceLength(std::string_view s, size_t at, size_t& consumed) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    const uint8_t lead = byte(at);
    consumed = 1;
    if (lead < 0x80) return 1;

    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead == 0xE0) {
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
            consumed = k;
            return 0;
        }
    }
    return length;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        size_t consumed = 0;
        const size_t length = sequenceLength(text, at, consumed);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string decodeUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    size_t at = 0;
    while (at < bytes.size()) {
        size_t consumed = 0;
        const size_t length = sequenceLength(bytes, at, consumed);
        if (length == 0) {
            text.append("\xEF\xBF\xBD");
            at += consumed;
        } else {
            text.append(bytes.substr(at, length));
            at += length;
        }
    }
    return text;
}

}  // namespace velmo

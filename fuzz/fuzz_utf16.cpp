// Outside bytes on their way into Java strings: decoding never fails, every unit sequence
// is well-formed UTF-16, and decoding the re-encoded text changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/utf16.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string units = velmo::utf16FromUtf8(bytes);
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) __builtin_trap();
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            __builtin_trap();
        }
    }
    const std::string utf8 = velmo::utf8FromUtf16(units);
    if (velmo::utf16FromUtf8(utf8) != units) __builtin_trap();
    return 0;
}

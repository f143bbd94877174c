// Text conversions between the module's UTF-8 strings and Java's UTF-16 strings.
//
// Java strings are built from UTF-16 (JNI NewString), never from "modified UTF-8": outside
// text (file names, package lists) may hold any bytes, and 4-byte UTF-8 or invalid bytes
// handed to NewStringUTF abort a VM that runs with CheckJNI.
//
// utf16FromUtf8 decodes arbitrary bytes: well-formed sequences become their characters, each
// maximal ill-formed part becomes one U+FFFD (the replacement practice of the Unicode
// standard, which Java's own decoder follows). utf8FromUtf16 turns an unpaired surrogate into
// U+FFFD. Neither fails.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace velmo {

std::u16string utf16FromUtf8(std::string_view bytes);
std::string utf8FromUtf16(std::u16string_view text);

}  // namespace velmo

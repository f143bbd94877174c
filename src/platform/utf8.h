// UTF-8 checks for text that comes from outside (files, keys, the host).
//
// isValidUtf8 accepts exactly the well-formed sequences of the Unicode standard (no
// overlong forms, no surrogates, nothing above U+10FFFF). decodeUtf8 turns arbitrary bytes
// into valid UTF-8 text the way UTF-8 decoders of managed platforms do: valid sequences
// stay as they are, each maximal ill-formed part becomes one U+FFFD. A byte-order mark is
// kept as the character it is.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace velmo {

bool isValidUtf8(std::string_view text);
std::string decodeUtf8(std::string_view bytes);

}  // namespace velmo

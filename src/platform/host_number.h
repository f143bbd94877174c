// Numbers in host texts: the module's one reading of the decimal numbers the host sends as
// text (rotation speeds, scales, angles). It reads "." decimals whatever the device locale,
// with optional blanks around, a sign, "," group separators in the whole part and an
// exponent. A text that is not a number, or whose value is not finite (nan, inf, an
// overflow such as 1e999), is no number.
//
// readHostNumber gives the value or nothing; parseHostNumber is the bridge's parseFloatValue
// for every subsystem: no number logs "error string:" + text and reads as 0.
//
// Pure functions (parseHostNumber logs); any thread. Never throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmo {

std::optional<float> readHostNumber(std::string_view text);
float parseHostNumber(const std::string& text);

}  // namespace velmo

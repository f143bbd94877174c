// JSON limits: a linear pre-scan of JSON text that bounds what a parser will build from it,
// run before the text reaches a recursive or allocation-heavy parser (tinygltf turns every
// value into its own tree by recursion; a template becomes scene objects). It counts
// nesting depth and values without building anything, and only understands as much JSON
// as that needs (strings and their escapes, brackets, commas): malformed text passes the
// scan and is left to the parser's own error.
//
// Thread safety: pure function; any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/result.h"

namespace velmo {

struct JsonLimits {
    int maxDepth = 64;                 // arrays and objects inside one another
    uint64_t maxValues = uint64_t{1} << 20;  // elements of arrays plus members of objects
};

// Fails with "JSON nested deeper than N levels" or "JSON with more than N values".
Status checkJsonLimits(std::string_view text, const JsonLimits& limits = {});

}  // namespace velmo

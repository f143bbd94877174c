/*
 * Scans the text once, skipping strings so that brackets and commas inside them do not count, and
 * stops at the first limit exceeded.
 */
#include "platform/assets/json_limits.h"

#include <string>

namespace velmo {

Status checkJsonLimits(std::string_view text, const JsonLimits& limits) {
    int depth = 0;
    uint64_t values = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char c = *p++;
        switch (c) {
            case '"':
                // Skip the string; a backslash escapes the next character whatever it is.
                while (p < end && *p != '"') p += *p == '\\' ? 2 : 1;
                ++p;
                break;
            case '[':
            case '{':
                if (++depth > limits.maxDepth) return fail("JSON nested deeper than ", std::to_string(limits.maxDepth), " levels");
                // An opening bracket stands for the first element and each comma for one more, so
                // [1,2,3] counts 1 + 2 = 3. An empty array or object also counts as one.
                ++values;
                break;
            case ']':
            case '}':
                --depth;
                break;
            case ',':
                if (++values > limits.maxValues) return fail("JSON with more than ", std::to_string(limits.maxValues), " values");
                break;
            default: break;
        }
    }
    return {};
}

}  // namespace velmo

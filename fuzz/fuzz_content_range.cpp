// Content-Range values from HTTP responses: any text parses to a consistent range or to
// nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/http/http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto range = velmo::http::parseContentRange(text)) {
        if (range->first.has_value() != range->last.has_value()) __builtin_trap();
        if (range->first && (*range->first < 0 || *range->last < *range->first)) __builtin_trap();
        if (range->first && range->total && *range->last >= *range->total) __builtin_trap();
        if (!range->first && !range->total) __builtin_trap();
    }
    return 0;
}

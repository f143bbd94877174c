// Number arguments from the host: any text reads as a finite number or as nothing.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/host_number.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (std::optional<float> value = velmo::readHostNumber(text)) {
        if (!std::isfinite(*value)) __builtin_trap();
    }
    return 0;
}

// Script lines for velmo-preview: any bytes give a step or an error message, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "module/host_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    velmo::Result<velmo::ScriptStep> step = velmo::parseScriptLine(line);
    if (step && step->kind == velmo::ScriptStep::Kind::frames) {
        if (step->frames < 0 || step->frames > velmo::kMaxScriptFrames) __builtin_trap();
    }
    if (!step && step.message().empty()) __builtin_trap();
    return 0;
}

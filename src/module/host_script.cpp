/*
 * Turns one line of script text into a ScriptStep or an error, without running anything.
 * parseScriptLine strips the line ending and leading blanks, then sends lines starting with @ to
 * directive and splits the rest into object, method and argument. Directive values are trimmed at
 * both ends, whereas a command's argument keeps its blanks, so the two paths must not share their
 * trimming.
 */
#include "module/host_script.h"

#include <charconv>
#include <cmath>
#include <string>

#include "bridge/bridge_identity.h"
#include "module/module_scene.h"
#include "module/touch_script.h"

namespace velmo {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (isBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

Result<ScriptStep> directive(std::string_view text) {
    const size_t gap = text.find_first_of(" \t");
    const std::string_view name = text.substr(0, gap);
    // The caller has already trimmed the text, so a gap means that a value follows; an empty value
    // means the directive stood alone.
    const std::string_view value = gap == std::string_view::npos ? std::string_view() : trimmed(text.substr(gap));
    ScriptStep step;
    if (name == "@quit") {
        if (!value.empty()) return fail("@quit takes no value");
        step.kind = ScriptStep::Kind::quit;
        return step;
    }
    if (name == "@frames") {
        int64_t frames = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), frames);
        // The end check rejects partly read text: "1.5" stops at the dot and is refused. Numbers
        // too large for int64_t come back as an error from from_chars.
        if (value.empty() || error != std::errc() || end != value.data() + value.size() || frames < 0 ||
            frames > kMaxScriptFrames) {
            return fail("@frames needs a whole number from 0 to ", std::to_string(kMaxScriptFrames), ", got \"",
                        std::string(value), "\"");
        }
        step.kind = ScriptStep::Kind::frames;
        step.frames = frames;
        return step;
    }
    if (name == "@seconds") {
        double seconds = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        // from_chars accepts "inf" and "nan" for a double. NaN would pass both range comparisons,
        // so isfinite has to be tested as well.
        if (value.empty() || error != std::errc() || end != value.data() + value.size() || !std::isfinite(seconds) ||
            seconds < 0 || seconds > kMaxScriptSeconds) {
            return fail("@seconds needs a number from 0 to 86400, got \"", std::string(value), "\"");
        }
        step.kind = ScriptStep::Kind::seconds;
        step.seconds = seconds;
        return step;
    }
    if (name == "@screenshot") {
        if (value.empty()) return fail("@screenshot needs a file name");
        step.kind = ScriptStep::Kind::screenshot;
        step.path = std::string(value);
        return step;
    }
    if (name == "@touch") {
        Result<Touch> touch = parseTouchLine(value);
        if (!touch) return touch.error();
        step.kind = ScriptStep::Kind::touch;
        step.touch = touch.value();
        return step;
    }
    return fail("unknown directive \"", std::string(name), "\"");
}

}  // namespace

Result<ScriptStep> parseScriptLine(std::string_view line) {
    // The order matters for CR LF endings: the CR is last only once the LF is gone. Trailing
    // blanks stay, as they may belong to an argument.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t start = 0;
    while (start < line.size() && isBlank(line[start])) ++start;
    line.remove_prefix(start);
    if (line.empty() || line.front() == '#') return ScriptStep{};
    if (line.front() == '@') return directive(trimmed(line));

    const size_t gap = line.find_first_of(" \t");
    const std::string_view word = line.substr(0, gap);
    ScriptStep step;
    step.kind = ScriptStep::Kind::command;
    // Only the first word is searched, so dots in an argument such as a file name do not count.
    // The first dot splits: "A.B.C" gives object "A" and method "B.C".
    const size_t dot = word.find('.');
    if (dot == std::string_view::npos) {
        step.command.object = kBridgeObjectName;
        step.command.method = std::string(word);
    } else {
        step.command.object = std::string(word.substr(0, dot));
        step.command.method = std::string(word.substr(dot + 1));
        if (step.command.object.empty() || step.command.method.empty()) {
            return fail("a command needs OBJECT.COMMAND or COMMAND, got \"", std::string(word), "\"");
        }
    }
    // One separator is dropped, so a second blank becomes part of the argument. When the separator
    // ends the line, gap + 1 equals the length, which substr allows and answers with empty text.
    if (gap != std::string_view::npos) step.command.argument = std::string(line.substr(gap + 1));
    return step;
}

}  // namespace velmo

// Where velmo-preview's script lines come from: a file, or standard input.
//
// Blocking (files; standard input without a window): next() waits for the next line, so a
// headless run reads its script exactly as written, whatever the pipe's timing.
// Polling (standard input with a window): next() hands over only lines already waiting
// and otherwise answers "none yet" at once, so the window goes on drawing, turning and
// answering keys while nobody types or a piping program is slow.
//
// Thread safety: main thread only.
#pragma once

#include <istream>
#include <memory>
#include <string>

namespace velmo::preview {

class ScriptInput {
public:
    enum class Next { line, noneYet, end };

    static std::unique_ptr<ScriptInput> blocking(std::istream& in);
    // Standard input (descriptor 0), read without waiting.
    static std::unique_ptr<ScriptInput> pollingStandardInput();

    virtual ~ScriptInput() = default;
    virtual Next next(std::string& line) = 0;
};

}  // namespace velmo::preview

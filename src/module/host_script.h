// Host scripts: the text format in which velmo-preview (and tests) feed host commands to the
// module, one line at a time. The format is described by kHostScriptHelp below, which the
// tool prints with --help.
//
// parseScriptLine reads one line (outside text: any bytes) into a step or an error message
// that says what is wrong; it never throws.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/input.h"
#include "platform/result.h"
#include "module/module.h"

namespace velmo {

inline constexpr std::string_view kHostScriptHelp = R"(Script format: one host command or directive per line.
  COMMAND [ARGUMENT]         calls COMMAND on the bridge object "JavaAPI"
  OBJECT.COMMAND [ARGUMENT]  calls COMMAND on the scene object OBJECT
      The argument is the rest of the line after the first blank or tab, taken as it
      stands (blanks included; only a CR before the line end is dropped); a line
      without one sends no argument, and a command followed by one blank and nothing
      else sends the empty text.
  @frames N                  runs N frames (1/60 s each)
  @seconds S                 runs frames for S seconds of module time
  @screenshot FILE           writes the frame just drawn to FILE as PNG (the rest of the
                             line, blanks included, is the file name)
  @touch ID PHASE X Y        finger ID for the next frame: PHASE is began, moved,
                             stationary, ended or canceled, X Y view pixels from the
                             bottom-left; several lines before one frame make a
                             multi-touch frame; a finger that began and has not ended
                             stays down, stationary, in later frames
  @quit                      ends the run
  # ...                      a comment; blank lines are ignored
Commands run between frames, in order; the first frame runs after the commands that
precede the first directive, so a script that starts with "setMessageActivity NAME"
receives the start-up messages. At the end of the script (not after @quit) one more
frame runs. The exit status is 1 when a line was rejected (it is reported and skipped).
Every message the module sends to the host is printed on standard output, one a line,
once a class has been named with setMessageActivity; log lines go to standard error.
Example:
  setMessageActivity com.example.Receiver
  @frames 1
  loadAsset /sdcard/models/Cat.dat
  @seconds 2
  @quit
)";

struct ScriptStep {
    enum class Kind { nothing, command, frames, seconds, screenshot, touch, quit };
    Kind kind = Kind::nothing;
    HostCommand command;  // for Kind::command
    int64_t frames = 0;   // for Kind::frames
    double seconds = 0;   // for Kind::seconds
    std::string path;     // for Kind::screenshot
    Touch touch;          // for Kind::touch
};

// Frames and seconds a single directive may ask for.
inline constexpr int64_t kMaxScriptFrames = 10'000'000;
inline constexpr double kMaxScriptSeconds = 86'400.0;

Result<ScriptStep> parseScriptLine(std::string_view line);

}  // namespace velmo

/*
 * Runs shell commands, reduces the wait status they leave to one exit code, and filters JNI
 * warnings out of captured text by the stack frame that follows each.
 */
#include "support/process.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace velmo::test {
namespace {

// -1 from system() or pclose() is an error and not a wait status, so it is ruled out before the
// macros decode it.
int exitCode(int status) { return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

int runCommand(const std::string& command) { return exitCode(std::system(command.c_str())); }

CommandOutput runCapturing(const std::string& command) {
    CommandOutput run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer{};
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), got);
    // The pipe has been read to its end by now; closing it sooner would cut off a command still
    // writing.
    run.code = exitCode(pclose(pipe));
    return run;
}

std::string jniWarningsOutsideTheJdk(const std::string& output) {
    std::string ours;
    for (size_t at = output.find("WARNING"); at != std::string::npos; at = output.find("WARNING", at + 1)) {
        const size_t end = output.find('\n', at);
        const std::string warning = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::string frame;
        // `line` is the newline before the line being read; a warning that ends the text has none,
        // and the loop is skipped.
        for (size_t line = end; line != std::string::npos && frame.empty();) {
            const size_t next = output.find('\n', line + 1);
            const std::string text = output.substr(line + 1, next == std::string::npos ? std::string::npos : next - line - 1);
            if (text.rfind("\tat ", 0) == 0) frame = text;
            if (text.rfind("WARNING", 0) == 0) break;  // the next warning: this one had no frame
            line = next;
        }
        // A warning without a frame matches none of these prefixes, so it is reported too, with an
        // empty line in the frame's place.
        const bool jdk = frame.rfind("\tat sun.", 0) == 0 || frame.rfind("\tat java.", 0) == 0 ||
                         frame.rfind("\tat javax.", 0) == 0 || frame.rfind("\tat jdk.", 0) == 0;
        if (!jdk) ours += warning + "\n" + frame + "\n";
    }
    return ours;
}

}  // namespace velmo::test

#include "support/process.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace velmo::test {
namespace {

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
    run.code = exitCode(pclose(pipe));
    return run;
}

}  // namespace velmo::test

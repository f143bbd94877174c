// Running the project's tools as real processes, the way their users do: through /bin/sh,
// so a command line can redirect, set variables and quote as in a terminal.
//
// Both helpers block until the command ends. A command killed by a signal (a crash, an
// abort from a sanitizer) reports -1, never an exit status it did not give, so a crash can
// not pass for success.
#pragma once

#include <string>

namespace velmo::test {

// Runs the command and returns its exit status, or -1 when it did not exit normally.
int runCommand(const std::string& command);

struct CommandOutput {
    int code = -1;    // as runCommand
    std::string out;  // everything the command wrote to standard output
};

// Runs the command and collects its standard output (redirect 2>&1 in the command to have
// standard error too). code is -1 when the command cannot be started.
CommandOutput runCapturing(const std::string& command);

// The -Xcheck:jni warnings in a VM's output that are not the JDK's own (its font scaler warns
// too): each warning whose first stack frame ("\tat ...") lies outside the JDK's packages, as
// the warning's text and that frame. Lines the program printed in between (standard output and
// error share the file) are passed over. Empty when there are none.
std::string jniWarningsOutsideTheJdk(const std::string& output);

}  // namespace velmo::test

// Command-line habits shared by the tools: --help (with examples) and --version print to
// standard output and exit 0; a usage error names the real problem on standard error (an
// unknown option or command first, before anything it may have kept from parsing, such as a
// missing subcommand), points at --help and exits 2.
//
// Thread safety: main thread, before anything else runs.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace velmo::tools {

inline constexpr int kUsageError = 2;

// "<tool> <version>" on --version; `examples` become the end of --help.
void describeTool(CLI::App& app, const std::string& examples);

// Parses; the exit status when the program is to end now (help, version, usage error).
std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv);

// A usage error found after parsing: "<tool>: <problem>" and the --help hint; returns 2.
int usageError(const CLI::App& app, const std::string& problem);

}  // namespace velmo::tools

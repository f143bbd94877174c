/*
 * Wraps CLI11 parsing so that a tool gets either no value, meaning carry on, or the status to exit
 * with. describeTool sets up the version flag and footer that parseCommandLine later prints, so it
 * has to run first. Parse failures go through usageError, which a tool can also call for problems
 * it finds itself.
 */
#include "common/tool_cli.h"

#include <iostream>

#include "platform/version.h"

namespace velmo::tools {

void describeTool(CLI::App& app, const std::string& examples) {
    // The name is read now, so the app must be named before this call.
    app.set_version_flag("--version", app.get_name() + " " + std::string(VELMO_VERSION), "Print the version and exit");
    if (!examples.empty()) app.footer("\nExamples:\n" + examples);
}

int usageError(const CLI::App& app, const std::string& problem) {
    std::cerr << app.get_name() << ": " << problem << "\nRun '" << app.get_name() << " --help' for how to use it.\n";
    return kUsageError;
}

namespace {

// The names of the subcommands, for "unknown command" errors.
std::string commandList(const CLI::App& app) {
    std::string list;
    // The filter accepts everything to get the declared subcommands; without a filter CLI11
    // returns just those that were parsed.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (!list.empty()) list += ", ";
        list += sub->get_name();
    }
    return list;
}

}  // namespace

std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv) {
    try {
        // CLI11 reports help and version requests as exceptions derived from ParseError, so their
        // handlers must stand before the general one.
        app.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << "\n";
        return 0;
    } catch (const CLI::ParseError& error) {
        // A missing subcommand is reported before what was not understood; the latter is
        // the real problem ("velmo-pack --frobnicate", "velmo-pack biuld").
        const std::vector<std::string> extras = app.remaining();
        if (!extras.empty()) {
            const std::string& first = extras.front();
            if (first.rfind("-", 0) == 0) return usageError(app, "unknown option " + first);
            const std::string commands = commandList(app);
            if (!commands.empty()) return usageError(app, "unknown command \"" + first + "\" (the commands: " + commands + ")");
            return usageError(app, "unexpected argument \"" + first + "\"");
        }
        const std::vector<CLI::App*> parsed = app.get_subcommands();
        const std::string commands = commandList(app);
        // Reached with no leftover words, so the command really is missing and not misspelt.
        if (parsed.empty() && !commands.empty() && app.get_require_subcommand_min() > 0) {
            return usageError(app, "name a command: " + commands);
        }
        // Within a command: its name first ("build: folder is required").
        std::string where;
        for (const CLI::App* sub : parsed) where += sub->get_name() + ": ";
        return usageError(app, where + error.what());
    }
}

}  // namespace velmo::tools

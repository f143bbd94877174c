/*
 * Turns a command-line value into one host command. The parser stores the value in a file-level
 * string, which startEnvironment reads once the preview is open, so parsing has to come first.
 */
#include "environment_option.h"

#include <iostream>
#include <string>

#include "viewer/ModelController.h"

namespace velmo::preview {
namespace {

std::string environment;  // the option's value, parsed before the view exists

void addEnvironmentOption(CLI::App& app) {
    std::string names;
    for (std::string_view keyword : enviromentKeywords()) names += (names.empty() ? "" : ", ") + std::string(keyword);
    app.add_option("--environment", environment,
                   "start in this 3D environment (as the host command setEnviromentType TYPE): " + names +
                       "; add _Lite to an outdoor one for its variant without terrain");
}

Status startEnvironment(Preview& preview) {
    if (environment.empty()) return {};
    bool known = false;
    // A keyword may stand anywhere in the value, which is how a suffixed name such as "Farm_Lite"
    // still counts as known. An unknown value only adds a warning; the command is sent either way.
    for (std::string_view keyword : enviromentKeywords()) known = known || environment.find(keyword) != std::string::npos;
    if (!known) std::cerr << "velmo-preview: --environment " << environment << " names no environment; the plain sky stays\n";
    preview.run({"JavaAPI", "setEnviromentType", environment});
    return {};
}

}  // namespace

const PreviewOptionGroup kEnvironmentOption{addEnvironmentOption, startEnvironment};

}  // namespace velmo::preview

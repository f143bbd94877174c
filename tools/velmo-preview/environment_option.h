// velmo-preview's --environment TYPE: the run starts in the model view's environment that
// TYPE names, exactly as if the script's first command were "setEnviromentType TYPE"
// (the same catalogue keywords, exact case, first match; "Farm_Lite" for a Lite variant).
// A TYPE that names no environment is reported on standard error and changes only the
// mode and heights, as the host command does.
//
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include <CLI/CLI.hpp>

#include "module/module.h"

namespace velmo::preview {

void addEnvironmentOption(CLI::App& app, std::string& type);

// Sends setEnviromentType TYPE through `run` (the preview's host command path) when TYPE
// is not empty.
void startEnvironment(const std::string& type, const std::function<void(const HostCommand&)>& run);

}  // namespace velmo::preview

#include "environment_option.h"

#include <iostream>

#include "viewer/ModelController.h"

namespace velmo::preview {

void addEnvironmentOption(CLI::App& app, std::string& type) {
    std::string names;
    for (std::string_view keyword : enviromentKeywords()) names += (names.empty() ? "" : ", ") + std::string(keyword);
    app.add_option("--environment", type,
                   "start in this 3D environment (as the host command setEnviromentType TYPE): " + names +
                       "; add _Lite to an outdoor one for its variant without terrain");
}

void startEnvironment(const std::string& type, const std::function<void(const HostCommand&)>& run) {
    if (type.empty()) return;
    bool known = false;
    for (std::string_view keyword : enviromentKeywords()) known = known || type.find(keyword) != std::string::npos;
    if (!known) std::cerr << "velmo-preview: --environment " << type << " names no environment; the plain sky stays\n";
    run({"JavaAPI", "setEnviromentType", type});
}

}  // namespace velmo::preview

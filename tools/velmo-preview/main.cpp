// velmo-preview: runs the module headless and feeds it host commands from a script (the
// format is printed by --help; see kHostScriptHelp). Every message the module sends to the
// host is printed on standard output, one a line, as the host would receive it; the
// module's log lines go to standard error. Frames are drawn headless (or in a window with
// --window) and can be saved as pictures (preview_render.h).
//
// The module runs in a ModuleView, as in a Java host; preview.h drives its frames on a
// manual clock, 1/60 s of module time each, as fast as they can be drawn, so a script's
// timing is the same on every machine.
//
// Sound: with --audio-out FILE.wav the module's audio is mixed by OpenAL Soft's loopback
// device in step with the manual clock (800 sample frames of 48 kHz stereo per frame) and
// written to FILE.wav, whose length is then exactly the run's module time. Without it the
// sound goes to the real output device when there is one (and nowhere otherwise).
//
// Extending: a new directive is a row of kDirectives, a new group of options a row of
// optionGroups(), each with its code in a file of its own (see preview.h).
#include <CLI/CLI.hpp>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "camera_option.h"
#include "download_directive.h"
#include "environment_option.h"
#include "panels_option.h"
#include "sky_option.h"
#include "timing_option.h"
#include "module/host_script.h"
#include "platform/host/host_link.h"
#include "platform/paths.h"
#include "preview.h"
#include "preview_render.h"

namespace {

using velmo::preview::DirectiveOutcome;
using velmo::preview::Preview;
using velmo::preview::PreviewDirective;
using velmo::preview::PreviewOptionGroup;

DirectiveOutcome runDownloadDirective(Preview& preview, std::string_view value) {
    auto parsed = velmo::preview::parseDownloadLine("@download " + std::string(value));
    if (!*parsed) return {parsed->message()};
    const bool complete = velmo::preview::runDownload(preview.module(), parsed->value(), [&] { preview.frames(1); });
    return {"", !complete};
}

DirectiveOutcome runSkyDirective(Preview& preview, std::string_view value) {
    auto parsed = velmo::preview::parseSkyLine("@sky " + std::string(value));
    if (!*parsed) return {parsed->message()};
    if (velmo::Status set = velmo::preview::setSky(preview.scene(), parsed->value()); !set) {
        return {set.message()};
    }
    return {};
}

// --sky FILE, set before the script's first line.
std::string skyPath;
void addSkyOptions(CLI::App& app) { velmo::preview::addSkyOption(app, skyPath); }
velmo::Status applySkyOptions(Preview& preview) {
    if (skyPath.empty()) return {};
    return velmo::preview::setSky(preview.scene(), skyPath);
}

// --panels, --dev-model FILE, --dev-ar LIST.
velmo::preview::PanelOptions panelOptions;
void addPanelOptions(CLI::App& app) { velmo::preview::addPanelOptions(app, panelOptions); }
velmo::Status applyPanelOptions(Preview& preview) { return velmo::preview::applyPanelOptions(preview, panelOptions); }

// Directives beyond the host script's own, one row each.
const PreviewDirective kDirectives[] = {
    {"@download", velmo::preview::kDownloadHelp, runDownloadDirective},
    {"@sky", velmo::preview::kSkyHelp, runSkyDirective},
    {"@message", velmo::preview::kPanelsHelp, velmo::preview::runMessageDirective},
    {"@icons", "", velmo::preview::runIconsDirective},
    {"@select", "", velmo::preview::runSelectDirective},
    {"@showui", "", velmo::preview::runShowUIDirective},
};

// Option groups beyond the basic ones, one row each.
const std::vector<PreviewOptionGroup>& optionGroups() {
    static const std::vector<PreviewOptionGroup> groups{
        {addSkyOptions, applySkyOptions},
        {velmo::preview::addCameraOptions, velmo::preview::applyCameraOptions},
        velmo::preview::kEnvironmentOption,
        {addPanelOptions, applyPanelOptions},
        {velmo::preview::addTimingOptions, velmo::preview::applyTimingOptions},
    };
    return groups;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The row whose name starts the line (after blanks), and the rest of the line, trimmed.
const PreviewDirective* findDirective(std::string_view line, std::string_view& value) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || isBlank(line.back()))) line.remove_suffix(1);
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    for (const PreviewDirective& directive : kDirectives) {
        if (line.substr(0, directive.name.size()) != directive.name) continue;
        std::string_view rest = line.substr(directive.name.size());
        if (!rest.empty() && !isBlank(rest.front())) continue;
        while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
        value = rest;
        return &directive;
    }
    return nullptr;
}

bool parseSize(const std::string& text, int& width, int& height) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    try {
        size_t used = 0;
        const int w = std::stoi(text.substr(0, x), &used);
        if (used != x) return false;
        const std::string rest = text.substr(x + 1);
        const int h = std::stoi(rest, &used);
        if (used != rest.size() || w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
        width = w;
        height = h;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int runScript(std::istream& script, const velmo::ModuleOptions& options, const std::string& audioOut,
              const velmo::preview::RenderOptions& render) {
    // Messages go to standard output as the host would get them; nothing reaches Java.
    velmo::setHostMessageSink([](std::string_view /*className*/, std::string_view message) -> velmo::Status {
        std::cout << message << '\n' << std::flush;
        return {};
    });
    velmo::Result<std::unique_ptr<Preview>> opened = Preview::open(options, audioOut, render);
    if (!opened) {
        std::cerr << "velmo-preview: " << opened.message() << '\n';
        return 2;
    }
    Preview& preview = *opened.value();
    for (const PreviewOptionGroup& group : optionGroups()) {
        if (group.apply == nullptr) continue;
        if (velmo::Status applied = group.apply(preview); !applied) {
            std::cerr << "velmo-preview: " << applied.message() << '\n';
            return 2;
        }
    }
    auto finish = [&](int status) {
        if (render.screenshot.empty()) return status;
        if (velmo::Status written = preview.screenshot(render.screenshot); !written) {
            std::cerr << "velmo-preview: " << written.message() << '\n';
            return 1;
        }
        return status;
    };
    int rejected = 0;
    int incomplete = 0;
    std::string line;
    int64_t number = 0;
    while (std::getline(script, line)) {
        ++number;
        std::string_view value;
        if (const PreviewDirective* directive = findDirective(line, value)) {
            const DirectiveOutcome outcome = directive->run(preview, value);
            if (!outcome.rejected.empty()) {
                std::cerr << "script line " << number << ": " << outcome.rejected << '\n';
                ++rejected;
            }
            incomplete += outcome.incomplete ? 1 : 0;
            continue;
        }
        velmo::Result<velmo::ScriptStep> step = velmo::parseScriptLine(line);
        if (!step) {
            std::cerr << "script line " << number << ": " << step.message() << '\n';
            ++rejected;
            continue;
        }
        switch (step->kind) {
            case velmo::ScriptStep::Kind::nothing: break;
            case velmo::ScriptStep::Kind::command: preview.run(step->command); break;
            case velmo::ScriptStep::Kind::frames: preview.frames(step->frames); break;
            case velmo::ScriptStep::Kind::seconds:
                preview.frames(static_cast<int64_t>(std::ceil(step->seconds / Preview::kFrameSeconds - 1e-9)));
                break;
            case velmo::ScriptStep::Kind::screenshot:
                if (velmo::Status written = preview.screenshot(step->path); !written) {
                    std::cerr << "script line " << number << ": " << written.message() << '\n';
                    ++rejected;
                }
                break;
            case velmo::ScriptStep::Kind::touch: preview.touches().add(step->touch); break;
            case velmo::ScriptStep::Kind::quit: return finish(rejected == 0 && incomplete == 0 ? 0 : 1);
        }
    }
    preview.frames(1);
    // A window stays open after a script that did not quit, drawing at about 60 frames a second.
    while (preview.hasWindow() && preview.windowOpen()) {
        preview.frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    return finish(rejected == 0 && incomplete == 0 ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
    std::string help = "velmo-preview: runs the velmo module headless, reads host commands from a script and prints "
                       "every host message on standard output.\n\n" +
                       std::string(velmo::kHostScriptHelp);
    for (const PreviewDirective& directive : kDirectives) help += std::string(directive.help);
    CLI::App app{help};
    std::string dataDir = velmo::defaultAppPaths().persistentDataPath;
    std::string size = "1280x720";
    std::string scriptPath = "-";
    std::string audioOut;
    app.add_option("--data", dataDir, "persistent data folder of the module")->capture_default_str();
    app.add_option("--size", size, "view size WIDTHxHEIGHT in pixels")->capture_default_str();
    app.add_option("--script", scriptPath, "script file, or - for standard input")->capture_default_str();
    app.add_option("--audio-out", audioOut,
                   "write the module's sound to this WAV file (48 kHz stereo, in step with module time) instead of "
                   "playing it on the audio device");
    velmo::preview::RenderOptions render;
    velmo::preview::addRenderOptions(app, render);
    for (const PreviewOptionGroup& group : optionGroups()) group.add(app);
    CLI11_PARSE(app, argc, argv);

    velmo::ModuleOptions options;
    options.dataDir = dataDir;
    if (!parseSize(size, options.width, options.height)) {
        std::cerr << "velmo-preview: --size wants WIDTHxHEIGHT, for example 1280x720, got \"" << size << "\"\n";
        return 2;
    }
    if (scriptPath == "-") return runScript(std::cin, options, audioOut, render);
    std::ifstream file(scriptPath, std::ios::binary);
    if (!file) {
        std::cerr << "velmo-preview: cannot open the script " << scriptPath << '\n';
        return 2;
    }
    return runScript(file, options, audioOut, render);
}

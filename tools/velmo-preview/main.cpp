// velmo-preview: runs the module and feeds it host commands from a script (the format is
// printed by --help; see kHostScriptHelp). Every message the module sends to the host is
// printed on standard output, one a line, as the host would receive it; the module's log
// lines go to standard error. Frames are drawn headless (or in a window with --window) and
// can be saved as pictures (preview_render.h).
//
// `velmo-preview MODEL` shows a model straight away: a package (.asset, .dat) or a glTF
// file, made into a package first (model_argument.h); in a window unless --headless is
// given or there is no display. In a window the keys and the help line of
// window_controls.h work, and a script on standard input is read only as its lines arrive
// (script_input.h), so the window never waits for one.
//
// Exit status: 0 when everything ran; 1 when a script line was rejected, a download did not
// complete, the module showed its error panel (error_watch.h) or, with --strict, a host
// command was unknown (always a warning on standard error); 2 for a usage error or a file
// that cannot be opened.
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

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_identity.h"
#include "camera_option.h"
#include "command_reference.h"
#include "common/tool_cli.h"
#include "download_directive.h"
#include "environment_option.h"
#include "model_argument.h"
#include "panels_option.h"
#include "script_input.h"
#include "sky_option.h"
#include "timing_option.h"
#include "window_controls.h"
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

bool displayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

struct RunOptions {
    velmo::ModuleOptions module;
    std::string audioOut;
    velmo::preview::RenderOptions render;
    std::optional<velmo::preview::ModelArgument> model;
    bool strict = false;
    bool windowImplicit = false;  // asked for by MODEL, not by --window: headless when it cannot open
};

// Frames at the display's pace while the window waits for input: about 60 a second.
class FramePace {
public:
    void wait() {
        next_ += std::chrono::microseconds(16667);
        const auto now = std::chrono::steady_clock::now();
        if (next_ < now) next_ = now;
        std::this_thread::sleep_until(next_);
    }

private:
    std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now();
};

// --screenshot: 0 when written (or none asked for), else 1.
int writeLastFrame(Preview& preview, const std::string& path) {
    if (path.empty()) return 0;
    const velmo::Status written = preview.screenshot(path);
    if (written) return 0;
    std::cerr << "velmo-preview: " << written.message() << '\n';
    return 1;
}

int runScript(velmo::preview::ScriptInput& script, RunOptions& run) {
    // Messages go to standard output as the host would get them; nothing reaches Java.
    velmo::setHostMessageSink([](std::string_view /*className*/, std::string_view message) -> velmo::Status {
        std::cout << message << '\n' << std::flush;
        return {};
    });
    velmo::Result<std::unique_ptr<Preview>> opened = Preview::open(run.module, run.audioOut, run.render);
    if (!opened && run.windowImplicit) {
        std::cerr << "velmo-preview: " << opened.message() << "; drawing headless\n";
        run.render.window = false;
        opened = Preview::open(run.module, run.audioOut, run.render);
    }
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
    std::optional<velmo::preview::WindowControls> controls;
    if (preview.hasWindow()) {
        controls.emplace(preview, run.model.has_value(), std::cerr);
        preview.setBetweenFrames([&] {
            controls->apply();
            if (controls->quitRequested()) preview.requestStop();
        });
    }
    int rejected = 0;
    int incomplete = 0;
    int unknown = 0;
    auto status = [&] {
        const bool failed = rejected > 0 || incomplete > 0 || preview.errors().reported() > 0 || (run.strict && unknown > 0);
        return failed ? 1 : 0;
    };
    auto finish = [&] { return std::max(status(), writeLastFrame(preview, run.render.screenshot)); };
    if (run.model) {
        // The model at once, its messages printed; the first frame starts the module.
        preview.run({velmo::kBridgeObjectName, "setMessageActivity", "velmo.preview.Host"});
        preview.frames(1);
        preview.run({velmo::kBridgeObjectName, "loadAsset", run.model->package()});
        preview.frames(1);
    }
    FramePace pace;
    std::string line;
    int64_t number = 0;
    while (!preview.stopRequested()) {
        const velmo::preview::ScriptInput::Next next = script.next(line);
        if (next == velmo::preview::ScriptInput::Next::end) break;
        if (next == velmo::preview::ScriptInput::Next::noneYet) {
            if (!preview.windowOpen()) return finish();
            preview.frames(1);
            pace.wait();
            continue;
        }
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
            case velmo::ScriptStep::Kind::command:
                if (!preview.run(step->command)) {
                    std::cerr << "script line " << number << ": warning: nothing takes the host command " << step->command.object
                              << "." << step->command.method << " (velmo-preview --commands lists the bridge's)\n";
                    ++unknown;
                }
                break;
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
            case velmo::ScriptStep::Kind::quit: return finish();
        }
    }
    if (preview.stopRequested()) return finish();
    preview.frames(1);
    // A window stays open after a script that did not quit, drawing at about 60 frames a second.
    while (preview.hasWindow() && preview.windowOpen() && !preview.stopRequested()) {
        preview.frames(1);
        pace.wait();
    }
    return finish();
}

constexpr const char* kExamples =
    "  velmo-preview Duck.glb                              # your model in a window (drag, wheel, keys; H shows them)\n"
    "  velmo-preview --headless Duck.glb --screenshot duck.png\n"
    "  velmo-preview build/samples/Fox.dat                 # a package\n"
    "  velmo-preview --script samples/preview/fox-tour.txt --screenshot fox.png --audio-out fox.wav\n"
    "  echo 'loadAsset build/samples/Fox.dat' | velmo-preview --window\n"
    "  velmo-preview --commands                            # every host command, message and error text\n";

}  // namespace

int main(int argc, char** argv) {
    std::string help = "velmo-preview: runs the velmo module, shows a model or reads host commands from a script and prints "
                       "every host message on standard output.\n\n"
                       "MODEL (a .glb or .gltf file, or a package .asset or .dat) is loaded at once, in a window unless "
                       "--headless or no display; keys there: " +
                       velmo::preview::WindowControls::helpText() + ".\n\n" + std::string(velmo::kHostScriptHelp);
    for (const PreviewDirective& directive : kDirectives) help += std::string(directive.help);
    CLI::App app{help, "velmo-preview"};
    velmo::tools::describeTool(app, kExamples);
    std::string dataDir = velmo::defaultAppPaths().persistentDataPath;
    std::string size = "1280x720";
    std::string scriptPath = "-";
    std::string modelPath;
    bool headless = false;
    bool commands = false;
    bool commandsMarkdown = false;
    RunOptions run;
    app.add_option("model", modelPath, "a model to show at once: .glb or .gltf (imported as velmo-pack import does), .asset or .dat");
    app.add_option("--data", dataDir, "persistent data folder of the module")->capture_default_str();
    app.add_option("--size", size, "view size WIDTHxHEIGHT in pixels")->capture_default_str();
    app.add_option("--script", scriptPath, "script file, or - for standard input")->capture_default_str();
    app.add_option("--audio-out", run.audioOut,
                   "write the module's sound to this WAV file (48 kHz stereo, in step with module time) instead of "
                   "playing it on the audio device");
    app.add_flag("--headless", headless, "draw without a window, even with a MODEL and a display");
    app.add_flag("--strict", run.strict, "exit status 1 when a script sends a host command nothing takes");
    app.add_flag("--commands", commands, "print every host command, message and error panel text, and exit");
    app.add_flag("--commands-markdown", commandsMarkdown, "the same as the page docs/host-commands.md");
    velmo::preview::addRenderOptions(app, run.render);
    for (const PreviewOptionGroup& group : optionGroups()) group.add(app);
    if (auto status = velmo::tools::parseCommandLine(app, argc, argv)) return *status;

    if (commands || commandsMarkdown) {
        std::cout << (commandsMarkdown ? velmo::preview::commandReferenceMarkdown() : velmo::preview::commandReferenceText());
        return 0;
    }
    run.module.dataDir = dataDir;
    if (!parseSize(size, run.module.width, run.module.height)) {
        return velmo::tools::usageError(app, "--size wants WIDTHxHEIGHT, for example 1280x720, got \"" + size + "\"");
    }
    if (headless && run.render.window) return velmo::tools::usageError(app, "--window and --headless contradict each other");
    if (!modelPath.empty()) {
        velmo::Result<velmo::preview::ModelArgument> model = velmo::preview::ModelArgument::open(modelPath);
        if (!model) {
            std::cerr << "velmo-preview: " << model.message() << '\n';
            return 2;
        }
        run.model.emplace(std::move(model).value());
        if (!headless && !run.render.window) {
            run.render.window = displayAvailable();
            run.windowImplicit = run.render.window;
            if (!run.render.window) std::cerr << "velmo-preview: no display; drawing headless\n";
        }
    }
    const bool scriptGiven = app.count("--script") > 0;
    if (scriptGiven && scriptPath != "-") {
        std::ifstream file(scriptPath, std::ios::binary);
        if (!file) {
            std::cerr << "velmo-preview: cannot open the script " << scriptPath << '\n';
            return 2;
        }
        auto input = velmo::preview::ScriptInput::blocking(file);
        return runScript(*input, run);
    }
    if (run.render.window) {
        auto input = velmo::preview::ScriptInput::pollingStandardInput();
        return runScript(*input, run);
    }
    // A model shown headless from a terminal: nobody is going to type a script.
    std::istringstream none;
    const bool readInput = !run.model || scriptGiven || isatty(STDIN_FILENO) == 0;
    auto input = velmo::preview::ScriptInput::blocking(readInput ? std::cin : static_cast<std::istream&>(none));
    return runScript(*input, run);
}

// velmo-preview: runs the module headless and feeds it host commands from a script (the
// format is printed by --help; see kHostScriptHelp). Every message the module sends to the
// host is printed on standard output, one a line, as the host would receive it; the
// module's log lines go to standard error. Frames are drawn headless (or in a window with
// --window) and can be saved as pictures (preview_render.h).
//
// Frames run at a fixed 1/60 s of module time on a manual clock, as fast as they can, so a
// script's timing is the same on every machine.
//
// Sound: with --audio-out FILE.wav the module's audio is mixed by OpenAL Soft's loopback
// device in step with the manual clock (800 sample frames of 48 kHz stereo per frame) and
// written to FILE.wav, whose length is then exactly the run's module time. Without it the
// sound goes to the real output device when there is one (and nowhere otherwise).
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "platform/audio/openal_backend.h"
#include "preview_render.h"
#include "platform/clock.h"
#include "platform/host/host_link.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "module/host_script.h"
#include "module/module.h"
#include "module/touch_script.h"
#include "download_directive.h"
#include "environment_option.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;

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

// Where the module's sound goes for the run; installed before the module is built and
// taken down after it is gone.
class AudioOutput {
public:
    // Empty path: the real device (or silence). Fails only when the WAV cannot be written.
    velmo::Status open(const std::string& wavPath, const velmo::Clock& clock) {
        if (wavPath.empty()) {
            velmo::openDefaultAudio();
            return {};
        }
        velmo::Result<std::shared_ptr<velmo::WavFileWriter>> writer = velmo::WavFileWriter::create(wavPath, {});
        if (!writer) return writer.error();
        writer_ = std::move(writer).value();
        velmo::Result<std::shared_ptr<velmo::OpenAlBackend>> loopback = velmo::OpenAlBackend::openLoopback(
            clock, [writer = writer_](std::span<const int16_t> samples) { writer->write(samples); });
        if (!loopback) return loopback.error();
        velmo::setAudioBackend(std::move(loopback).value());
        return {};
    }
    ~AudioOutput() {
        velmo::setAudioBackend(nullptr);
        if (writer_) {
            if (velmo::Status closed = writer_->close(); !closed) std::cerr << "velmo-preview: " << closed.message() << '\n';
        }
    }

private:
    std::shared_ptr<velmo::WavFileWriter> writer_;
};

class Preview {
public:
    Preview(const velmo::ModuleOptions& options) : module_(options, clock_) {}
    // The renderer draws the module's scene and takes its pass out of it: it goes first.
    ~Preview() { renderer.reset(); }
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;
    const velmo::Clock& clock() const { return clock_; }

    void frames(int64_t count) {
        for (int64_t i = 0; i < count; ++i) {
            clock_.advanceSeconds(kFrameSeconds);
            // Scripted fingers (held ones too) are this frame's touches, else the window's mouse.
            module_.scene().input().setTouches(touches.idle() ? mouse.nextFrame() : touches.nextFrame());
            module_.frame(kFrameSeconds);
            if (renderer) renderer->windowOpen();
        }
    }
    void run(const velmo::HostCommand& command) { module_.run(command); }
    bool download(const velmo::preview::DownloadDirective& directive) {
        return velmo::preview::runDownload(module_, directive, [this] { frames(1); });
    }
    velmo::Scene& scene() { return module_.scene(); }

    std::unique_ptr<velmo::preview::PreviewRenderer> renderer;
    velmo::TouchScript touches;
    velmo::PointerTouches mouse;

private:
    velmo::ManualClock clock_;
    velmo::Module module_;
};

int runScript(std::istream& script, const velmo::ModuleOptions& options, const std::string& audioOut,
              const velmo::preview::RenderOptions& render, const std::string& environment) {
    // Messages go to standard output as the host would get them; nothing reaches Java.
    velmo::setHostMessageSink([](std::string_view /*className*/, std::string_view message) -> velmo::Status {
        std::cout << message << '\n' << std::flush;
        return {};
    });
    AudioOutput audio;  // outlives the module, whose sources play on it
    Preview preview(options);
    // Sources reach the backend on first use, so it can come after the module is built.
    if (velmo::Status opened = audio.open(audioOut, preview.clock()); !opened) {
        std::cerr << "velmo-preview: " << opened.message() << '\n';
        return 2;
    }
    velmo::Result<std::unique_ptr<velmo::preview::PreviewRenderer>> renderer =
        velmo::preview::PreviewRenderer::start(preview.scene(), render, options.width, options.height);
    if (!renderer) {
        std::cerr << "velmo-preview: " << renderer.message() << '\n';
        return 2;
    }
    preview.renderer = std::move(renderer.value());
    preview.mouse.setViewSize(options.width, options.height);
    preview.renderer->setPointerListener([&preview](const velmo::render::PointerEvent& e) { preview.mouse.add(e); });
    auto finish = [&](int status) {
        if (velmo::Status written = preview.renderer->finish(); !written) {
            std::cerr << "velmo-preview: " << written.message() << '\n';
            return 1;
        }
        return status;
    };
    velmo::preview::startEnvironment(environment, [&preview](const velmo::HostCommand& command) { preview.run(command); });
    int rejected = 0;
    int incompleteDownloads = 0;
    std::string line;
    int64_t number = 0;
    while (std::getline(script, line)) {
        ++number;
        if (auto download = velmo::preview::parseDownloadLine(line)) {
            if (!*download) {
                std::cerr << "script line " << number << ": " << download->message() << '\n';
                ++rejected;
            } else if (!preview.download(download->value())) {
                ++incompleteDownloads;
            }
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
                preview.frames(static_cast<int64_t>(std::ceil(step->seconds / kFrameSeconds - 1e-9)));
                break;
            case velmo::ScriptStep::Kind::screenshot:
                if (velmo::Status written = preview.renderer->screenshot(step->path); !written) {
                    std::cerr << "script line " << number << ": " << written.message() << '\n';
                    ++rejected;
                }
                break;
            case velmo::ScriptStep::Kind::touch: preview.touches.add(step->touch); break;
            case velmo::ScriptStep::Kind::quit: return finish(rejected == 0 && incompleteDownloads == 0 ? 0 : 1);
        }
    }
    preview.frames(1);
    // A window stays open after a script that did not quit, drawing at about 60 frames a second.
    while (preview.renderer->hasWindow() && preview.renderer->windowOpen()) {
        preview.frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    return finish(rejected == 0 && incompleteDownloads == 0 ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"velmo-preview: runs the velmo module headless, reads host commands from a script and prints "
                 "every host message on standard output.\n\n" +
                 std::string(velmo::kHostScriptHelp) + std::string(velmo::preview::kDownloadHelp)};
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
    std::string environment;
    velmo::preview::addEnvironmentOption(app, environment);
    CLI11_PARSE(app, argc, argv);

    velmo::ModuleOptions options;
    options.dataDir = dataDir;
    if (!parseSize(size, options.width, options.height)) {
        std::cerr << "velmo-preview: --size wants WIDTHxHEIGHT, for example 1280x720, got \"" << size << "\"\n";
        return 2;
    }
    if (scriptPath == "-") return runScript(std::cin, options, audioOut, render, environment);
    std::ifstream file(scriptPath, std::ios::binary);
    if (!file) {
        std::cerr << "velmo-preview: cannot open the script " << scriptPath << '\n';
        return 2;
    }
    return runScript(file, options, audioOut, render, environment);
}

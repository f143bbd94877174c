// velmo-targetc: compiles pictures into target data files (.etd) for the image-target
// tracker, describes them, runs recognition on frames and scores how trackable a picture is.
// See `velmo-targetc --help` and each subcommand's --help.
#include <CLI/CLI.hpp>

#include <iostream>

#include "common/tool_cli.h"
#include "targetc_commands.h"

namespace {

// Shown in the tool's help text. Keep these lines in step with the options registered in main, as
// nothing checks them against each other.
constexpr const char* kExamples =
    "  velmo-targetc compile poster.jpg -o poster.etd --name poster --width 0.42   # width: printed width in metres\n"
    "  velmo-targetc info poster.etd\n"
    "  velmo-targetc match poster.etd frame1.jpg frame2.jpg\n"
    "  velmo-targetc score poster.jpg                                              # 0-100 and why it loses points\n";

}  // namespace

// Registers the four subcommands, parses the command line and hands over to the function of the
// chosen one, whose result becomes the exit status. CLI11 keeps references to the variables bound
// here, so they must be declared in a scope that lasts until parsing is done.
int main(int argc, char** argv) {
    CLI::App app{"velmo-targetc: compile, inspect, match and score image targets (.etd target data files)", "velmo-targetc"};
    velmo::tools::describeTool(app, kExamples);
    // Exactly one subcommand per run; the chain of tests below relies on it.
    app.require_subcommand(1);

    velmo::targetc::CompileOptions compile;
    // Parsed into a variable of its own so that compile.width is replaced only when the option was
    // given.
    float width = 0;
    auto* compileCommand = app.add_subcommand("compile", "Describe a PNG or JPEG picture as a target data file");
    compileCommand->add_option("picture", compile.picture, "Picture to compile (PNG or JPEG)")->required();
    compileCommand->add_option("-o,--output", compile.output, "Target data file to write (name.etd)")->required();
    compileCommand->add_option("--name", compile.name, "Target name (default: the picture's file name up to its first '.')");
    auto* widthOption = compileCommand->add_option("--width", width, "Physical width of the printed picture in metres (default 0.1)");

    std::string file;
    auto* infoCommand = app.add_subcommand("info", "Print what a target data file holds");
    infoCommand->add_option("file", file, "Target data file (.etd)")->required();

    std::string target;
    std::vector<std::string> frames;
    auto* matchCommand = app.add_subcommand(
        "match", "Recognise a target in each frame picture: '<frame> found' and the target's corners (0,0) (W,0) (W,H) (0,H) in frame pixels, or '<frame> none'");
    matchCommand->add_option("target", target, "Target data file (.etd) or a picture to compile on the fly")->required();
    // The first positional argument fills the target and the rest become frames: "match poster.etd
    // frame1.jpg frame2.jpg" gives one target and two frames. At least one frame is required.
    matchCommand->add_option("frames", frames, "Frame pictures (PNG or JPEG)")->required();

    std::string picture;
    auto* scoreCommand = app.add_subcommand("score", "Rate how trackable a picture is (0-100) and say why it loses points");
    scoreCommand->add_option("picture", picture, "Picture to rate (PNG or JPEG)")->required();

    // A returned status means that the run ends here, before any subcommand starts.
    if (auto status = velmo::tools::parseCommandLine(app, argc, argv)) return *status;

    try {
        if (*compileCommand) {
            // Tests whether the option was present, not its value: "--width 0.42" stores 0.42, and
            // without the option CompileOptions keeps its own default.
            if (*widthOption) compile.width = width;
            return velmo::targetc::compile(compile, std::cout, std::cerr);
        }
        if (*infoCommand) return velmo::targetc::info(file, std::cout, std::cerr);
        if (*matchCommand) return velmo::targetc::match(target, frames, std::cout, std::cerr);
        if (*scoreCommand) return velmo::targetc::score(picture, std::cout, std::cerr);
    } catch (const std::exception& error) {
        std::cerr << "velmo-targetc: " << error.what() << "\n";
    }
    // Reached after an exception was reported above, so a failure that arrives as an exception
    // ends with status 1.
    return 1;
}

// velmo-headicons: draws the head icons of the built-in resources, one PNG a design
// ("<out>/HeadIcons/<Name>.png"), square, on a transparent background. The build runs it
// before packing the resources; the drawing is plain arithmetic, so the same size gives the
// same files on every machine.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "common/tool_cli.h"
#include "designs.h"
#include "platform/assets/picture_files.h"

// Parses the options, then either lists the names or paints and writes each design in turn. The
// exit status is 0 on success and 1 when the folder or a picture cannot be written.
int main(int argc, char** argv) {
    CLI::App app{
        "velmo-headicons: draws the head icons (head-and-shoulders portraits) of the built-in resources as "
        "PNG files OUT/HeadIcons/<Name>.png",
        "velmo-headicons"};
    std::string out;
    int size = 128;
    bool list = false;
    app.add_option("--out", out, "folder to write HeadIcons/ into (made when missing)");
    // The range is checked while parsing, so no canvas is made with a side below 16 or above 1024.
    app.add_option("--size", size, "side of each icon in pixels")->capture_default_str()->check(CLI::Range(16, 1024));
    app.add_flag("--list", list, "print the icons' names and write nothing");
    velmo::tools::describeTool(app, "  velmo-headicons --out build/icons           the icons at 128 pixels\n"
                                    "  velmo-headicons --out icons --size 256      larger ones\n"
                                    "  velmo-headicons --list                      the icons' names\n");
    if (const std::optional<int> status = velmo::tools::parseCommandLine(app, argc, argv)) return *status;

    const auto& all = velmo::icons::designs();
    // Handled before the check of --out, so that --list works without a folder. For the same
    // reason --out is not marked as required in the parser.
    if (list) {
        for (const auto& design : all) std::cout << design.name << '\n';
        return 0;
    }
    if (out.empty()) return velmo::tools::usageError(app, "--out FOLDER is required");
    const std::filesystem::path folder = std::filesystem::path(out) / "HeadIcons";
    // With an error code the call reports failure there instead of throwing, and a folder that
    // already exists is no error.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::cerr << "velmo-headicons: cannot make " << folder.string() << ": " << error.message() << '\n';
        return 1;
    }
    for (const auto& design : all) {
        // A new canvas for each design starts transparent, so nothing of the previous icon shows
        // through.
        velmo::icons::Canvas canvas(size);
        design.draw(canvas);
        const std::string path = (folder / (std::string(design.name) + ".png")).string();
        // The first failure ends the run; icons written before it stay in the folder.
        if (velmo::Status written = velmo::writePngFile(path, canvas.image()); !written) {
            std::cerr << "velmo-headicons: " << written.message() << '\n';
            return 1;
        }
    }
    return 0;
}

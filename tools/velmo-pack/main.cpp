// velmo-pack: makes model packages from glTF files (import), builds plain (.asset) and
// scrambled (.dat) packages from a folder, lists, extracts and checks them. See
// `velmo-pack --help` and each subcommand's --help.
#include <CLI/CLI.hpp>

#include <iostream>

#include "common/tool_cli.h"
#include "module/module_components.h"
#include "pack_commands.h"
#include "template_reference.h"

namespace {

constexpr const char* kExamples =
    "  velmo-pack import Duck.glb                      # Duck.asset: the model fitted to the view, with a template\n"
    "  velmo-pack import models/Cat.gltf -o Cat.dat    # scrambled; Cat.mp3, Cat_voice.mp3, BGImage.png beside it come along\n"
    "  velmo-pack build samples/Fox -o Fox.dat         # a folder with its own Fox.objt\n"
    "  velmo-pack list Fox.dat\n"
    "  velmo-pack extract Fox.dat -o fox/\n"
    "  velmo-pack check Fox.dat                        # reads every entry as the module does\n"
    "  velmo-pack reference                            # every template key and component type\n";

}  // namespace

// Declares every subcommand with the variables its options fill, parses the command line once,
// then runs the subcommand that was given. The value a command returns becomes the exit status of
// the program.
int main(int argc, char** argv) {
    CLI::App app{"velmo-pack: make, list, extract and check velmo asset packages (.asset plain, .dat scrambled)", "velmo-pack"};
    velmo::tools::describeTool(app, kExamples);
    // Exactly one subcommand must be given, so a run without one ends in the parser, and the
    // dispatch below has one command to find.
    app.require_subcommand(1);

    // The parser keeps references to these fields and fills them during parsing, so the options
    // objects have to live in main beside the app and not in a narrower scope.
    velmo::pack::ImportOptions import;
    // The app owns the subcommand; the pointer is kept to add options now and to ask after parsing
    // whether it was given.
    auto* importCommand = app.add_subcommand(
        "import", "Make a model package from a glTF file: a template fitting the model to a 2 m box in front of the camera, "
                  "with BGImage.png, NAME.mp3 and NAME_voice.mp3 found beside the model");
    importCommand->add_option("model", import.model, "The model (.glb, or .gltf with its files)")->required();
    // Not marked as required, unlike the output of build, because import has a default name for
    // its package.
    importCommand->add_option("-o,--output", import.output,
                              "Package to write: NAME.asset (plain) or NAME.dat (scrambled); NAME names the template "
                              "(default: the model's name + .asset, in the current folder)");

    velmo::pack::BuildOptions build;
    auto* buildCommand = app.add_subcommand("build", "Pack a folder into a package; a .dat output is scrambled for its own final file name");
    // The folder is checked while parsing, so a path that is no existing directory is refused
    // before build() runs. The package files of the commands below have no such check, and a
    // missing one is left for the command to report.
    buildCommand->add_option("folder", build.folder, "Folder whose files become the entries")->required()->check(CLI::ExistingDirectory);
    buildCommand->add_option("-o,--output", build.output, "Package file to write (.asset or .dat)")->required();
    buildCommand->add_option("--name", build.packageName,
                             "Name stored in the package, by which AR packages are found (default: the output's file name up to "
                             "its first '.'); a model package's template is always the one named after its file");
    buildCommand->add_option("--key", build.key, "10-character scramble key (default: the built-in key)");

    // Shared by list, extract and check. Only one subcommand runs, so whichever it is fills them
    // without disturbing the others.
    std::string file;
    std::string key;
    std::string folder;
    auto* listCommand = app.add_subcommand("list", "List entries with kind and size (.dat unscrambled with the file's own name)");
    listCommand->add_option("file", file, "Package file")->required();
    listCommand->add_option("--key", key, "10-character scramble key (default: the built-in key)");

    auto* extractCommand = app.add_subcommand("extract", "Write every entry into a folder");
    extractCommand->add_option("file", file, "Package file")->required();
    // Here -o names a folder, whereas import and build use it for a package file. It is required,
    // so extraction has no default place to write to.
    extractCommand->add_option("-o,--output", folder, "Folder to write into")->required();
    extractCommand->add_option("--key", key, "10-character scramble key (default: the built-in key)");

    auto* checkCommand = app.add_subcommand(
        "check", "Open every entry, parse every template and glTF; report the first problem (exit 1); warn when a model "
                 "package lacks the template its file name asks for");
    checkCommand->add_option("file", file, "Package file")->required();
    checkCommand->add_option("--key", key, "10-character scramble key (default: the built-in key)");
    // The flag is phrased as the exception, so the warning is on by default; the call to check()
    // passes the negated value.
    bool notAModel = false;
    checkCommand->add_flag("--not-a-model", notAModel, "The package is no model package (built-in resources): skip the template warning");

    auto* referenceCommand = app.add_subcommand("reference", "Print the reference of object templates (.objt): every key and component type");

    // A status here means the run is over, and it is returned before any component is registered
    // or any package touched.
    if (auto status = velmo::tools::parseCommandLine(app, argc, argv)) return *status;
    // Templates are read with every component type the module knows.
    velmo::registerModuleComponents();

    // Covers the commands but not the registration above it. A standard exception from a command
    // becomes a message on the error stream instead of ending the program abruptly.
    try {
        // Dereferencing the pointer asks the subcommand whether it was given on the command line.
        // The order of these tests does not matter, since only one can hold. This one prints its
        // text itself and returns 0, while the others return their own status.
        if (*referenceCommand) {
            std::cout << velmo::pack::templateReferenceMarkdown();
            return 0;
        }
        if (*importCommand) return velmo::pack::importPackage(import, std::cout, std::cerr);
        if (*buildCommand) return velmo::pack::build(build, std::cout, std::cerr);
        if (*listCommand) return velmo::pack::list(file, key, std::cout, std::cerr);
        if (*extractCommand) return velmo::pack::extract(file, folder, key, std::cout, std::cerr);
        if (*checkCommand) return velmo::pack::check(file, key, std::cout, std::cerr, !notAModel);
    } catch (const std::exception& error) {
        // No return follows the message, so control falls to the final return and the exit status
        // is 1.
        std::cerr << "velmo-pack: " << error.what() << "\n";
    }
    return 1;
}

// velmo-pack: builds plain (.asset) and scrambled (.dat) packages from a folder, lists,
// extracts and checks them. See `velmo-pack --help` and each subcommand's --help.
#include <CLI/CLI.hpp>

#include <iostream>

#include "module/module_components.h"
#include "pack_commands.h"

int main(int argc, char** argv) {
    // check reads templates as the module does: with the module's component types.
    velmo::registerModuleComponents();
    CLI::App app{"velmo-pack: build, list, extract and check velmo asset packages (.asset plain, .dat scrambled)"};
    app.require_subcommand(1);

    velmo::pack::BuildOptions build;
    auto* buildCommand = app.add_subcommand("build", "Pack a folder into a package; a .dat output is scrambled for its own final file name");
    buildCommand->add_option("folder", build.folder, "Folder whose files become the entries")->required()->check(CLI::ExistingDirectory);
    buildCommand->add_option("-o,--output", build.output, "Package file to write (.asset or .dat)")->required();
    buildCommand->add_option("--name", build.packageName, "Name stored in the package (default: output file name up to its first '.')");
    buildCommand->add_option("--key", build.key, "10-character scramble key (default: the built-in key)");

    std::string file;
    std::string key;
    std::string folder;
    auto* listCommand = app.add_subcommand("list", "List entries with kind and size (.dat unscrambled with the file's own name)");
    listCommand->add_option("file", file, "Package file")->required();
    listCommand->add_option("--key", key, "10-character scramble key (default: the built-in key)");

    auto* extractCommand = app.add_subcommand("extract", "Write every entry into a folder");
    extractCommand->add_option("file", file, "Package file")->required();
    extractCommand->add_option("-o,--output", folder, "Folder to write into")->required();
    extractCommand->add_option("--key", key, "10-character scramble key (default: the built-in key)");

    auto* checkCommand = app.add_subcommand("check", "Open every entry, parse every template and glTF; report the first problem (exit 1)");
    checkCommand->add_option("file", file, "Package file")->required();
    checkCommand->add_option("--key", key, "10-character scramble key (default: the built-in key)");

    CLI11_PARSE(app, argc, argv);

    try {
        if (*buildCommand) return velmo::pack::build(build, std::cout, std::cerr);
        if (*listCommand) return velmo::pack::list(file, key, std::cout, std::cerr);
        if (*extractCommand) return velmo::pack::extract(file, folder, key, std::cout, std::cerr);
        if (*checkCommand) return velmo::pack::check(file, key, std::cout, std::cerr);
    } catch (const std::exception& error) {
        std::cerr << "velmo-pack: " << error.what() << "\n";
    }
    return 1;
}

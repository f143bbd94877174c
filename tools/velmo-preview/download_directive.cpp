/*
 * Splits a script line into a URL and a file name, then drives a download to its end from a plain
 * loop. The parser touches no module state. The runner adds a panel to the scene and alternates
 * frames with short sleeps until the panel's callback sets a flag, the panel goes away or the
 * downloader stops without completing.
 */
#include "download_directive.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "downloads/DownloadingPanel.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace velmo::preview {

// The optional says whether the line is a download at all, the Result inside whether it is well
// formed: "@downloads a b" gives nullopt, "@download a" gives an error.
std::optional<Result<DownloadDirective>> parseDownloadLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Indented like any other line of a script.
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    constexpr std::string_view kName = "@download";
    if (line.substr(0, kName.size()) != kName) return std::nullopt;
    if (line.size() > kName.size() && line[kName.size()] != ' ' && line[kName.size()] != '\t') return std::nullopt;
    std::istringstream words{std::string(line.substr(kName.size()))};
    std::vector<std::string> parts;
    for (std::string word; words >> word;) parts.push_back(word);
    if (parts.size() != 2) return Result<DownloadDirective>(fail("@download wants URL FILE"));
    return Result<DownloadDirective>(DownloadDirective{parts[0], parts[1]});
}

bool runDownload(Module& module, const DownloadDirective& directive, const std::function<void()>& stepFrame) {
    const std::string folder = appPaths().persistentDataPath + "/DownLoads/";
    (void)createDirectories(folder);
    Scene& scene = module.scene();
    DownloadingPanel& panel = addDownloadingPanel(scene, scene.find("Canvas"));
    const Ref<DownloadingPanel> ref = refTo(panel);
    // The callback holds its own share of the flag, so the flag stays valid even if the callback
    // outlives this function.
    auto called = std::make_shared<bool>(false);
    panel.downLoad(directive.url, folder, directive.file, [called] { *called = true; });

    std::string failure;
    while (!*called) {
        // A frame can destroy the panel, so the reference is tested again before each use; leaving
        // here without a failure text reports the download as incomplete.
        if (!ref) break;
        if (const Downloader* download = ref->download(); download && download->isFinished() && !ref->isComplete()) {
            if (download->isFailed()) failure = download->error();
            break;
        }
        stepFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The error_code overload does not throw when the file is missing, and the size is then
    // printed as 0.
    std::error_code error;
    const auto size = std::filesystem::file_size(folder + directive.file, error);
    const std::string bytes = error ? "0" : std::to_string(size);
    if (*called) {
        std::cerr << "download complete: " << directive.file << ", " << bytes << " bytes" << std::endl;
    } else if (!failure.empty()) {
        std::cerr << "download failed: " << directive.file << ": " << failure << std::endl;
    } else {
        std::cerr << "download incomplete: " << directive.file << ", " << bytes << " bytes on disk" << std::endl;
    }
    return *called;
}

}  // namespace velmo::preview

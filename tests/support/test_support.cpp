/*
 * Finds fixtures, keeps scratch folders and moves bytes in and out of files for the tests. The
 * stream helpers report no errors: an unreadable file slurps as an empty string.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace velmo::test {

std::filesystem::path dataDir() {
    // A variable that is set but empty counts as unset.
    if (const char* dir = std::getenv("VELMO_TEST_DATA"); dir && *dir) return dir;
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "data";
}

TempDir::TempDir() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("velmo-test-" + std::to_string(random()));
        std::error_code error;
        // For a folder that already exists this returns false, so a name in use leads to another
        // draw and never to a shared folder.
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder under " + base.string());
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the process.
    std::filesystem::remove_all(path_, ignored);
}

void put(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// Lists this folder alone, not its subfolders. The order is unspecified, so sort before comparing.
std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace velmo::test

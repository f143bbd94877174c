// Helpers shared by the test suites.
#pragma once

#include <filesystem>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::test {

// The folder of small fixtures (tests/data), from the VELMO_TEST_DATA environment variable
// that ctest sets, falling back to the source tree's path compiled in.
std::filesystem::path dataDir();

// A fresh empty folder under the system's temporary folder, removed with everything in it
// when the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // path() joined with a relative name, as a string.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Plain-stream file helpers, independent of the code under test.
void put(const std::string& path, std::string_view content);
std::string slurp(const std::string& path);
std::vector<uint8_t> bytesOf(std::string_view text);
// Names in the folder, hidden files included, in listing order.
std::vector<std::string> entries(const std::filesystem::path& folder);

}  // namespace velmo::test

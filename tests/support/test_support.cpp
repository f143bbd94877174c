#include "support/test_support.h"

#include <cstdlib>
#include <random>
#include <stdexcept>

namespace velmo::test {

std::filesystem::path dataDir() {
    if (const char* dir = std::getenv("VELMO_TEST_DATA"); dir && *dir) return dir;
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "data";
}

TempDir::TempDir() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("velmo-test-" + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder under " + base.string());
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace velmo::test

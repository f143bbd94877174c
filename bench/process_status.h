// What a benchmark process reads about itself. Linux only (reads /proc/self/status), like
// the benchmarks that use it.
#pragma once

#include <cstring>
#include <fstream>
#include <string>

namespace velmo::bench {

// A "Field:  N kB" line of /proc/self/status, in kilobytes (0 when it is not there).
inline long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    }
    return 0;
}

}  // namespace velmo::bench

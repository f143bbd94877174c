// The commands of velmo-targetc, each writing its report to `out` and problems to `err` and
// returning the process's exit code (0 success, 1 failure).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace velmo::targetc {

struct CompileOptions {
    std::string picture;
    std::string output;
    std::string name;               // empty: the picture's file name up to its first '.'
    std::optional<float> width;     // metres; default 0.1
};

int compile(const CompileOptions& options, std::ostream& out, std::ostream& err);
int info(const std::string& file, std::ostream& out, std::ostream& err);
// One line per frame: "<frame> found x0 y0 x1 y1 x2 y2 x3 y3" or "<frame> none".
int match(const std::string& target, const std::vector<std::string>& frames, std::ostream& out, std::ostream& err);
int score(const std::string& picture, std::ostream& out, std::ostream& err);

}  // namespace velmo::targetc

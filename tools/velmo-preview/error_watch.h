// Reports the module's error panel on standard error: velmo-preview looks at it after each
// command and frame, and a panel that appears (or changes its text) is one line naming the
// text, what it means and, for a glTF file handed to loadAsset, how to show one. The run's
// exit status is then 1, so a script that ends on an error panel does not pass for a
// success.
//
// Thread safety: main thread only.
#pragma once

#include <ostream>
#include <string>

namespace velmo::preview {

class ErrorWatch {
public:
    // The argument of the latest loadAsset, for the hint.
    void noteLoad(const std::string& path) { lastLoad_ = path; }
    // Looks at the panel; true when a new error was reported.
    bool check(std::ostream& err);
    int reported() const { return reported_; }

private:
    std::string shown_;  // the text reported last while the panel stays up
    std::string lastLoad_;
    int reported_ = 0;
};

}  // namespace velmo::preview

// The debug log: one sink for the whole process, the way logcat and stderr are one per
// process. Lines are written exactly as given (the module's lines are a fixed label
// followed by a value, with no levels of its own).
//
// Debug lines (logDebug) are details for whoever investigates, such as what a library
// printed on its own (ALSA's complaints about a machine without a sound card): dropped
// unless debug logging is on (setDebugLogging, or VELMO_DEBUG_LOG=1 in the environment),
// then written to the same sink as "debug: " + line.
//
// The default sink writes each line to standard error. On Android the host build installs
// a logcat sink; tests install a LogCapture, which collects lines and restores the previous
// sink when it goes out of scope.
//
// Thread safety: logLine and the sink setters may be called from any thread; a sink is
// called with an internal lock held, so it must not log itself.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmo {

using LogSink = std::function<void(std::string_view line)>;

void logLine(std::string_view line);

// Concatenates the pieces into one line: logLine("load url is:", path).
template <class... Pieces>
void logLine(std::string_view first, const Pieces&... rest) {
    std::string line(first);
    (line.append(rest), ...);
    logLine(std::string_view(line));
}

bool debugLogging();
void logDebug(std::string_view line);
template <class... Pieces>
void logDebug(std::string_view first, const Pieces&... rest) {
    if (!debugLogging()) return;
    std::string line(first);
    (line.append(rest), ...);
    logDebug(std::string_view(line));
}
void setDebugLogging(bool on);

// Replaces the sink; returns the previous one. An empty sink restores standard error.
LogSink setLogSink(LogSink sink);

// Collects every line logged while it lives (from any thread). Not nestable across
// threads in any meaningful way: install one at a time.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view fragment) const;
    size_t count(std::string_view fragment) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    LogSink previous_;
};

}  // namespace velmo

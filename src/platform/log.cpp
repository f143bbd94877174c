/*
 * Sends each line to one process-wide sink, or to standard error while that sink is empty. A
 * single mutex covers both replacing the sink and running it, so lines from several threads come
 * out one at a time. Debug lines first pass an atomic switch and then take the same route. A
 * LogCapture swaps in a sink that writes to its own list and puts the earlier sink back when
 * destroyed.
 */
#include "platform/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmo {
namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

LogSink& currentSink() {
    static LogSink sink;
    return sink;
}

void writeToStderr(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

void logLine(std::string_view line) {
    std::lock_guard lock(sinkMutex());
    if (currentSink()) {
        currentSink()(line);
    } else {
        writeToStderr(line);
    }
}

namespace {

std::atomic<bool>& debugSwitch() {
    // The environment is read once, on first use. A first call from setDebugLogging also reads it
    // before storing, so the explicit setting wins.
    static std::atomic<bool> on = [] {
        const char* value = std::getenv("VELMO_DEBUG_LOG");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return on;
}

}  // namespace

bool debugLogging() { return debugSwitch().load(std::memory_order_relaxed); }
void setDebugLogging(bool on) { debugSwitch().store(on, std::memory_order_relaxed); }

void logDebug(std::string_view line) {
    if (!debugLogging()) return;
    std::string text = "debug: ";
    text.append(line);
    logLine(std::string_view(text));
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex());
    LogSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

LogCapture::LogCapture() {
    // The lambda holds a raw `this`, hence the deleted copy operations. Logging takes the sink
    // mutex, then mutex_; the readers below take only mutex_.
    previous_ = setLogSink([this](std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    });
}

// Waits for a running logLine to leave the sink, so no thread is still inside the lambda when
// lines_ and mutex_ are destroyed.
LogCapture::~LogCapture() { setLogSink(std::move(previous_)); }

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogCapture::contains(std::string_view fragment) const { return count(fragment) > 0; }

// Counts matching lines, not occurrences: a line holding the fragment twice adds 1.
size_t LogCapture::count(std::string_view fragment) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& line : lines_) {
        if (line.find(fragment) != std::string::npos) ++n;
    }
    return n;
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace velmo

/*
 * Supplies script lines through one interface with two ways of reading. One waits on a stream with
 * getline; the other collects the raw bytes already waiting on descriptor 0 and cuts them into
 * lines.
 */
#include "script_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace velmo::preview {
namespace {

class BlockingInput : public ScriptInput {
public:
    // Only a reference is kept, so the stream must outlive this object.
    explicit BlockingInput(std::istream& in) : in_(in) {}
    Next next(std::string& line) override { return std::getline(in_, line) ? Next::line : Next::end; }

private:
    std::istream& in_;
};

class PollingInput : public ScriptInput {
public:
    Next next(std::string& line) override {
        for (;;) {
            // Buffered lines go out before any new read: after reading "a\nb\nc", two calls return
            // "a" and "b", and "c" waits for its newline or the end of input.
            if (const size_t end = pending_.find('\n'); end != std::string::npos) {
                line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return Next::line;
            }
            if (closed_) {
                if (pending_.empty()) return Next::end;
                line = std::move(pending_);  // a last line without its newline
                pending_.clear();
                return Next::line;
            }
            // A timeout of 0 makes poll return at once, so the read below is tried only when there
            // is something to collect.
            pollfd fd{STDIN_FILENO, POLLIN, 0};
            const int ready = poll(&fd, 1, 0);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return Next::noneYet;
            char buffer[4096];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) return Next::noneYet;
            if (got <= 0) {
                // The next pass hands out what is still pending before it reports the end.
                closed_ = true;
                continue;
            }
            pending_.append(buffer, static_cast<size_t>(got));
        }
    }

private:
    std::string pending_;
    bool closed_ = false;
};

}  // namespace

std::unique_ptr<ScriptInput> ScriptInput::blocking(std::istream& in) { return std::make_unique<BlockingInput>(in); }
std::unique_ptr<ScriptInput> ScriptInput::pollingStandardInput() { return std::make_unique<PollingInput>(); }

}  // namespace velmo::preview

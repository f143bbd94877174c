#include "platform/host_channel.h"

#include "platform/log.h"

namespace velmo::host {
namespace {
// One module scene per process talks to the host, like the one log sink; the bridge's
// lifecycle sets and clears it on the main thread.
Provider* current = nullptr;
}  // namespace

void setProvider(Provider* provider) { current = provider; }

void clearProvider(const Provider* provider) {
    if (current == provider) current = nullptr;
}

void sendMessage(const std::string& message) {
    if (current) {
        current->sendMessage(message);
    } else {
        logLine("host message dropped, no bridge: ", message);
    }
}

void showError(const std::string& text) {
    if (current) current->showError(text);
}

void hideError() {
    if (current) current->hideError();
}

}  // namespace velmo::host

// The host channel: how the module's subsystems reach the Android host (send a message, show
// or hide the error panel's text) without knowing who carries it. The bridge installs itself
// as the provider when its object is created and removes itself when destroyed; while no
// provider is installed, a message is logged as dropped and the error calls do nothing.
//
// Thread safety: main thread only, like the scene. Nothing here throws.
#pragma once

#include <string>

namespace velmo::host {

class Provider {
public:
    virtual ~Provider() = default;
    virtual void sendMessage(const std::string& message) = 0;
    virtual void showError(const std::string& text) = 0;
    virtual void hideError() = 0;
};

// Installs `provider` (nullptr removes it). Removing only succeeds for the provider that is
// installed, so a second bridge's teardown cannot cut the first one's channel.
void setProvider(Provider* provider);
void clearProvider(const Provider* provider);

void sendMessage(const std::string& message);
void showError(const std::string& text);
void hideError();

}  // namespace velmo::host

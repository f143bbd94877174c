// The host's reference, as the module itself has it: every host command of the bridge's
// routing table (JavaAPI.cpp, one row per command: name, argument, where it acts, what it
// does, what it can send), the messages the module sends the host and the error panel's
// texts. velmo-preview prints it (--commands) and docs/host-commands.md is made from it, so
// the reference cannot drift from the table the bridge routes by.
//
// Thread safety: pure tables; any thread.
#pragma once

#include <string_view>
#include <vector>

namespace velmo {

struct HostCommandInfo {
    std::string_view name;
    std::string_view argument;  // "" when it takes none
    bool inModelView = false;   // it does something while the model view is active
    bool inARView = false;      // ... while the AR view is active
    std::string_view does;
    std::string_view sends;     // messages and error panel texts it can cause; "" none
};

// In the routing table's order.
std::vector<HostCommandInfo> hostCommands();

struct HostMessageInfo {
    std::string_view text;  // a trailing "NAME" stands for the value appended
    std::string_view when;
};
std::vector<HostMessageInfo> hostMessages();

struct ErrorTextInfo {
    std::string_view text;
    std::string_view meaning;
    std::string_view when;
};
std::vector<ErrorTextInfo> errorPanelTexts();

}  // namespace velmo

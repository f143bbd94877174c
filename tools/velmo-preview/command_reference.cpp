/*
 * Renders the bridge's tables of host commands, messages to the host and error panel texts in two
 * forms: indented plain text and a Markdown page. Both functions walk the same tables in table
 * order, so a new row shows up in both without a change here, while a new column has to be added
 * to each by hand. The wording for where a command acts is shared; escaping is applied only in the
 * Markdown form, where a "|" has a meaning.
 */
#include "command_reference.h"

#include <string_view>

#include "bridge/bridge_identity.h"
#include "bridge/host_reference.h"

namespace velmo::preview {
namespace {

// The test for both flags has to come first: after either single test, a command that works in
// both views would be listed under just one.
std::string views(const HostCommandInfo& command) {
    if (command.inModelView && command.inARView) return "both views";
    if (command.inModelView) return "model view";
    if (command.inARView) return "AR view";
    return "no view";
}

// A markdown table cell: "|" would end it.
std::string cell(std::string_view text) {
    // "on|off" comes out as "on\|off"; all other characters are copied as they are, so a line
    // break in a text would end the table row.
    std::string out;
    for (char c : text) {
        if (c == '|') out += "\\|";
        else out += c;
    }
    return out;
}

}  // namespace

std::string commandReferenceText() {
    std::string out = "Host commands of the bridge object \"" + std::string(kBridgeObjectName) +
                      "\" (in a script: COMMAND [ARGUMENT]; from Java: Velmo.sendMessage(\"JavaAPI\", COMMAND, ARGUMENT)):\n\n";
    for (const HostCommandInfo& c : hostCommands()) {
        // A command with an argument that acts only in the AR view starts as "NAME ARGUMENT    [AR
        // view]". The argument and sends lines are left out when their text is empty, but the
        // description line is always written.
        out += "  " + std::string(c.name);
        if (!c.argument.empty()) out += " ARGUMENT";
        out += "    [" + views(c) + "]\n";
        if (!c.argument.empty()) out += "      argument: " + std::string(c.argument) + "\n";
        out += "      " + std::string(c.does) + "\n";
        if (!c.sends.empty()) out += "      sends: " + std::string(c.sends) + "\n";
    }
    out += "\nMessages to the host (the static velmoMessageToNative(String) of the class named by setMessageActivity):\n";
    for (const HostMessageInfo& m : hostMessages()) out += "  " + std::string(m.text) + "\n      " + std::string(m.when) + "\n";
    out += "\nError panel texts:\n";
    for (const ErrorTextInfo& e : errorPanelTexts()) {
        out += "  " + std::string(e.text) + "  (" + std::string(e.meaning) + ")\n      " + std::string(e.when) + "\n";
    }
    return out;
}

// The result depends only on fixed text and the tables, with no date or path in it, so repeated
// runs give the same page and a stored copy can be compared with it.
std::string commandReferenceMarkdown() {
    std::string out =
        "# Host commands\n\n"
        "<!-- Made by `velmo-preview --commands-markdown` from the bridge's routing table "
        "(src/bridge/JavaAPI.cpp); scripts/update-docs writes it, and a test fails when it differs. -->\n\n"
        "The host sends each command to the scene object `" + std::string(kBridgeObjectName) +
        "` with one text argument or none: from Java `Velmo.sendMessage(\"JavaAPI\", \"loadAsset\", path)`, "
        "in a velmo-preview script a line `loadAsset PATH`. A command acts in the view named in its row and is "
        "ignored in the other one; an unknown command is logged and ignored (velmo-preview warns, and with "
        "`--strict` exits 1). Numbers are decimal text (`.` as the decimal point whatever the locale); a text that "
        "is not a number reads as 0 and is logged.\n\n"
        "| command | argument | acts in | what it does | sends |\n|---|---|---|---|---|\n";
    for (const HostCommandInfo& c : hostCommands()) {
        // An empty argument or sends text becomes a dash, so the row visibly says "none" and keeps
        // the five cells its header declares. The name is not passed through cell(), so it must
        // not contain a "|", which splits a table row even inside backticks.
        out += "| `" + std::string(c.name) + "` | " + (c.argument.empty() ? "—" : cell(c.argument)) + " | " + views(c) + " | " +
               cell(c.does) + " | " + (c.sends.empty() ? "—" : cell(c.sends)) + " |\n";
    }
    out += "\n## Messages to the host\n\n"
           "Each is one text, passed to the public static `velmoMessageToNative(String)` of the class named with "
           "`setMessageActivity`, on the module's main thread; before a class is named they are only logged.\n\n"
           "| message | sent when |\n|---|---|\n";
    // The message text is written as it stands too, so the same limit on "|" applies to it.
    for (const HostMessageInfo& m : hostMessages()) out += "| `" + std::string(m.text) + "` | " + cell(m.when) + " |\n";
    out += "\n## Error panel texts\n\n| text | meaning | shown by |\n|---|---|---|\n";
    for (const ErrorTextInfo& e : errorPanelTexts()) {
        out += "| " + std::string(e.text) + " | " + cell(e.meaning) + " | " + cell(e.when) + " |\n";
    }
    return out;
}

}  // namespace velmo::preview

// The host command reference made from the bridge's own tables (bridge/host_reference.h):
// `velmo-preview --commands` prints it as text, `--commands-markdown` as the page
// docs/host-commands.md (scripts/update-docs writes it; a test holds the page to it).
//
// Pure functions; any thread.
#pragma once

#include <string>

namespace velmo::preview {

std::string commandReferenceText();
std::string commandReferenceMarkdown();

}  // namespace velmo::preview

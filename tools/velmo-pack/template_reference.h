// The object template (.objt) reference, made from what the reader accepts: the object keys
// (objectTemplateKeys) and every component type of the registry with its fields and their
// notes. `velmo-pack reference` prints it; docs/objt-reference.md is this page
// (scripts/update-docs writes it; a test fails when they differ).
//
// Main thread (it registers the module's component types first).
#pragma once

#include <string>

namespace velmo::pack {

std::string templateReferenceMarkdown();

}  // namespace velmo::pack

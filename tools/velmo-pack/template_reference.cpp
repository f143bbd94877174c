/*
 * Builds one Markdown page as a single string: a fixed introduction with a sample template, a
 * table of object keys, then a section for each registered component type. The rows are read from
 * the key table and the registry at call time, so a key or component added there appears without a
 * change here. Registration has to come before the registry is read, because the component
 * sections list only what it holds at that moment.
 */
#include "template_reference.h"

#include "module/module_components.h"
#include "platform/assets/component_registry.h"
#include "platform/assets/object_template.h"

namespace velmo::pack {
namespace {

// Puts a backslash before each "|", which would otherwise end the table cell: "a|b" becomes
// "a\|b". Line breaks pass through unchanged, so a text has to be a single line to stay in its
// row.
std::string cell(std::string_view text) {
    std::string out;
    for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
    return out;
}

}  // namespace

std::string templateReferenceMarkdown() {
    registerModuleComponents();
    std::string out =
        "# Object templates (.objt): every key\n\n"
        "<!-- Made by `velmo-pack reference` from the template reader's key table and the component registry; "
        "scripts/update-docs writes it, and a test fails when it differs. -->\n\n"
        "A template is a JSON object describing a tree of scene objects; the model view copies the package's "
        "NAME.objt (see content-authoring.md). Every key is optional; an unknown key, component type or field "
        "is an error naming the template and the key.\n\n"
        "```json\n"
        "{\n"
        "  \"name\": \"Fox\",\n"
        "  \"children\": [\n"
        "    {\"name\": \"FoxModel\", \"scale\": [0.02, 0.02, 0.02], \"gltf\": \"Fox.glb\",\n"
        "     \"components\": [{\"type\": \"Animator\", \"clips\": [\"Survey\", {\"name\": \"Act_Run\", \"clip\": \"Run\"}]}]}\n"
        "  ]\n"
        "}\n"
        "```\n\n"
        "## Object keys\n\n| key | value |\n|---|---|\n";
    for (const TemplateKey& key : objectTemplateKeys()) out += "| `" + std::string(key.key) + "` | " + cell(key.about) + " |\n";
    out += "\n## Component types\n\n"
           "Each entry of `components` names its type with `\"type\"`; its other keys are the type's fields.\n";
    const ComponentRegistry& registry = componentRegistry();
    for (const std::string& name : registry.names()) {
        const ComponentType* type = registry.find(name);
        // The description stands outside any table, so it needs no cell() escaping.
        out += "\n### " + name + "\n\n" + (type->about.empty() ? std::string("(no description)") : type->about) + "\n\n";
        if (type->fields.empty()) {
            out += "No fields.\n";
            continue;
        }
        out += "| field | value |\n|---|---|\n";
        for (const std::string& field : type->fields) {
            // The field list drives the rows and notes are only looked up, so a field without a
            // note still gets its row.
            const auto note = type->notes.find(field);
            out += "| `" + field + "` | " + (note == type->notes.end() ? std::string("(no description)") : cell(note->second)) + " |\n";
        }
    }
    return out;
}

}  // namespace velmo::pack

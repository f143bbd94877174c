/*
 * Compares the error panel's current text with the one reported last and writes a line only when
 * they differ.
 */
#include "error_watch.h"

#include "bridge/JavaAPI.h"
#include "bridge/host_reference.h"
#include "platform/entry_name.h"

namespace velmo::preview {

bool ErrorWatch::check(std::ostream& err) {
    Ref<JavaAPI> bridge = JavaAPI::Instance();
    const bool shown = bridge && bridge->errorPanel && bridge->errorPanel->activeInHierarchy() && bridge->errorText;
    if (!shown) {
        shown_.clear();
        return false;
    }
    const std::string& text = bridge->errorText->text;
    // A panel that stays up for 100 frames with one text is reported once. Hiding it clears
    // shown_, so the same text counts as a new error when the panel comes back.
    if (text == shown_) return false;
    shown_ = text;
    ++reported_;
    err << "velmo-preview: the module shows the error \"" << text << "\"";
    for (const ErrorTextInfo& known : errorPanelTexts()) {
        if (known.text == text) err << " (" << known.meaning << ": " << known.when << ")";
    }
    if (hasExtension(lastLoad_, ".glb") || hasExtension(lastLoad_, ".gltf")) {
        err << "; loadAsset takes a package: to look at a glTF file run velmo-preview " << lastLoad_ << ", or make its package with velmo-pack import "
            << lastLoad_;
    }
    err << "\n";
    return true;
}

}  // namespace velmo::preview

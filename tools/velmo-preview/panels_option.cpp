/*
 * Puts the module's panels under the control of options and script directives. The options are
 * parsed into a PanelOptions, which is later copied to the load buttons and can add a one-shot
 * component that shows the panels when it starts. Each directive looks up its panel on every call,
 * and either passes the value on or returns a text that rejects the script line.
 */
#include "panels_option.h"

#include <charconv>
#include <vector>

#include "panels/ShowMessagePanel.h"
#include "panels/ShowModelUI.h"

namespace velmo::preview {
namespace {

// Shows the icon bar and the developer buttons in its start(), which runs after the bar's
// own (it was added later), so that the bar's hiding itself comes first.
class ShowPanelsAtStart : public CopyableComponent<ShowPanelsAtStart> {
public:
    explicit ShowPanelsAtStart(Ref<SceneObject> developerButtons) : developerButtons_(std::move(developerButtons)) {}
    void start() override {
        if (Ref<ShowModelUI> bar = ShowModelUI::Instance()) bar->object().setActive(true);
        if (developerButtons_) developerButtons_->setActive(true);
        // The helper object has done its work after one start, so it removes itself from the
        // scene.
        scene().destroy(object());
    }

private:
    Ref<SceneObject> developerButtons_;
};

}  // namespace

void addPanelOptions(CLI::App& app, PanelOptions& options) {
    app.add_flag("--panels", options.show,
                 "shows the model icon bar and the developer load buttons from the first frame on (see \"Panels\")");
    app.add_option("--dev-model", options.devModel,
                   "what the \"Load model\" button loads (a package file for loadAsset)");
    app.add_option("--dev-ar", options.devAR, "what the \"Load AR\" button loads (an AR list for loadAR)");
}

Status applyPanelOptions(Preview& preview, const PanelOptions& options) {
    const PanelObjects& panels = preview.module().objects().panels;
    // The paths are set whether or not the panels are shown, and an option that was not given
    // overwrites the button's path with its value in options.
    if (panels.modelLoadButton) panels.modelLoadButton->path = options.devModel;
    if (panels.arLoadButton) panels.arLoadButton->path = options.devAR;
    if (options.show) {
        preview.scene()
            .createObject("PreviewShowsPanels")
            .attach(std::make_unique<ShowPanelsAtStart>(panels.developerButtons));
    }
    return {};
}

DirectiveOutcome runMessageDirective(Preview&, std::string_view value) {
    Ref<ShowMessagePanel> panel = ShowMessagePanel::Instance();
    if (!panel) return {"@message: the module has no message panel"};
    panel->showMessage(std::string(value));
    return {};
}

DirectiveOutcome runIconsDirective(Preview&, std::string_view value) {
    Ref<ShowModelUI> bar = ShowModelUI::Instance();
    if (!bar) return {"@icons: the module has no icon bar"};
    std::vector<std::string> names;
    // Cuts one name off the front per turn. "a,,b" gives "a", "" and "b", while "a," gives only
    // "a", because nothing is left after the comma; an empty value gives an empty list. Blanks
    // around a comma stay in the names.
    while (!value.empty()) {
        const size_t comma = value.find(',');
        names.emplace_back(value.substr(0, comma));
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    }
    bar->loadHeadIcons(names);
    return {};
}

DirectiveOutcome runSelectDirective(Preview&, std::string_view value) {
    Ref<ShowModelUI> bar = ShowModelUI::Instance();
    if (!bar) return {"@select: the module has no icon bar"};
    int32_t index = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), index);
    // The number must fill the whole value, so "3x", "+3", an empty value and one too large for 32
    // bits are all rejected. "-1" parses and is handed to the bar as it is.
    if (error != std::errc() || end != value.data() + value.size()) {
        return {"@select wants a button number, got \"" + std::string(value) + "\""};
    }
    bar->setSelectBG(index);
    return {};
}

DirectiveOutcome runShowUIDirective(Preview&, std::string_view value) {
    Ref<ShowModelUI> bar = ShowModelUI::Instance();
    if (!bar) return {"@showui: the module has no icon bar"};
    if (value != "on" && value != "off") return {"@showui wants on or off, got \"" + std::string(value) + "\""};
    bar->showUI(value == "on");
    return {};
}

}  // namespace velmo::preview

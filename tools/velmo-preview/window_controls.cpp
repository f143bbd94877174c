/*
 * Turns the window's key presses into host commands and preview actions, and builds the help line
 * that lists them. The device's key listener only queues names; apply later looks each one up in
 * kKeys and runs its row. Screenshots take one step more: the key raises a counter, and the next
 * apply writes the files. Escape sets a flag that quitRequested reports once that counter is back
 * to zero.
 */
#include "window_controls.h"

#include <filesystem>

#include "bridge/bridge_identity.h"
#include "platform/render/components.h"
#include "platform/scene.h"
#include "platform/ui_text.h"
#include "preview.h"

namespace velmo::preview {
namespace {

struct KeyRow {
    std::string_view key;  // SDL's name for it
    std::string_view help;
    void (*run)(WindowControls& controls);
};

// apply matches the key names exactly, and helpText joins the help texts in this order, so a new
// row gets both its action and its place in the help line.
const KeyRow kKeys[] = {
    {"R", "R reset", [](WindowControls& c) { c.command("resetView"); }},
    {"Space", "Space action", [](WindowControls& c) { c.command("playAction"); }},
    {"V", "V voice", [](WindowControls& c) { c.command("playVoice"); }},
    {"S", "S sound", [](WindowControls& c) { c.command("playSound"); }},
    {"E", "E environment", [](WindowControls& c) { c.nextEnvironment(); }},
    {"F12", "F12 screenshot", [](WindowControls& c) { c.screenshot(); }},
    {"H", "H help", [](WindowControls& c) { c.toggleHelp(); }},
    {"Escape", "Esc quit", [](WindowControls& c) { c.quit(); }},
};

}  // namespace

const std::vector<std::string_view>& WindowControls::environmentCycle() {
    // The environment catalogue's keywords, in its order.
    static const std::vector<std::string_view> cycle{"Breadshop", "City",     "Clothshop", "Dinosaur",   "Farm",       "Forest",
                                                     "Fruitshop", "Galaxy",   "Grassland", "Kitchen",    "Lake",       "Landmark",
                                                     "Livingroom", "Roomnodesk", "Sea",     "Stadium",    "Table"};
    return cycle;
}

std::string WindowControls::helpText() {
    std::string text = "drag: turn · wheel, pinch: zoom · double click: voice and action";
    for (const KeyRow& row : kKeys) text += " · " + std::string(row.help);
    return text;
}

// The key listener captures this object, so it must stay alive and at the same address while the
// device can still report keys.
WindowControls::WindowControls(Preview& preview, bool showHelp, std::ostream& err) : preview_(preview), err_(err) {
    Scene& scene = preview.scene();
    const int ui = scene.layerFromName("UI");
    SceneObject& canvas = scene.createObject("PreviewHelp");
    canvas.setLayer(ui);
    // A high order, so the help line is drawn over canvases with a lower one.
    canvas.addComponent<UiCanvas>().sortingOrder = 100;
    SceneObject& band = scene.createObject("HelpLine", &canvas);
    band.setLayer(ui);
    auto& rect = band.addComponent<UiRect>();
    // The anchors span the window's full width but no height, so the band's height comes from
    // offsetMax alone.
    rect.anchorMin = {0.0f, 0.0f};
    rect.anchorMax = {1.0f, 0.0f};
    rect.offsetMax = {0.0f, 64.0f};  // room for two lines where the window is narrow
    band.addComponent<UiImage>().color = {0.0f, 0.0f, 0.0f, 0.55f};
    SceneObject& line = scene.createObject("HelpText", &band);
    line.setLayer(ui);
    auto& lineRect = line.addComponent<UiRect>();
    lineRect.offsetMin = {12.0f, 0.0f};
    lineRect.offsetMax = {-12.0f, 0.0f};
    auto& text = line.addComponent<UiText>();
    text.text = helpText();
    text.fontSize = 18.0f;
    // The canvas is built even when hidden, so that H can show it later; switching the canvas also
    // switches the band and text below it.
    canvas.setActive(showHelp);
    help_ = canvas.ref();
    if (render::RenderDevice* device = preview.view().device()) {
        device->setKeyListener([this](std::string_view key) { onKey(key); });
    }
}

bool WindowControls::helpShown() const { return help_ && help_->activeSelf(); }

void WindowControls::apply() {
    // The frame just drawn is the first since those presses: it shows what came before them.
    for (; screenshotsDue_ > 0; --screenshotsDue_) writeScreenshot();
    std::vector<std::string> keys;
    // Swapping empties the queue first, so a key that arrives while a row runs is kept for the
    // next call and cannot disturb the loop. A key without a row is dropped.
    keys.swap(keys_);
    for (const std::string& key : keys) {
        for (const KeyRow& row : kKeys) {
            if (row.key == key) row.run(*this);
        }
    }
}

void WindowControls::command(std::string_view method) {
    // Printed before the command runs, so anything the error check reports in Preview::run comes
    // after the name of its command.
    err_ << "velmo-preview: " << method << "\n";
    preview_.run({kBridgeObjectName, std::string(method), std::nullopt});
}

void WindowControls::nextEnvironment() {
    const auto& cycle = environmentCycle();
    // With 17 entries the index goes from -1 to 0, on up to 16, and then back to -1, which clears
    // the environment. It advances whether or not the module takes the command.
    environment_ = environment_ + 1 < static_cast<int>(cycle.size()) ? environment_ + 1 : -1;
    if (environment_ < 0) {
        err_ << "velmo-preview: clearEnviroment\n";
        preview_.run({kBridgeObjectName, "clearEnviroment", std::nullopt});
        return;
    }
    const std::string type(cycle[static_cast<size_t>(environment_)]);
    err_ << "velmo-preview: setEnviromentType " << type << "\n";
    preview_.run({kBridgeObjectName, "setEnviromentType", type});
}

void WindowControls::writeScreenshot() {
    std::error_code error;
    std::string path;
    // The search starts at 1 for every picture, so a gap is filled first: with files 1 and 3
    // present, the next one is 2. Two presses in one frame give two files of the same picture.
    for (int n = 1;; ++n) {
        path = "velmo-preview-" + std::to_string(n) + ".png";
        if (!std::filesystem::exists(path, error)) break;
    }
    if (Status written = preview_.screenshot(path); !written) {
        err_ << "velmo-preview: screenshot failed: " << written.message() << "\n";
        return;
    }
    err_ << "velmo-preview: screenshot " << std::filesystem::absolute(path, error).string() << "\n";
}

void WindowControls::toggleHelp() {
    if (help_) help_->setActive(!help_->activeSelf());
}

}  // namespace velmo::preview

// The preview's on-screen panels: the options that show the model icon bar and the
// developer load buttons and say what the buttons load, and the directives that call the
// panels' operations at their place in a script.
//
//   --panels            shows the icon bar (its own object, which hides itself before the
//                       first frame) and the developer load buttons from the first frame on
//   --dev-model FILE    the path the "Load model" button sends with "loadAsset"
//   --dev-ar LIST       the AR list the "Load AR" button sends with "loadAR"
//   @message TEXT       ShowMessagePanel.showMessage(TEXT): the toast, for 3 seconds
//   @icons A,B,...      ShowModelUI.loadHeadIcons: icons "HeadIcons/A", ... from button 0 on
//   @select N           ShowModelUI.setSelectBG(N): highlights head button N
//   @showui on|off      ShowModelUI.showUI: shows or hides the group of icons
//
// A button's click (the mouse in a window, @touch in a script) sends its command the way the
// host sends one: it runs at the start of the next frame. The directives fail, naming the
// panel, when the module has none.
//
// Thread safety: the preview's main thread (the module's).
#pragma once

#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "platform/result.h"
#include "preview.h"

namespace velmo::preview {

inline constexpr std::string_view kPanelsHelp =
    R"(Panels (with --panels the icon bar and the developer load buttons are shown; the
buttons load what --dev-model and --dev-ar name, as the host's loadAsset and loadAR do):
  @message TEXT              shows TEXT (the rest of the line) on the message toast for
      3 seconds of module time
  @icons NAME[,NAME...]      sets the icons of the head buttons from button 0 on to the
      built-in sprites "HeadIcons/NAME" (a name without one clears its icon)
  @select N                  highlights head button N
  @showui on|off             shows or hides the head buttons
)";

struct PanelOptions {
    bool show = false;
    std::string devModel;
    std::string devAR;
};

void addPanelOptions(CLI::App& app, PanelOptions& options);
Status applyPanelOptions(Preview& preview, const PanelOptions& options);

DirectiveOutcome runMessageDirective(Preview& preview, std::string_view value);
DirectiveOutcome runIconsDirective(Preview& preview, std::string_view value);
DirectiveOutcome runSelectDirective(Preview& preview, std::string_view value);
DirectiveOutcome runShowUIDirective(Preview& preview, std::string_view value);

}  // namespace velmo::preview

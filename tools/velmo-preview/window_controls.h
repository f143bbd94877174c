// The preview window's keys and its on-screen help line. Each key is a row of kKeys
// (window_controls.cpp): what it does goes through the same host commands a host would send.
//
//   R       resetView          Space  playAction        V  playVoice      S  playSound
//   E       the next environment of the catalogue (setEnviromentType), after the last none
//           (clearEnviroment)
//   F12     a screenshot: velmo-preview-N.png in the current folder (the first free N)
//   H       shows or hides the help line        Escape  ends the run
// The mouse (drag, wheel, touchpad pinch, double click) reaches the orbit camera as touches
// (module/touch_script.h).
//
// Keys arrive while the device polls its events, inside a frame; they are queued and carried
// out between frames (apply), where host commands may run. Each prints what it did on
// standard error. F12 writes the frame drawn after it, so the picture shows every key
// pressed before it (H then F12 in one frame: without the help line).
//
// Thread safety: main thread only.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ref.h"

namespace velmo {
class SceneObject;
}

namespace velmo::preview {

class Preview;

class WindowControls {
public:
    // Builds the help line (an overlay canvas in the module's scene), shown or not, and
    // listens to the window's keys.
    WindowControls(Preview& preview, bool showHelp, std::ostream& err);

    void apply();
    // Once Escape was pressed and every screenshot asked for before it is written.
    bool quitRequested() const { return quit_ && screenshotsDue_ == 0; }
    bool helpShown() const;

    // The environment types E steps through, in the catalogue's order.
    static const std::vector<std::string_view>& environmentCycle();
    // The help line's text.
    static std::string helpText();

    // For the key table.
    void onKey(std::string_view key) { keys_.emplace_back(key); }
    void nextEnvironment();
    void screenshot() { ++screenshotsDue_; }
    void toggleHelp();
    void quit() { quit_ = true; }
    void command(std::string_view method);

private:
    void writeScreenshot();

    Preview& preview_;
    std::ostream& err_;
    Ref<SceneObject> help_;
    std::vector<std::string> keys_;
    int environment_ = -1;  // index into environmentCycle(); -1 none
    bool quit_ = false;
    int screenshotsDue_ = 0;  // F12 presses waiting for the next frame
};

}  // namespace velmo::preview

// DeveloperLoadButton: what a developer load button loads. The button's loader
// (RuntimeModelLoader or RuntimeARLoader) listens to it, but picking a file is not
// implemented there: its OnClick only logs so. A developer tool gives the button a path
// here (velmo-preview's --dev-model and --dev-ar); each click then sends the loader's command
// ("loadAsset" or "loadAR") with that path to the loader's scene object the way the host's
// commands come: posted to the scene's command queue, run by name in the next frame's
// commands phase, and routed by whatever receives it there (the host bridge, JavaAPI, in the
// module's scene: the same route as the host's command of that name).
//
// The component sits on the button's object and listens to that object's UiButton while it
// is enabled (one listener, added on enable and removed on disable). Without a path, or
// without its loader, a click logs "developer load skipped:" + why and sends nothing.
//
// Ownership: the scene owns the button and the loader. Thread safety: main thread only.
#pragma once

#include <string>

#include "panels/RuntimeLoader.h"
#include "platform/component.h"
#include "platform/ref.h"
#include "platform/render/components.h"

namespace velmo {

class DeveloperLoadButton : public CopyableComponent<DeveloperLoadButton> {
public:
    Ref<RuntimeLoader> loader;  // whose command a click sends, to whose object
    std::string path;           // what a click loads; empty: nothing

    DeveloperLoadButton() = default;
    // A copy has the loader and the path, and listens once it is created.
    DeveloperLoadButton(const DeveloperLoadButton& other)
        : CopyableComponent<DeveloperLoadButton>(other), loader(other.loader), path(other.path) {}

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;
    void remapRefs(const RefRemapper& remapper) override { remapper.remap(loader); }

private:
    void click();

    UiClickEvent::Handler onClick_;
    Ref<UiButton> listenedTo_;
};

}  // namespace velmo

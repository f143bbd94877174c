// RuntimeModelLoader and RuntimeARLoader: tie an on-screen button to one of the module's two
// load commands, "loadAsset" (the model view) and "loadAR" (the AR view). They are the same
// component but for the command (RuntimeLoader holds what they share).
//
// Listening: when the loader's object is created it makes one click callback (m_onClick)
// bound to OnClick; each time the loader is enabled that callback is added to the click
// listeners of m_openButton, each time it is disabled (or destroyed) it is removed again, so
// the button reaches the loader only while it is enabled, and enabling it again and again
// never stacks listeners.
//
// OnClick: picking a file to load is not implemented. A click logs
// "OnClick not implemented:" + the class name and returns; nothing is loaded and nothing
// is sent (nothing is thrown into the button's dispatch either).
//
// Open(path), private, with no caller in the module: sends the class's command with the
// path to the loader's own scene object by the message call by method name, which reaches
// every component there with an operation of that name: the host bridge (JavaAPI) when the
// loader sits on its object, as in the module's scene. With no receiver it logs
// "message has no receiver:" + the command, and nothing else happens (sendLoadCommand).
//
// Ownership: the scene owns the button; the loader owns its callback object.
// Thread safety: main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/component.h"
#include "platform/ref.h"
#include "platform/render/components.h"
#include "platform/scene_object.h"

namespace velmo {

class RuntimeLoader : public Component {
public:
    std::string_view command() const { return command_; }
    std::string_view className() const { return className_; }
    const Ref<UiButton>& openButton() const { return m_openButton; }

    void OnClick();

    // Sends `command` with `path` to every component of `receiver` with an operation of that
    // name; false (logged) when none has one.
    static bool sendLoadCommand(SceneObject& receiver, std::string_view command, const std::string& path);

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;
    void remapRefs(const RefRemapper& remapper) override { remapper.remap(m_openButton); }

protected:
    RuntimeLoader(std::string_view className, std::string_view command, Ref<UiButton> openButton)
        : className_(className), command_(command), m_openButton(std::move(openButton)) {}
    // A copy listens to the same button once it is created; it makes its own callback.
    RuntimeLoader(const RuntimeLoader& other)
        : Component(other), className_(other.className_), command_(other.command_), m_openButton(other.m_openButton) {}

private:
    friend struct RuntimeLoaderTestAccess;
    void Open(const std::string& path);

    std::string_view className_;
    std::string_view command_;
    Ref<UiButton> m_openButton;
    UiClickEvent::Handler m_onClick;
    Ref<UiButton> listenedTo_;  // the button m_onClick is on, while enabled
};

class RuntimeModelLoader final : public CopyableComponent<RuntimeModelLoader, RuntimeLoader> {
public:
    static constexpr std::string_view kCommand = "loadAsset";
    explicit RuntimeModelLoader(Ref<UiButton> openButton = {})
        : CopyableComponent<RuntimeModelLoader, RuntimeLoader>("RuntimeModelLoader", kCommand, std::move(openButton)) {}
};

class RuntimeARLoader final : public CopyableComponent<RuntimeARLoader, RuntimeLoader> {
public:
    static constexpr std::string_view kCommand = "loadAR";
    explicit RuntimeARLoader(Ref<UiButton> openButton = {})
        : CopyableComponent<RuntimeARLoader, RuntimeLoader>("RuntimeARLoader", kCommand, std::move(openButton)) {}
};

}  // namespace velmo

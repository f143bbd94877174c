/*
 * Attaches one click handler to a button while the loader is enabled, and delivers load commands
 * by name. The two are separate: a click only logs, while Open and outside callers share
 * sendLoadCommand.
 */
#include "panels/RuntimeLoader.h"

#include "platform/log.h"
#include "platform/scene.h"

namespace velmo {

void RuntimeLoader::OnClick() { logLine("OnClick not implemented:", className_); }

void RuntimeLoader::Open(const std::string& path) { sendLoadCommand(object(), command_, path); }

bool RuntimeLoader::sendLoadCommand(SceneObject& receiver, std::string_view command, const std::string& path) {
    if (receiver.scene().sendMessage(receiver, command, path) > 0) return true;
    logLine("message has no receiver:", command);
    return false;
}

void RuntimeLoader::onCreate() {
    m_onClick = UiClickEvent::handler([self = refTo(*this)] {
        if (self) self->OnClick();
    });
}

void RuntimeLoader::onEnable() {
    if (!m_onClick || !m_openButton) return;
    m_openButton->onClick.addListener(m_onClick);
    // Remembers the button actually listened to, so onDisable removes the handler there even if
    // m_openButton has since been remapped.
    listenedTo_ = m_openButton;
}

void RuntimeLoader::onDisable() {
    if (listenedTo_) listenedTo_->onClick.removeListener(m_onClick);
    listenedTo_.reset();
}

}  // namespace velmo

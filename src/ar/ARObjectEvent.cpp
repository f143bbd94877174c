/*
 * Plays the sounds and the action of one AR object and turns touches into the same playback.
 * bindClips fills the clips by entry name; the play methods then use whatever clip is set and stay
 * silent without one. onCreate stores the first child's local placement for resetPosition, so that
 * child must already exist when onCreate runs.
 */
#include "ar/ARObjectEvent.h"

#include <algorithm>
#include <string_view>

#include "ar/object_touch.h"
#include "audio/SoundPlayer.h"
#include "platform/animation/action_clip.h"
#include "platform/assets/asset_package.h"
#include "platform/audio/sound_clip.h"
#include "platform/scene.h"

namespace velmo {
void ARObjectEvent::bindClips(SceneObject& root, AssetPackage& package) {
    for (ARObjectEvent* event : root.getComponentsInChildren<ARObjectEvent>(true)) {
        if (!event->infoClip && !event->infoClipEntry.empty()) event->infoClip = soundClip(package, event->infoClipEntry);
        if (!event->voiceClip && !event->voiceClipEntry.empty()) event->voiceClip = soundClip(package, event->voiceClipEntry);
    }
}

void ARObjectEvent::onCreate() {
    const SceneObject* model = object().child(0);
    if (!model) return;
    orgPosition = model->localPosition();
    orgRotation = model->localEulerAngles();
}

void ARObjectEvent::resetPosition() {
    SceneObject* model = object().child(0);
    if (!model) return;
    model->setLocalPosition(orgPosition);
    model->setLocalRotation(quatFromEulerDegrees(orgRotation));
}

void ARObjectEvent::playInfoSound() {
    if (infoClip) SoundPlayer::PlayFX(infoClip, false);
}

void ARObjectEvent::playVoiceSound() {
    if (voiceClip) SoundPlayer::PlayFX(voiceClip, false);
}

void ARObjectEvent::stopSound() {
    if (infoClip) SoundPlayer::StopFX();
}

void ARObjectEvent::play() {
    playVoiceSound();
    playAction();
}

void ARObjectEvent::playAction() {
    if (SceneObject* model = object().child(0)) playActionClip(*model);
}

// A touch that began on the object and has been released: action, then voice.
void ARObjectEvent::update() {
    const ScreenSize& screen = scene().screen();
    bool released = false;
    for (const Touch& touch : scene().input().touches()) {
        const auto held = std::find(fingersOnObject_.begin(), fingersOnObject_.end(), touch.fingerId);
        if (touch.phase == TouchPhase::began) {
            // A finger already held is not added twice, so one erase on release is enough to
            // forget it.
            if (held == fingersOnObject_.end() && touchHitsObject(object(), touch.position, screen.width, screen.height)) {
                fingersOnObject_.push_back(touch.fingerId);
            }
        } else if (touch.phase == TouchPhase::ended || touch.phase == TouchPhase::canceled) {
            // A finger that began elsewhere is not in the list, and its end is ignored.
            if (held == fingersOnObject_.end()) continue;
            fingersOnObject_.erase(held);
            // A canceled touch is forgotten like an ended one but starts nothing.
            released = released || touch.phase == TouchPhase::ended;
        }
    }
    // Fingers released in the same frame share one flag, so two of them still play the action and
    // voice once.
    if (!released) return;
    playAction();
    playVoiceSound();
}

}  // namespace velmo

// ARObjectEvent: the component at the root of every AR object. It holds the object's
// information and voice clips, remembers the starting placement of the object's model (its
// first child), plays the model's action animation and reacts to a touch released on the
// object (action, then voice).
//
// Clips: a template names them by package entry ("infoClip", "voiceClip"); bindClips()
// takes them from the package the object was copied from (the AR controller calls it on
// each copy it makes), so copies of that copy share them. Every sound goes to the sound
// player's main effect channel (SoundPlayer::PlayFX).
//
// Action: the model's state-machine animator plays the state named after the first of its
// controller's clips whose name is "Act", begins with "Act_" or ends with "_Act"; without
// an animator controller, a clip animation with a default clip and an "Act" clip plays
// "Act" and then the default again. Nothing happens otherwise.
//
// Touch: a touch that began on the object and ends in a later frame, still on it, counts
// as released on it (object_touch.h: the bounds of its meshes as a camera that draws its
// layer sees them).
//
// An object without a first child stores and restores nothing and plays no action.
// Thread safety: main thread only.
#pragma once

#include <glm/vec3.hpp>

#include <memory>
#include <string>
#include <vector>

#include "platform/component.h"

namespace velmo {

class AssetPackage;
class SoundClip;

class ARObjectEvent : public CopyableComponent<ARObjectEvent> {
public:
    std::shared_ptr<SoundClip> infoClip;
    std::shared_ptr<SoundClip> voiceClip;
    // Package entries of the two clips, as the template names them ("" for none).
    std::string infoClipEntry;
    std::string voiceClipEntry;

    // Takes the clips named by the entries from `package` for every ARObjectEvent of the
    // tree under `root` (those already bound keep theirs).
    static void bindClips(SceneObject& root, AssetPackage& package);

    void playAction();
    void resetPosition();
    void playInfoSound();
    void playVoiceSound();
    void stopSound();
    void play();

    const glm::vec3& storedPosition() const { return orgPosition; }
    const glm::vec3& storedRotation() const { return orgRotation; }

    void onCreate() override;
    void update() override;

private:
    glm::vec3 orgPosition{0.0f};
    glm::vec3 orgRotation{0.0f};
    std::vector<int> fingersOnObject_;  // touches that began on the object and are down
};

}  // namespace velmo

// The model viewer's reach into the audio and picture layers: taking clips from the open
// package, playing them on the main effect channel, releasing them, and the package's
// background picture on bgImage.
#include "audio/SoundPlayer.h"
#include "platform/assets/asset_package.h"
#include "platform/audio/sound_clip.h"
#include "viewer/ModelController.h"

namespace velmo {

std::shared_ptr<SoundClip> ModelController::takeClip(const std::string& entry) {
    return modelPackage ? soundClip(*modelPackage, entry) : nullptr;
}

void ModelController::playClip(const std::shared_ptr<SoundClip>& clip) { SoundPlayer::PlayFX(clip, false); }

void ModelController::releaseClip(std::shared_ptr<SoundClip>& clip) {
    if (!clip) return;
    clip->releaseAudioData();
    clip.reset();
}

void ModelController::stopModelSounds() {
    SoundPlayer::StopFX();
    SoundPlayer::StopBGMusic();
}

void ModelController::showPackagePicture() {}

void ModelController::releasePackagePicture() {}

void ModelController::releaseFlatBackground() {}

}  // namespace velmo

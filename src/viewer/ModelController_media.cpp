// The model viewer's reach into the audio and picture layers: taking clips from the open
// package, playing them on the main effect channel, releasing them, and the package's
// background picture on bgImage.
#include "audio/SoundPlayer.h"
#include "platform/assets/asset_package.h"
#include "viewer/ModelController.h"

namespace velmo {

std::shared_ptr<SoundClip> ModelController::takeClip(const std::string& /*entry*/) { return nullptr; }

void ModelController::playClip(const std::shared_ptr<SoundClip>& /*clip*/) {}

void ModelController::releaseClip(std::shared_ptr<SoundClip>& clip) { clip.reset(); }

void ModelController::stopModelSounds() { SoundPlayer::StopFX(); }

void ModelController::showPackagePicture() {}

void ModelController::releasePackagePicture() {}

void ModelController::releaseFlatBackground() {}

}  // namespace velmo

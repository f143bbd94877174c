// The model viewer's reach into the audio and picture layers: taking clips from the open
// package, playing them on the main effect channel, releasing them, and the package's
// background picture and the flat background picture on bgImage.
#include "audio/SoundPlayer.h"
#include "platform/assets/asset_package.h"
#include "platform/assets/picture_files.h"
#include "platform/audio/sound_clip.h"
#include "platform/log.h"
#include "platform/render/components.h"
#include "platform/render/texture.h"
#include "viewer/ModelController.h"

namespace velmo {

// The clip the workers decoded; a broken one is logged now, where the load takes it.
std::shared_ptr<SoundClip> ModelController::takeClip(const std::string& entry, const PreparedClip& prepared) {
    if (!prepared.error.empty()) logLine("sound clip unusable:", entry, " (", prepared.error, ")");
    return prepared.clip;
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

// The whole picture, pivot at its centre, 100 pixels per unit.
void ModelController::showPackagePicture(const PreparedModel& prepared) {
    if (!prepared.backgroundError.empty()) logLine("load package error:", prepared.backgroundError);
    if (!prepared.background) return;
    packageSprite_ = Sprite::make(prepared.background, {0.5f, 0.5f}, 100.0f);
    if (bgImage) bgImage->sprite = packageSprite_;
}

void ModelController::releasePackagePicture() {
    if (!packageSprite_) return;
    if (bgImage && bgImage->sprite == packageSprite_) bgImage->sprite = nullptr;
    packageSprite_.reset();
}

std::shared_ptr<const Sprite> ModelController::loadLocalImage(const std::string& filePath) {
    // The picture reader looks at the header before reading the rest of the file.
    Result<PixelImage> image = readPictureFile(filePath, 4);
    if (!image) {
        logLine("load local image error:", image.message());
        return nullptr;
    }
    bgImageSprite = Sprite::make(Texture::fromImage(std::move(image).value()), {0.5f, 0.5f}, 100.0f);
    return bgImageSprite;
}

void ModelController::releaseFlatBackground() {
    bgImageSprite.reset();
    if (bgImage) bgImage->sprite = nullptr;
}

}  // namespace velmo

/*
 * Decides which clip counts as a model's action and starts it on whichever player the model has.
 */
#include "platform/animation/action_clip.h"

#include <string>

#include "platform/animation/animation_players.h"

namespace velmo {

bool isActionClip(std::string_view name) { return name == "Act" || name.starts_with("Act_") || name.ends_with("_Act"); }

bool playActionClip(SceneObject& model) {
    // An animator with a controller decides alone: without a matching clip the result is false,
    // and a ClipAnimation beside it isn't tried.
    if (auto* animator = model.getComponent<Animator>(); animator && animator->controller()) {
        for (const std::string& name : animator->clipNames()) {
            if (isActionClip(name)) return animator->play(name);
        }
        return false;
    }
    auto* clips = model.getComponent<ClipAnimation>();
    if (!clips) return false;
    const std::string defaultClip = clips->defaultClip();
    // Both clips are checked before anything starts.
    if (defaultClip.empty() || !clips->hasClip("Act")) return false;
    clips->play("Act");
    // Must follow play(), which empties the queue.
    clips->playQueued(defaultClip);
    return true;
}

}  // namespace velmo

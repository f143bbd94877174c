/*
 * Plays clips onto scene objects, with ClipPlayback as the shared core that moves the time on,
 * poses the targets and reports the end of a clip. ClipAnimation and Animator each hold one and
 * drive it from update(), reading clips and targets afresh from the data component beside them.
 * They differ in what follows an end: ClipAnimation takes the next name from its queue, while
 * Animator goes back to the default state.
 */
#include "platform/animation/animation_players.h"

#include <cmath>

#include "platform/animation/clip_sampler.h"
#include "platform/scene.h"

namespace velmo {

// --- ClipPlayback ----------------------------------------------------------------------------

void ClipPlayback::pose(std::span<const Ref<SceneObject>> targets) const {
    if (clip) applyClip(*clip, time, targets);
}

bool ClipPlayback::advance(float dt, std::span<const Ref<SceneObject>> targets) {
    if (!playing || !clip) return false;
    const float duration = clip->duration;
    // A negative, infinite or NaN step counts as zero, so time never runs backwards; a negative
    // speed just holds the pose.
    time += std::isfinite(dt) && dt > 0.0f ? dt : 0.0f;
    bool ended = false;
    if (loop && duration > 0.0f) {
        // Keeps the overshoot so the loop stays smooth: with a duration of 2, 1.9 + 0.3 wraps to
        // 0.2. A looping clip of zero length takes the branch below instead and ends.
        time = std::fmod(time, duration);
    } else if (time >= duration) {
        time = duration;
        ended = true;
    }
    pose(targets);
    if (ended) playing = false;
    return ended;
}

// --- ClipAnimation ---------------------------------------------------------------------------

std::string ClipAnimation::defaultClip() const {
    const AnimationClips* clips = data();
    return clips ? clips->defaultClip : std::string();
}

std::shared_ptr<const AnimationClip> ClipAnimation::find(std::string_view name) const {
    if (const AnimationClips* clips = data()) {
        for (const auto& c : clips->clips) {
            if (c->name == name) return c;
        }
    }
    return nullptr;
}

bool ClipAnimation::hasClip(std::string_view name) const { return find(name) != nullptr; }

// Leaves the queue alone, so update() can start one queued clip and keep those behind it. It poses
// at once instead of waiting for the next update.
void ClipAnimation::begin(std::string_view name, std::shared_ptr<const AnimationClip> clip) {
    current_.name = std::string(name);
    current_.clip = std::move(clip);
    current_.time = 0.0f;
    current_.loop = current_.name == defaultClip();
    current_.playing = true;
    if (const AnimationClips* clips = data()) current_.pose(clips->targets);
}

bool ClipAnimation::play(std::string_view name) {
    auto clip = find(name);
    if (!clip) return false;
    queue_.clear();
    begin(name, std::move(clip));
    return true;
}

bool ClipAnimation::playQueued(std::string_view name) {
    if (!hasClip(name)) return false;
    if (!current_.playing) return play(name);
    queue_.emplace_back(name);
    return true;
}

// The targets stay in the pose they have, and the clip's name and time are kept.
void ClipAnimation::stop() {
    current_.playing = false;
    queue_.clear();
}

void ClipAnimation::onCreate() {
    // A clip that is already playing when the component is created is not replaced by the default.
    if (playAutomatically && !current_.playing) {
        const std::string name = defaultClip();
        if (!name.empty()) play(name);
    }
}

void ClipAnimation::update() {
    const AnimationClips* clips = data();
    if (!clips) return;
    const float dt = static_cast<float>(scene().time().deltaTime) * speed;
    // advance() has to come first in the condition, as it must run every frame, whether or not
    // anything is queued.
    if (current_.advance(dt, clips->targets) && !queue_.empty()) {
        // Copied before the erase, which would destroy the string that find() and begin() still
        // read.
        const std::string next = queue_.front();
        queue_.erase(queue_.begin());
        if (auto clip = find(next)) begin(next, std::move(clip));
    }
}

// --- Animator --------------------------------------------------------------------------------

std::vector<std::string> Animator::clipNames() const {
    std::vector<std::string> names;
    if (const AnimatorController* c = controller()) {
        for (const auto& named : c->clips) names.push_back(named.name);
    }
    return names;
}

bool Animator::play(std::string_view state) {
    const AnimatorController* c = controller();
    const NamedClip* named = c ? c->clip(state) : nullptr;
    if (!named) return false;
    current_.name = named->name;
    current_.clip = named->clip;
    current_.time = 0.0f;
    current_.loop = named->name == c->defaultState;
    current_.playing = true;
    current_.pose(c->targets);
    return true;
}

void Animator::onCreate() {
    if (const AnimatorController* c = controller(); c && !current_.playing && !c->defaultState.empty()) play(c->defaultState);
}

void Animator::update() {
    const AnimatorController* c = controller();
    if (!c) return;
    const float dt = static_cast<float>(scene().time().deltaTime) * speed;
    // The name check keeps a default state of zero length, which does end, from being restarted.
    if (current_.advance(dt, c->targets) && current_.name != c->defaultState && !c->defaultState.empty()) {
        play(c->defaultState);
    }
}

// --- attaching -------------------------------------------------------------------------------

void attachAnimationPlayers(SceneObject& root) {
    // The checks for an existing player make a second call on the same tree harmless.
    if (root.getComponent<AnimationClips>() && !root.getComponent<ClipAnimation>()) root.addComponent<ClipAnimation>();
    if (root.getComponent<AnimatorController>() && !root.getComponent<Animator>()) root.addComponent<Animator>();
    for (SceneObject* child : root.children()) attachAnimationPlayers(*child);
}

}  // namespace velmo

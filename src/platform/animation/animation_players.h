// The two animation players a model's objects carry, driven by glTF clips and sampled once
// per frame in the update phase (so the orbit camera's late update and the renderer see the
// frame's pose):
//
//   ClipAnimation   beside an AnimationClips (the template's "Animation"): clips by name, a
//                   default clip that starts by itself and loops, play(name) from the start,
//                   playQueued(name) after the current clip ends.
//   Animator        beside an AnimatorController (the template's "Animator"): a state machine
//                   whose states are the controller's clips in stored order; the default state
//                   starts by itself and loops; play(state) starts that state from its start,
//                   and a state other than the default returns to the default when it ends.
//
// The default starts when the player is created (attached to an active object, or its object
// first activates), so the first frame drawn already shows its pose.
// Clips other than the default play once and hold their last pose when nothing follows.
// The players read their clips and targets from the data component beside them; a player
// without one does nothing. attachAnimationPlayers() puts a player beside every such data
// component of a tree that has none yet; whoever places a copy of a template calls it once
// (copies of that copy carry the players with them).
//
// Time: the scene's frame time, times `speed`. A clip of zero length (one key) is posed
// once and counts as ended.
//
// Thread safety: main thread only, like every component.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/gltf_model.h"
#include "platform/assets/model_components.h"
#include "platform/component.h"
#include "platform/scene_object.h"

namespace velmo {

// One clip being played onto a set of targets.
struct ClipPlayback {
    std::string name;
    std::shared_ptr<const AnimationClip> clip;
    float time = 0.0f;
    bool loop = false;
    bool playing = false;

    // Advances by dt and poses; returns true in the frame it reaches the end of a clip that
    // does not loop (the pose then is the clip's last).
    bool advance(float dt, std::span<const Ref<SceneObject>> targets);
    void pose(std::span<const Ref<SceneObject>> targets) const;
};

class ClipAnimation : public CopyableComponent<ClipAnimation> {
public:
    bool playAutomatically = true;  // the default clip starts when the component is created
    float speed = 1.0f;

    const AnimationClips* data() const { return object().getComponent<AnimationClips>(); }
    // "" when there are no clips.
    std::string defaultClip() const;
    bool hasClip(std::string_view name) const;

    // Starts the clip from its start (the default clip loops); false when it has no such clip.
    bool play(std::string_view name);
    // Plays the clip after the current one ends (at once when nothing plays). The queue is
    // emptied by play().
    bool playQueued(std::string_view name);
    void stop();

    bool isPlaying() const { return current_.playing; }
    const std::string& currentClip() const { return current_.name; }
    float time() const { return current_.time; }

    void onCreate() override;
    void update() override;

private:
    std::shared_ptr<const AnimationClip> find(std::string_view name) const;
    void begin(std::string_view name, std::shared_ptr<const AnimationClip> clip);

    ClipPlayback current_;
    std::vector<std::string> queue_;
};

class Animator : public CopyableComponent<Animator> {
public:
    float speed = 1.0f;

    const AnimatorController* controller() const { return object().getComponent<AnimatorController>(); }
    // The controller's clips, in stored order; empty without a controller.
    std::vector<std::string> clipNames() const;
    // Starts the state from its start; false when the controller has no such state.
    bool play(std::string_view state);

    const std::string& currentState() const { return current_.name; }
    float stateTime() const { return current_.time; }
    bool isPlaying() const { return current_.playing; }

    void onCreate() override;
    void update() override;

private:
    ClipPlayback current_;
};

// Adds a ClipAnimation beside every AnimationClips and an Animator beside every
// AnimatorController in the tree under (and including) `root` that lacks one.
void attachAnimationPlayers(SceneObject& root);

}  // namespace velmo

// A model's action animation, the one clip the module plays for "playAction" and double
// taps: with a state-machine animator that has a controller, the state named after the first
// of its clips, in stored order, whose name is "Act", begins with "Act_" or ends with "_Act"
// (case-sensitive), and nothing when none does; otherwise, with a clip animation whose
// default clip is set and that holds "Act": "Act" at once, then the default again.
//
// Thread safety: main thread only, like the players.
#pragma once

#include <string_view>

namespace velmo {

class SceneObject;

bool isActionClip(std::string_view name);

// Plays `model`'s action as above; false when it has none.
bool playActionClip(SceneObject& model);

}  // namespace velmo

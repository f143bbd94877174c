// Whether a touch lands on an object: the ray of a screen point through each camera that
// draws the object's layer, against the object's world bounds (its meshes' boxes in world
// space; a skinned mesh by the box round its joints, widened a little since the skin
// reaches past them). Used for the AR objects' touch release.
//
// The ray uses each camera's own projection (Camera::projection: its field of view, or the
// intrinsics an AR camera has) over its viewport, the one the renderer draws with.
// Thread safety: main thread only.
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <optional>

namespace velmo {

class SceneObject;

struct WorldBox {
    glm::vec3 min{0.0f}, max{0.0f};
};

// The box round every active mesh of the tree under `object`; empty when it has none.
std::optional<WorldBox> worldBounds(const SceneObject& object);

// `screenPoint`: pixels from the bottom-left of a screen of `screenWidth` x `screenHeight`.
bool touchHitsObject(const SceneObject& object, glm::vec2 screenPoint, int screenWidth, int screenHeight);

}  // namespace velmo

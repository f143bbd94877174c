// World axes: how this engine's space is laid out, stated once for everything that places
// things in it (the glTF importer, the renderer, cameras, lights, the AR tracker).
//
// The world is left-handed: +x right, +y up, +z forward. One unit is one metre. A camera
// looks along its object's +z with its +y up; a directional light shines along its object's
// +z. A triangle's front is the side from which its corners run clockwise (in the order the
// index list gives them), and a lit surface's normal points out of its front. Euler angles
// are degrees applied z first, then x, then y (SceneObject).
//
// glTF files are right-handed (+x right, +y up, +z toward a viewer in front of the model),
// wind front faces counter-clockwise, and face a model's front along +z. The importer turns
// them into this world by the mirror S = diag(1, 1, -1), i.e. by negating z, and reverses
// every triangle's winding, so that nothing comes out mirrored:
//   - points, normals, translations, morph deltas: (x, y, z) -> (x, y, -z)  [fromGltf]
//   - tangents: (x, y, z, w) -> (x, y, -z, -w): the handedness w flips with the mirror, so
//     w * cross(normal, tangent) is still the bitangent (up the picture)   [tangentFromGltf]
//   - rotations: the quaternion (x, y, z, w) -> (-x, -y, z, w), which is S R S  [rotationFromGltf]
//   - matrices (node matrices, skins' inverse bind matrices): S M S        [matrixFromGltf]
//   - cameras and lights: glTF's point along their node's local -z, which S turns into local
//     +z, this world's convention: a converted node needs no extra turn.
// Scales, texture coordinates and morph weights are unchanged.
//
// A model's front: the side that faced +z in its file faces -z here. A model placed at the
// origin and seen from the model view's camera at (0, 1, -6), looking along +z, shows its
// front; its file's +x (the model's own left) is on the screen's right and +y is up, as a
// right-handed viewer in front of it would see it.
//
// Sky panoramas (equirectangular, the sky material's "_Tex"): row 0 is straight up (+y),
// the middle row the horizon, the last row straight down; column u (0 at the picture's
// left edge, 1 at its right) faces the horizontal direction (sin a, 0, cos a) with
// a = 360 degrees * (u - 0.5): u = 0.5 faces +z, 0.75 faces +x, 0.25 faces -x, the seam
// (0 and 1) -z. Seen from inside, a panorama is not mirrored: turning right moves to larger
// u. A sky's rotation turns it about +y: +90 degrees brings what faced +x to +z (and what
// faced -z to +x).
//
// The AR tracker works in OpenCV's right-handed frames; a pose maps into this world by:
//   - camera: OpenCV camera axes (x right, y down, z forward) to an engine camera's local
//     axes (x right, y up, z forward): negate y                        [trackerCameraToCamera]
//   - target: a recognised picture's axes (x right, y down the picture, z into it) to the
//     world: the picture lies in the x-z plane facing up (+y), its right edge toward +x and
//     its top edge toward +z, so it reads upright to a viewer standing at its bottom edge
//     (on the -z side, where the model view's camera stands) and a model on it faces that
//     viewer                                                           [trackerTargetToWorld]
// Both maps mirror (determinant -1) because they take right-handed frames into this
// left-handed one. For a pose (R, t) taking target coordinates to OpenCV camera ones, with
// the target at the world's origin, the camera's world placement is
//   position = trackerTargetToWorld() * (-R^T t)
//   rotation = trackerTargetToWorld() * R^T * trackerCameraToCamera()   (its own inverse)
// and the two mirrors cancel: the rotation is a proper one.
//
// Thread safety: constants and pure functions.
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace velmo::axes {

inline constexpr glm::vec3 right{1.0f, 0.0f, 0.0f};
inline constexpr glm::vec3 up{0.0f, 1.0f, 0.0f};
inline constexpr glm::vec3 forward{0.0f, 0.0f, 1.0f};

// --- glTF ------------------------------------------------------------------------------

constexpr glm::vec3 fromGltf(glm::vec3 v) { return {v.x, v.y, -v.z}; }

constexpr glm::vec4 tangentFromGltf(glm::vec4 t) { return {t.x, t.y, -t.z, -t.w}; }

inline glm::quat rotationFromGltf(glm::quat q) { return glm::quat(q.w, -q.x, -q.y, q.z); }

// S M S: entries in exactly one of row 2 and column 2 change sign (glm::mat4 or dmat4).
template <class Matrix>
Matrix matrixFromGltf(Matrix m) {
    for (int i = 0; i < 4; ++i) {
        if (i == 2) continue;
        m[2][i] = -m[2][i];
        m[i][2] = -m[i][2];
    }
    return m;
}

// --- AR tracker --------------------------------------------------------------------------

// Columns: where OpenCV's camera x, y and z go in an engine camera's local axes.
inline glm::mat3 trackerCameraToCamera() { return glm::mat3(glm::vec3(1, 0, 0), glm::vec3(0, -1, 0), glm::vec3(0, 0, 1)); }

// Columns: where a target picture's x (right), y (down the picture) and z (into it) go in
// the world.
inline glm::mat3 trackerTargetToWorld() { return glm::mat3(glm::vec3(1, 0, 0), glm::vec3(0, 0, -1), glm::vec3(0, -1, 0)); }

}  // namespace velmo::axes

// Sampling glTF animation clips: the value of one channel at a point of its clip's time, and
// a whole clip written onto the scene objects it animates.
//
// Interpolation follows glTF 2.0: STEP holds the earlier key; LINEAR interpolates
// component-wise, rotations by spherical linear interpolation along the shorter arc;
// CUBICSPLINE evaluates the Hermite spline of the keys' values and tangents (tangents are
// scaled by the key interval), rotations normalised afterwards. Before the first key a
// channel holds the first key's value, after the last the last one's.
//
// Writing: translation, rotation and scale go to the target object's local transform; morph
// weights go to the MeshFilter on the target object (MeshFilter::morphWeights, resized to the
// channel's target count). A channel whose target is absent (destroyed, or a node outside
// the imported scene) is skipped.
//
// Cost: one binary search per channel per sample, no allocation except the first time a
// MeshFilter's weights are sized.
//
// Thread safety: sampleChannel is pure; applyClip touches scene objects (main thread only).
#pragma once

#include <span>
#include <vector>

#include "platform/assets/gltf_model.h"
#include "platform/ref.h"
#include "platform/scene_object.h"

namespace velmo {

// Writes channel.components floats for `time` (seconds) into `out` (at least that long).
// A channel without keys writes nothing and returns false.
bool sampleChannel(const AnimationChannel& channel, float time, std::span<float> out);

// The value types of the TRS paths.
glm::vec3 sampleVec3(const AnimationChannel& channel, float time);
glm::quat sampleRotation(const AnimationChannel& channel, float time);

// Poses `targets` (by glTF node index) with `clip` at `time` seconds.
void applyClip(const AnimationClip& clip, float time, std::span<const Ref<SceneObject>> targets);

}  // namespace velmo

#include "platform/tracking/world_arrangement.h"

#include "platform/world_axes.h"

namespace velmo::tracking {
namespace {

// The tracker's frames in this world's axes (world_axes.h).
const glm::mat3 objectToWorld = axes::trackerTargetToWorld();
// Engine camera axes in OpenCV camera axes: the map is its own inverse.
const glm::mat3 engineToCvCamera = axes::trackerCameraToCamera();

glm::mat3 toGlm(const cv::Matx33d& m) {
    glm::mat3 g;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) g[c][r] = static_cast<float>(m(r, c));  // glm is column-major
    return g;
}

glm::vec3 toGlm(const cv::Vec3d& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

}  // namespace

Placement cameraFromPose(const Pose& pose) {
    const glm::mat3 rt = glm::transpose(toGlm(pose.rotation));  // cv camera -> object
    Placement p;
    p.position = objectToWorld * (-(rt * toGlm(pose.translation)));
    p.rotation = glm::normalize(glm::quat_cast(objectToWorld * rt * engineToCvCamera));
    return p;
}

Placement targetInWorld(const Placement& camera, const Pose& pose) {
    // world <- engine camera <- cv camera <- object <- world-aligned target frame
    const glm::mat3 cameraRotation = glm::mat3_cast(camera.rotation);
    Placement p;
    p.position = camera.position + cameraRotation * (engineToCvCamera * toGlm(pose.translation));
    p.rotation = glm::normalize(
        glm::quat_cast(cameraRotation * engineToCvCamera * toGlm(pose.rotation) * glm::transpose(objectToWorld)));
    return p;
}

}  // namespace velmo::tracking

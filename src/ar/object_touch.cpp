/*
 * Tests a screen point against an object by geometry alone. The object's tree is folded into one
 * axis-aligned world box, the scene's usable cameras are gathered, and the point becomes a
 * near-to-far segment for each camera, clipped against that box until one hits. Nothing is cached,
 * so each call walks the trees and vertices again. A hit means the box was met, not a triangle,
 * and objects in front are not considered.
 */
#include "ar/object_touch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/assets/gltf_model.h"
#include "platform/assets/model_components.h"
#include "platform/render/components.h"
#include "platform/scene.h"

namespace velmo {
namespace {

// The first point replaces the box's zero default. Otherwise the world origin would count as a
// point: x values 5 and 7 must give 5..7, not 0..7.
void include(WorldBox& box, bool& any, const glm::vec3& p) {
    box.min = any ? glm::min(box.min, p) : p;
    box.max = any ? glm::max(box.max, p) : p;
    any = true;
}

// An inactive object cuts off its whole subtree. A skinned mesh with a joint list is measured by
// its joints alone, even when a MeshFilter sits beside it.
void collectBounds(const SceneObject& object, WorldBox& box, bool& any) {
    if (!object.activeInHierarchy()) return;
    const auto* filter = object.getComponent<MeshFilter>();
    const auto* skinned = object.getComponent<SkinnedMesh>();
    if (skinned && !skinned->joints.empty()) {
        WorldBox joints;
        bool anyJoint = false;
        for (const Ref<SceneObject>& joint : skinned->joints) {
            if (joint) include(joints, anyJoint, joint->position());
        }
        if (anyJoint) {
            // Joints with a diagonal of 2 are widened by 0.2 on each side. A single joint has no
            // diagonal, so the 1e-4 floor keeps its box from being a mere point.
            const glm::vec3 pad = glm::max(glm::vec3(0.1f * glm::length(joints.max - joints.min)), glm::vec3(1e-4f));
            include(box, any, joints.min - pad);
            include(box, any, joints.max + pad);
        }
    } else if (filter && filter->mesh) {
        // Transforming every vertex keeps the box tight under rotation, at a cost that grows with
        // the vertex count.
        const glm::mat4 toWorld = object.localToWorld();
        for (const MeshPrimitive& primitive : filter->mesh->primitives) {
            for (const glm::vec3& p : primitive.positions) include(box, any, glm::vec3(toWorld * glm::vec4(p, 1.0f)));
        }
    }
    for (const SceneObject* child : object.children()) collectBounds(*child, box, any);
}

void collectCameras(const SceneObject& object, std::vector<const Camera*>& cameras) {
    if (!object.activeInHierarchy()) return;
    for (const Camera* camera : object.getComponents<Camera>()) {
        // A camera drawing into a texture does not show its picture at these screen coordinates.
        if (camera->enabled() && !camera->targetTexture) cameras.push_back(camera);
    }
    for (const SceneObject* child : object.children()) collectCameras(*child, cameras);
}

// The segment origin .. origin + direction against the box.
bool rayHitsBox(glm::vec3 origin, glm::vec3 direction, const WorldBox& box) {
    // Both are fractions of direction, and starting at 0 and 1 limits the test to the segment.
    // Along one axis, origin 0, direction 10 and box 4..6 give enter 0.4 and leave 0.6.
    float enter = 0.0f, leave = 1.0f;
    for (int axis = 0; axis < 3; ++axis) {
        // Parallel to this pair of faces the division is meaningless: the origin is either between
        // them, which sets no limit, or the segment misses.
        if (std::abs(direction[axis]) < 1e-12f) {
            if (origin[axis] < box.min[axis] || origin[axis] > box.max[axis]) return false;
            continue;
        }
        float a = (box.min[axis] - origin[axis]) / direction[axis];
        float b = (box.max[axis] - origin[axis]) / direction[axis];
        if (a > b) std::swap(a, b);
        enter = std::max(enter, a);
        leave = std::min(leave, b);
        if (enter > leave) return false;
    }
    return true;
}

}  // namespace

std::optional<WorldBox> worldBounds(const SceneObject& object) {
    WorldBox box;
    bool any = false;
    collectBounds(object, box, any);
    if (!any) return std::nullopt;
    return box;
}

bool touchHitsObject(const SceneObject& object, glm::vec2 screenPoint, int screenWidth, int screenHeight) {
    const std::optional<WorldBox> box = worldBounds(object);
    if (!box || screenWidth <= 0 || screenHeight <= 0) return false;
    std::vector<const Camera*> cameras;
    for (const SceneObject* root : object.scene().roots()) collectCameras(*root, cameras);
    for (const Camera* camera : cameras) {
        // The range check must come before the shift, which is undefined for a negative count or
        // one above 31. Only the layer of the object itself counts, not those of its children.
        if (object.layer() < 0 || object.layer() > 31 || (camera->cullingMask & (1u << object.layer())) == 0) continue;
        const float vx = camera->viewport.x * static_cast<float>(screenWidth);
        const float vy = camera->viewport.y * static_cast<float>(screenHeight);
        const float vw = camera->viewport.z * static_cast<float>(screenWidth);
        const float vh = camera->viewport.w * static_cast<float>(screenHeight);
        if (vw <= 0.0f || vh <= 0.0f) continue;
        // Maps viewport pixels to -1..1: with vx 0 and vw 1000, a point at x 750 gives 0.5.
        const float ndcX = 2.0f * (screenPoint.x - vx) / vw - 1.0f, ndcY = 2.0f * (screenPoint.y - vy) / vh - 1.0f;
        if (std::abs(ndcX) > 1.0f || std::abs(ndcY) > 1.0f) continue;
        // The ray under the point, from the near plane to the far one, through the camera's own
        // projection (field of view, or intrinsics when it has them) and placement.
        const SceneObject& eye = camera->object();
        // Built from position and rotation only, so a scale on the camera's object does not
        // distort the ray.
        const glm::mat4 placement = glm::translate(glm::mat4(1.0f), eye.position()) * glm::mat4_cast(eye.rotation());
        const glm::mat4 unproject = glm::inverse(camera->projection(vw / vh) * glm::inverse(placement));
        const glm::vec4 nearPoint = unproject * glm::vec4(ndcX, ndcY, -1.0f, 1.0f);
        const glm::vec4 farPoint = unproject * glm::vec4(ndcX, ndcY, 1.0f, 1.0f);
        if (nearPoint.w == 0.0f || farPoint.w == 0.0f) continue;
        const glm::vec3 origin = glm::vec3(nearPoint) / nearPoint.w;
        // Left unnormalised, so that fraction 1 in rayHitsBox is exactly the far plane.
        const glm::vec3 direction = glm::vec3(farPoint) / farPoint.w - origin;
        if (rayHitsBox(origin, direction, *box)) return true;
    }
    return false;
}

}  // namespace velmo

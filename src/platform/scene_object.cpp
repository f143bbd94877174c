/*
 * Keeps a tree of nodes whose local position, rotation and scale are the only stored placement;
 * world values are worked out on each call by walking up through the parents. World setters go the
 * other way and turn their argument into a local value through the parent. The active flag, by
 * contrast, is stored per object and pushed down the tree, with the scene told of each change.
 * Reparenting touches both: it carries the world placement over and then refreshes the active
 * state. The Euler conversions at the end serve the rotation methods.
 */
#include "platform/scene_object.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "platform/scene.h"

namespace velmo {

SceneObject::SceneObject(Scene& scene, std::string name, Key) : scene_(&scene), name_(std::move(name)) {}

SceneObject::~SceneObject() = default;

void SceneObject::setActive(bool active) {
    // Under an inactive parent this changes only the object's own flag: the refresh below finds
    // the combined state unchanged and no hook runs.
    if (activeSelf_ == active || destroyed()) return;
    activeSelf_ = active;
    refreshActiveInHierarchy();
}

void SceneObject::refreshActiveInHierarchy() {
    if (destroyed()) return;
    const bool now = activeSelf_ && (parent_ == nullptr || parent_->activeInHierarchy_);
    // Descendants depend on this object only through this flag, so when it stays the same the
    // whole subtree can be skipped.
    if (now == activeInHierarchy_) return;
    // Stored before the scene is told, so that hooks calling back into this object read the new
    // state and a nested refresh stops early.
    activeInHierarchy_ = now;
    if (now) {
        scene_->becameActive(*this);
    } else {
        scene_->becameInactive(*this);
    }
    // A hook may have changed the children; walk a copy of the list.
    const std::vector<SceneObject*> children = children_;
    for (SceneObject* child : children) {
        // A child that a hook moved elsewhere is skipped; setParent has already refreshed it under
        // its new parent.
        if (child->parent_ == this) child->refreshActiveInHierarchy();
    }
}

// Strict and at any depth: an object is not a child of itself.
bool SceneObject::isChildOf(const SceneObject& ancestor) const {
    for (const SceneObject* p = parent_; p != nullptr; p = p->parent_) {
        if (p == &ancestor) return true;
    }
    return false;
}

bool SceneObject::setParent(SceneObject* parent, bool keepWorldPlacement) {
    if (parent == parent_) return true;
    // Refusing itself and its descendants keeps the tree free of cycles; each walk up through
    // parent_ relies on that to end.
    const bool refused = parent != nullptr && (parent == this || parent->isChildOf(*this) || parent->destroyed() ||
                                               parent->scene_ != scene_);
    if (destroyed() || refused) {
        logLine("cannot make ", parent ? parent->name() : std::string("the root"), " the parent of ", name_);
        return false;
    }
    // Read before the parent changes, because these getters work through the current parent.
    const glm::vec3 worldPosition = position();
    const glm::quat worldRotation = rotation();
    const glm::vec3 worldScale = lossyScale();
    scene_->detach(*this);
    scene_->attachTo(*this, parent);
    if (keepWorldPlacement) {
        setPosition(worldPosition);
        setRotation(worldRotation);
        const glm::vec3 parentScale = parentScaleOr1();
        for (int axis = 0; axis < 3; ++axis) {
            // World scale 6 under a parent scale of 2 gives local 3. An axis on which the parent's
            // scale is zero can't be divided by, so it takes the world value as it is.
            localScale_[axis] = parentScale[axis] != 0.0f ? worldScale[axis] / parentScale[axis] : worldScale[axis];
        }
    }
    // Comes after the placement, so hooks that run on activation see the final transform.
    refreshActiveInHierarchy();
    return true;
}

// Takes the first match at each level and doesn't go back: with two children "a" of which only the
// second holds "b", "a/b" gives null. A trailing slash is ignored.
SceneObject* SceneObject::find(std::string_view path) const {
    const SceneObject* at = this;
    while (!path.empty() && at != nullptr) {
        const size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        const SceneObject* next = nullptr;
        for (SceneObject* child : at->children_) {
            if (child->name_ == name) {
                next = child;
                break;
            }
        }
        at = next;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    // `at` is still this object only when the path was empty, which counts as not found; a failed
    // step has left it null.
    return at == this ? nullptr : const_cast<SceneObject*>(at);
}

// Objects without a parent are ordered in the scene's root list. The result is -1 when the object
// is not in its list.
int SceneObject::siblingIndex() const {
    const auto& siblings = parent_ ? parent_->children_ : scene_->roots();
    const auto it = std::find(siblings.begin(), siblings.end(), this);
    return it == siblings.end() ? -1 : static_cast<int>(it - siblings.begin());
}

void SceneObject::setSiblingIndex(int index) {
    auto& siblings = parent_ ? parent_->children_ : scene_->roots_;
    const auto it = std::find(siblings.begin(), siblings.end(), this);
    if (it == siblings.end()) return;
    siblings.erase(it);
    // Clamped after the removal, so the upper bound is the last place: among three siblings, index
    // 5 becomes 2, and a negative index becomes 0.
    const auto clamped = static_cast<size_t>(std::clamp(index, 0, static_cast<int>(siblings.size())));
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(clamped), this);
}

glm::vec3 SceneObject::localEulerAngles() const { return eulerDegreesFromQuat(localRotation_); }
void SceneObject::setLocalEulerAngles(const glm::vec3& degrees) { localRotation_ = quatFromEulerDegrees(degrees); }

glm::mat4 SceneObject::localToWorld() const {
    // Read right to left: scale, then rotation, then translation, and after that the parent's
    // whole chain.
    glm::mat4 local = glm::translate(glm::mat4(1.0f), localPosition_) * glm::mat4_cast(localRotation_) *
                      glm::scale(glm::mat4(1.0f), localScale_);
    return parent_ ? parent_->localToWorld() * local : local;
}

glm::vec3 SceneObject::position() const {
    return parent_ ? glm::vec3(parent_->localToWorld() * glm::vec4(localPosition_, 1.0f)) : localPosition_;
}

glm::quat SceneObject::rotation() const { return parent_ ? parent_->rotation() * localRotation_ : localRotation_; }

// Multiplied axis by axis without regard to rotation, so it is only approximate when a rotated
// child sits under an unevenly scaled parent.
glm::vec3 SceneObject::lossyScale() const { return parentScaleOr1() * localScale_; }

glm::vec3 SceneObject::parentScaleOr1() const { return parent_ ? parent_->lossyScale() : glm::vec3(1.0f); }

void SceneObject::setPosition(const glm::vec3& world) {
    // Under an unrotated parent at the origin with scale 2, world x = 6 is stored as local x = 3.
    localPosition_ = parent_ ? glm::vec3(glm::inverse(parent_->localToWorld()) * glm::vec4(world, 1.0f)) : world;
}

void SceneObject::setRotation(const glm::quat& world) {
    // Takes the parent's rotation off from the left, the inverse of rotation(); normalising keeps
    // rounding errors from building up.
    localRotation_ = glm::normalize(parent_ ? glm::inverse(parent_->rotation()) * world : world);
}

glm::vec3 SceneObject::eulerAngles() const { return eulerDegreesFromQuat(rotation()); }
void SceneObject::setEulerAngles(const glm::vec3& degrees) { setRotation(quatFromEulerDegrees(degrees)); }

glm::vec3 SceneObject::transformPoint(const glm::vec3& local) const {
    return glm::vec3(localToWorld() * glm::vec4(local, 1.0f));
}

glm::vec3 SceneObject::inverseTransformPoint(const glm::vec3& world) const {
    return glm::vec3(worldToLocal() * glm::vec4(world, 1.0f));
}

void SceneObject::rotate(const glm::vec3& eulerDegrees, bool inWorld) {
    const glm::quat turn = quatFromEulerDegrees(eulerDegrees);
    if (inWorld) {
        // Multiplying on the left turns about the world axes, on the right about the object's own.
        setRotation(turn * rotation());
    } else {
        setLocalRotation(localRotation_ * turn);
    }
}

void SceneObject::rotateAround(const glm::vec3& point, const glm::vec3& axis, float degrees) {
    if (glm::length(axis) == 0.0f) return;
    const glm::quat turn = glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
    // Swings the offset from the point, then turns the object by the same amount. About the
    // origin, 90 degrees around Y takes (1, 0, 0) to (0, 0, -1).
    setPosition(point + turn * (position() - point));
    setRotation(turn * rotation());
}

void SceneObject::lookAt(const glm::vec3& target, const glm::vec3& worldUp) {
    const glm::vec3 direction = target - position();
    // A target at the object's own position gives no direction, so the rotation stays as it was.
    if (glm::length(direction) < 1e-6f) return;
    const glm::vec3 forwardAxis = glm::normalize(direction);
    glm::vec3 rightAxis = glm::cross(worldUp, forwardAxis);
    if (glm::length(rightAxis) < 1e-6f) {
        // Looking straight along the up direction: any right angle to it will do.
        rightAxis = glm::cross(glm::vec3(0, 0, 1), forwardAxis);
        // Needed when `worldUp` lies along Z: the first substitute is then parallel to forward as
        // well.
        if (glm::length(rightAxis) < 1e-6f) rightAxis = glm::cross(glm::vec3(1, 0, 0), forwardAxis);
    }
    rightAxis = glm::normalize(rightAxis);
    const glm::vec3 upAxis = glm::cross(forwardAxis, rightAxis);
    // The columns are where local X, Y and Z end up, in that order.
    setRotation(glm::quat_cast(glm::mat3(rightAxis, upAxis, forwardAxis)));
}

Component& SceneObject::attach(std::unique_ptr<Component> component) {
    Component& added = *component;
    // The owner and the list entry are in place before registration, so the scene can reach the
    // object through the component. The reference outlives the move because only the pointer
    // moves.
    added.object_ = this;
    components_.push_back(std::move(component));
    scene_->registerComponent(added);
    return added;
}

glm::quat quatFromEulerDegrees(const glm::vec3& degrees) {
    const glm::vec3 r = glm::radians(degrees);
    return glm::angleAxis(r.y, glm::vec3(0, 1, 0)) * glm::angleAxis(r.x, glm::vec3(1, 0, 0)) *
           glm::angleAxis(r.z, glm::vec3(0, 0, 1));
}

namespace {

float wrapDegrees(float degrees) {
    // fmod keeps the sign, so -90 becomes 270. A tiny negative angle plus 360 can round to exactly
    // 360, which the last line turns into 0.
    float wrapped = std::fmod(degrees, 360.0f);
    if (wrapped < 0.0f) wrapped += 360.0f;
    return wrapped >= 360.0f ? 0.0f : wrapped;
}

}  // namespace

// X comes from asin and so lies within 90 degrees of zero before wrapping; other inputs return as
// an equal rotation with different numbers: (100, 0, 0) reads back as (80, 180, 180).
glm::vec3 eulerDegreesFromQuat(const glm::quat& rotation) {
    // R = Ry * Rx * Rz; glm matrices are indexed [column][row].
    const glm::mat3 m = glm::mat3_cast(glm::normalize(rotation));
    // Rounding can push the element just past 1, where asin would give NaN.
    const float sinX = std::clamp(-m[2][1], -1.0f, 1.0f);
    float x = std::asin(sinX);
    float y = 0.0f;
    float z = 0.0f;
    // Both atan2 pairs share the factor cos X, which cancels while it is positive but vanishes
    // near 90 degrees; the limit is reached at about 89.7.
    if (std::abs(sinX) < 0.99999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Looking straight up or down: Y and Z turn about the same axis; put it all in Y.
        y = std::atan2(-m[0][2], m[0][0]);
    }
    return {wrapDegrees(glm::degrees(x)), wrapDegrees(glm::degrees(y)), wrapDegrees(glm::degrees(z))};
}

}  // namespace velmo

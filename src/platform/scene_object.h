// SceneObject: a node of the scene: name, active flag, layer, parent and ordered children,
// a local transform, and the components that give it behaviour. The Scene creates, owns and
// destroys every object (Scene::createObject, instantiate, destroy); code keeps Ref<SceneObject>
// handles across frames and raw pointers only within a frame.
//
// Coordinates: Y up, +Z forward, +X right (left-handed; platform/world_axes.h says it all).
// Rotations are unit quaternions; Euler angles are degrees applied Z first, then X, then Y,
// and read back in [0, 360).
//
// Active state: an object is active in the hierarchy when it and all its ancestors are
// active. Becoming active in the hierarchy creates and enables its components; becoming
// inactive disables them and ends their routines and delayed calls.
//
// Thread safety: main thread only.
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.h"
#include "platform/ref.h"

namespace velmo {

class Scene;

class alignas(64) SceneObject {
public:
    // Only the scene can make the key, so only the scene creates objects.
    class Key {
        friend class Scene;
        Key() = default;
    };
    SceneObject(Scene& scene, std::string name, Key);
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;
    ~SceneObject();

    Scene& scene() const { return *scene_; }
    Ref<SceneObject> ref() const { return Ref<SceneObject>(const_cast<SceneObject*>(this), liveness_); }
    bool destroyed() const { return !liveness_->alive; }

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void setActive(bool active);

    int layer() const { return layer_; }
    void setLayer(int layer) { layer_ = layer; }

    // Hierarchy. Reparenting keeps the world placement unless told otherwise; making an
    // object a child of itself or of its own descendant is refused (returns false).
    SceneObject* parent() const { return parent_; }
    bool setParent(SceneObject* parent, bool keepWorldPlacement = true);
    size_t childCount() const { return children_.size(); }
    SceneObject* child(size_t index) const { return index < children_.size() ? children_[index] : nullptr; }
    const std::vector<SceneObject*>& children() const { return children_; }
    // The first direct child with that name; a path "a/b" walks down child by child.
    SceneObject* find(std::string_view path) const;
    int siblingIndex() const;
    void setSiblingIndex(int index);
    bool isChildOf(const SceneObject& ancestor) const;

    // Local transform, relative to the parent.
    const glm::vec3& localPosition() const { return localPosition_; }
    const glm::quat& localRotation() const { return localRotation_; }
    const glm::vec3& localScale() const { return localScale_; }
    void setLocalPosition(const glm::vec3& p) { localPosition_ = p; }
    void setLocalRotation(const glm::quat& r) { localRotation_ = glm::normalize(r); }
    void setLocalScale(const glm::vec3& s) { localScale_ = s; }
    glm::vec3 localEulerAngles() const;
    void setLocalEulerAngles(const glm::vec3& degrees);

    // World transform.
    glm::vec3 position() const;
    glm::quat rotation() const;
    glm::vec3 lossyScale() const;
    void setPosition(const glm::vec3& world);
    void setRotation(const glm::quat& world);
    glm::vec3 eulerAngles() const;
    void setEulerAngles(const glm::vec3& degrees);
    glm::mat4 localToWorld() const;
    glm::mat4 worldToLocal() const { return glm::inverse(localToWorld()); }

    glm::vec3 right() const { return rotation() * glm::vec3(1, 0, 0); }
    glm::vec3 up() const { return rotation() * glm::vec3(0, 1, 0); }
    glm::vec3 forward() const { return rotation() * glm::vec3(0, 0, 1); }

    glm::vec3 transformPoint(const glm::vec3& local) const;
    glm::vec3 inverseTransformPoint(const glm::vec3& world) const;
    glm::vec3 transformDirection(const glm::vec3& local) const { return rotation() * local; }

    void translate(const glm::vec3& worldOffset) { setPosition(position() + worldOffset); }
    // Turns by Euler degrees about the object's own axes (world axes when `inWorld`).
    void rotate(const glm::vec3& eulerDegrees, bool inWorld = false);
    // Turns about a world axis through a world point by `degrees`, position and rotation.
    void rotateAround(const glm::vec3& point, const glm::vec3& axis, float degrees);
    // Points forward at the target, keeping up as close to `worldUp` as possible.
    void lookAt(const glm::vec3& target, const glm::vec3& worldUp = glm::vec3(0, 1, 0));

    // Components, in the order they were added.
    template <class T, class... Args>
    T& addComponent(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& added = *component;
        attach(std::move(component));
        return added;
    }
    Component& attach(std::unique_ptr<Component> component);
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    template <class T>
    T* getComponent() const {
        for (const auto& c : components_) {
            if (c->destroyed()) continue;
            if (auto* cast = dynamic_cast<T*>(c.get())) return cast;
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> getComponents() const {
        std::vector<T*> found;
        for (const auto& c : components_) {
            if (c->destroyed()) continue;
            if (auto* cast = dynamic_cast<T*>(c.get())) found.push_back(cast);
        }
        return found;
    }
    // Depth first, this object first; inactive objects are skipped unless asked for.
    template <class T>
    T* getComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy_) return nullptr;
        if (T* own = getComponent<T>()) return own;
        for (SceneObject* c : children_) {
            if (T* found = c->getComponentInChildren<T>(includeInactive)) return found;
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> getComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> found;
        collectInChildren<T>(found, includeInactive);
        return found;
    }

private:
    friend class Scene;

    template <class T>
    void collectInChildren(std::vector<T*>& found, bool includeInactive) const {
        if (!includeInactive && !activeInHierarchy_) return;
        for (T* c : getComponents<T>()) found.push_back(c);
        for (SceneObject* c : children_) c->collectInChildren<T>(found, includeInactive);
    }
    void refreshActiveInHierarchy();
    glm::vec3 parentScaleOr1() const;

    // What the renderer reads of every drawn object each frame comes first, in the object's
    // first cache line (the class is aligned to one).
    glm::vec3 localPosition_{0.0f};
    glm::quat localRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 localScale_{1.0f};
    SceneObject* parent_ = nullptr;
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;

    Scene* scene_;
    std::shared_ptr<Liveness> liveness_ = std::make_shared<Liveness>();
    std::string name_;
    std::vector<SceneObject*> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

// Euler degrees (Z, then X, then Y) to a rotation and back, the convention above.
glm::quat quatFromEulerDegrees(const glm::vec3& degrees);
glm::vec3 eulerDegreesFromQuat(const glm::quat& rotation);

}  // namespace velmo

// Scene::instantiate: the deep copy of an object tree, with the remapper that points the
// copies' Refs into the copied tree.
#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

#include "platform/scene.h"
#include "platform/scene_internal.h"

namespace velmo {

using scene_detail::callHook;

namespace {

// Source-to-copy pairs, sorted by source once the tree is built; a sorted vector costs
// far fewer allocations than a hash map for trees of a few thousand nodes.
template <class T>
class CopyMap {
public:
    void add(const T* source, T* copy) { pairs_.emplace_back(source, copy); }
    void seal() { std::sort(pairs_.begin(), pairs_.end()); }
    T* find(const T* source) const {
        auto it = std::lower_bound(pairs_.begin(), pairs_.end(), source,
                                   [](const auto& pair, const T* key) { return pair.first < key; });
        return it != pairs_.end() && it->first == source ? it->second : nullptr;
    }

private:
    std::vector<std::pair<const T*, T*>> pairs_;
};

class TreeRemapper final : public RefRemapper {
public:
    CopyMap<SceneObject> objects;
    CopyMap<Component> components;

    void remap(Ref<SceneObject>& ref) const override {
        if (SceneObject* copy = ref ? objects.find(ref.get()) : nullptr) ref = copy->ref();
    }
    void remap(Ref<Component>& ref) const override {
        if (Component* copy = ref ? components.find(ref.get()) : nullptr) ref = refTo(*copy);
    }
};

}  // namespace

SceneObject& Scene::instantiate(const SceneObject& source, SceneObject* parent) {
    assert(parent == nullptr || &parent->scene() == this);
    TreeRemapper remapper;
    std::vector<Component*> copies;

    // Build the whole tree first, with no hooks, so every Ref can be pointed at its copy.
    auto copyTree = [&](auto& self, const SceneObject& from, SceneObject* into) -> SceneObject& {
        objects_.push_back(std::make_unique<SceneObject>(*this, from.name_, SceneObject::Key()));
        SceneObject& copy = *objects_.back();
        remapper.objects.add(&from, &copy);
        attachTo(copy, into);
        copy.activeSelf_ = from.activeSelf_;
        copy.activeInHierarchy_ = copy.activeSelf_ && (into == nullptr || into->activeInHierarchy_);
        copy.layer_ = from.layer_;
        copy.localPosition_ = from.localPosition_;
        copy.localRotation_ = from.localRotation_;
        copy.localScale_ = from.localScale_;
        for (const auto& component : from.components_) {
            if (component->destroyed()) continue;
            std::unique_ptr<Component> clone = component->clone();
            if (!clone) continue;
            clone->object_ = &copy;
            remapper.components.add(component.get(), clone.get());
            copies.push_back(clone.get());
            copy.components_.push_back(std::move(clone));
        }
        for (const SceneObject* child : from.children_) self(self, *child, &copy);
        return copy;
    };
    SceneObject& root = copyTree(copyTree, source, parent);
    remapper.objects.seal();
    remapper.components.seal();

    for (Component* copy : copies) {
        callHook(*copy, "remapRefs", [&] { copy->remapRefs(remapper); });
    }
    if (!runsHooks()) return root;
    for (Component* copy : copies) addToFrameLists(*copy);

    auto activate = [&](auto& self, SceneObject& object) -> void {
        if (object.destroyed() || !object.activeInHierarchy_) return;
        becameActive(object);
        // Index walk: a hook may add or remove children on the way.
        for (size_t i = 0; i < object.children_.size(); ++i) self(self, *object.children_[i]);
    };
    activate(activate, root);
    return root;
}


}  // namespace velmo

/*
 * Keeps component types in a map by name, which add fills after its checks and find and names
 * read.
 */
#include "platform/assets/component_registry.h"

#include "platform/assets/model_components.h"

namespace velmo {

ComponentRegistry::ComponentRegistry() { registerModelComponents(*this); }

Status ComponentRegistry::add(ComponentType type) {
    if (type.name.empty() || !type.read) return fail("a component type needs a name and a reader");
    if (types_.count(type.name)) return fail("component type ", type.name, " is registered already");
    // The key needs its own string, because type, name included, is moved into the value.
    std::string name = type.name;
    types_.emplace(std::move(name), std::move(type));
    return {};
}

// The returned pointer stays valid through later adds, since map nodes do not move.
const ComponentType* ComponentRegistry::find(std::string_view name) const {
    auto it = types_.find(name);
    return it == types_.end() ? nullptr : &it->second;
}

std::vector<std::string> ComponentRegistry::names() const {
    std::vector<std::string> out;
    for (const auto& [name, type] : types_) out.push_back(name);
    return out;
}

ComponentRegistry& componentRegistry() {
    static ComponentRegistry registry;
    return registry;
}

}  // namespace velmo

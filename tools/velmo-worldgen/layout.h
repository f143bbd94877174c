// Layout: the content of one environment template (".objt"): props placed by mesh name
// from its kit, objects with behaviour (bobbing, flocks), and the root's components (sound,
// lighting). build() writes the template of the full environment or of its Lite variant,
// which leaves out the props marked full-only.
//
// Positions, rotations and scales are the engine's (left-handed, y up, +z away from the
// model view's camera at (0, 1, -6)), local to the environment root.
//
// Scattering keeps the model's room clear: nothing within `kModelRoom` of the origin, and
// nothing in the corridor between the camera and the model.
#pragma once

#include <nlohmann/json.hpp>

#include <glm/glm.hpp>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/random.h"

namespace worldgen {

enum class Detail { both, fullOnly, liteOnly };

inline constexpr float kModelRoom = 3.0f;

class Layout {
public:
    Layout(std::string name, std::string meshEntry) : name_(std::move(name)), entry_(std::move(meshEntry)) {}

    const std::string& meshEntry() const { return entry_; }

    // A prop showing `mesh` of the layout's kit.
    nlohmann::json& prop(const std::string& mesh, glm::vec3 position, float yaw = 0.0f, glm::vec3 scale = glm::vec3(1.0f),
                         Detail detail = Detail::both);
    // The same from another glTF entry (the shared life meshes).
    nlohmann::json& propFrom(const std::string& entry, const std::string& mesh, glm::vec3 position, float yaw = 0.0f,
                             glm::vec3 scale = glm::vec3(1.0f), Detail detail = Detail::both);
    // An object of its own (name, placement, components, children) for behaviour.
    nlohmann::json& object(nlohmann::json object, Detail detail = Detail::both);
    void component(nlohmann::json component) { components_.push_back(std::move(component)); }

    size_t propCount(bool lite) const;
    nlohmann::json build(bool lite) const;

    // A MeshFilter of this layout's kit.
    nlohmann::json meshFilter(const std::string& mesh) const;

private:
    struct Entry {
        nlohmann::json json;
        Detail detail;
    };
    std::string name_;
    std::string entry_;
    std::vector<nlohmann::json> components_;
    std::deque<Entry> children_;  // stable: prop() hands out references
};

nlohmann::json placement(glm::vec3 position, float yaw = 0.0f, glm::vec3 scale = glm::vec3(1.0f));

// True where a prop of the given radius may stand: outside the model's room and the
// camera's corridor (|x| < 2.2 + radius for z from -9 to 0).
bool clearOfModel(glm::vec2 xz, float radius);

// Up to `count` points (x, z) drawn from `area` (which returns a candidate from the random
// source), kept when `keep` accepts them and no closer than `spacing` to each other; gives
// up on a point after 30 tries.
std::vector<glm::vec2> scatter(velmo::Random& random, int count, float spacing, const std::function<glm::vec2(velmo::Random&)>& area,
                               const std::function<bool(glm::vec2)>& keep);

// Candidates in a ring around the origin, or in a rectangle.
std::function<glm::vec2(velmo::Random&)> ring(float inner, float outer);
std::function<glm::vec2(velmo::Random&)> rect(glm::vec2 min, glm::vec2 max);

}  // namespace worldgen

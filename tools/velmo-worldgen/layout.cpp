/*
 * Assembles scene templates as JSON and picks positions for what goes into them. A layout stores
 * each child with a detail tag, and build() filters that one list into the full or the lite
 * template. Separately, scatter() draws candidate points from an area function, such as one made
 * by ring() or rect(), and keeps those that pass a caller's test and the spacing.
 */
#include "layout.h"

#include <cmath>

namespace worldgen {
namespace {

// Two decimals are millimetres: enough, and they keep the templates small.
double round3(float v) { return std::round(static_cast<double>(v) * 1000.0) / 1000.0; }

// Rounding happens in double, so 1.23456 is written as 1.235 without the long tail of digits a
// widened float would show.
nlohmann::json vec3(glm::vec3 v) { return nlohmann::json::array({round3(v.x), round3(v.y), round3(v.z)}); }

}  // namespace

// Yaw and scale are left out when they are exactly 0 and 1, so most of the neutral values cost no
// space in the template.
nlohmann::json placement(glm::vec3 position, float yaw, glm::vec3 scale) {
    nlohmann::json j;
    j["position"] = vec3(position);
    if (yaw != 0.0f) j["euler"] = nlohmann::json::array({0, round3(yaw), 0});
    if (scale != glm::vec3(1.0f)) j["scale"] = vec3(scale);
    return j;
}

nlohmann::json Layout::meshFilter(const std::string& mesh) const {
    return {{"type", "MeshFilter"}, {"model", entry_}, {"mesh", mesh}};
}

nlohmann::json& Layout::prop(const std::string& mesh, glm::vec3 position, float yaw, glm::vec3 scale, Detail detail) {
    return propFrom(entry_, mesh, position, yaw, scale, detail);
}

// Takes the entry explicitly, so a prop can use a mesh from another model file. The returned
// reference lets the caller extend the stored JSON before build() copies it.
nlohmann::json& Layout::propFrom(const std::string& entry, const std::string& mesh, glm::vec3 position, float yaw, glm::vec3 scale,
                                 Detail detail) {
    nlohmann::json j = placement(position, yaw, scale);
    j["name"] = mesh;
    j["components"] = nlohmann::json::array({{{"type", "MeshFilter"}, {"model", entry}, {"mesh", mesh}}});
    children_.push_back({std::move(j), detail});
    return children_.back().json;
}

nlohmann::json& Layout::object(nlohmann::json object, Detail detail) {
    children_.push_back({std::move(object), detail});
    return children_.back().json;
}

size_t Layout::propCount(bool lite) const {
    size_t n = 0;
    for (const Entry& e : children_) {
        // An entry tagged liteOnly counts only when lite is true, and one tagged neither both nor
        // liteOnly only when it is false. build() uses the same test, so the two must change
        // together.
        if (e.detail == Detail::both || (e.detail == Detail::liteOnly) == lite) ++n;
    }
    return n;
}

// Copies the stored children, so both variants can be built from one layout in either order.
nlohmann::json Layout::build(bool lite) const {
    nlohmann::json root;
    root["name"] = lite ? name_ + "_Lite" : name_;
    if (!components_.empty()) root["components"] = components_;
    nlohmann::json children = nlohmann::json::array();
    for (const Entry& e : children_) {
        if (e.detail == Detail::both || (e.detail == Detail::liteOnly) == lite) children.push_back(e.json);
    }
    root["children"] = std::move(children);
    return root;
}

bool clearOfModel(glm::vec2 p, float radius) {
    if (glm::length(p) < kModelRoom + radius) return false;
    // Besides the circle above, a strip on the negative side is kept free, widened by the radius.
    // With radius 1, the point (3, -8) is refused because 3 is below 3.2 and -8 lies between -10
    // and 0.5.
    if (p.y > -9.0f - radius && p.y < 0.5f && std::abs(p.x) < 2.2f + radius) return false;
    return true;
}

// Each point gets up to 30 attempts and is then given up, so a crowded area returns fewer than
// count. Rejected candidates also consume random values, so changing keep or the spacing shifts
// the points that follow.
std::vector<glm::vec2> scatter(velmo::Random& random, int count, float spacing, const std::function<glm::vec2(velmo::Random&)>& area,
                               const std::function<bool(glm::vec2)>& keep) {
    std::vector<glm::vec2> points;
    for (int i = 0; i < count; ++i) {
        for (int attempt = 0; attempt < 30; ++attempt) {
            const glm::vec2 p = area(random);
            if (!keep(p)) continue;
            bool near = false;
            for (const glm::vec2& q : points) near = near || glm::length(p - q) < spacing;
            if (near) continue;
            points.push_back(p);
            break;
        }
    }
    return points;
}

std::function<glm::vec2(velmo::Random&)> ring(float inner, float outer) {
    return [=](velmo::Random& r) {
        // Uniform over the ring's area.
        const float u = r.value();
        // The square root offsets the larger area further out; a plain blend of the radii would
        // crowd points towards the inside. With radii 3 and 5, u = 0.5 gives the root of 17, about
        // 4.12, not 4.
        const float radius = std::sqrt(inner * inner + u * (outer * outer - inner * inner));
        const float angle = r.range(0.0f, 6.2831853f);
        return glm::vec2(std::sin(angle) * radius, std::cos(angle) * radius);
    };
}

std::function<glm::vec2(velmo::Random&)> rect(glm::vec2 min, glm::vec2 max) {
    // Captured by value, so the returned function stays valid after the corners passed in are
    // gone.
    return [=](velmo::Random& r) { return glm::vec2(r.range(min.x, max.x), r.range(min.y, max.y)); };
}

}  // namespace worldgen

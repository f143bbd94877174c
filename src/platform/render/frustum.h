// View frustum planes and the sphere and box tests culling uses. Internal to the renderer.
#pragma once

#include <array>

#include <glm/gtc/matrix_access.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "platform/render/affine.h"

namespace velmo::render {

struct Plane {
    glm::vec3 n{0.0f};
    float d = 0.0f;
};
using Frustum = std::array<Plane, 6>;

// The six planes of a view-projection matrix (OpenGL clip space), normals inwards.
inline Frustum frustumPlanes(const glm::mat4& m) {
    Frustum planes{};
    const glm::vec4 rows[4] = {glm::row(m, 0), glm::row(m, 1), glm::row(m, 2), glm::row(m, 3)};
    const glm::vec4 p[6] = {rows[3] + rows[0], rows[3] - rows[0], rows[3] + rows[1],
                            rows[3] - rows[1], rows[3] + rows[2], rows[3] - rows[2]};
    for (size_t i = 0; i < 6; ++i) {
        const float len = glm::length(glm::vec3(p[i]));
        planes[i] = {glm::vec3(p[i]) / len, p[i].w / len};
    }
    return planes;
}

inline bool sphereOutside(const Frustum& planes, const glm::vec3& center, float radius) {
    for (const Plane& plane : planes) {
        if (glm::dot(plane.n, center) + plane.d < -radius) return true;
    }
    return false;
}

inline bool boxOutside(const Frustum& planes, const Box& box) {
    const glm::vec3 c = box.center(), e = box.extent();
    for (const Plane& plane : planes) {
        const float r = std::abs(plane.n.x) * e.x + std::abs(plane.n.y) * e.y + std::abs(plane.n.z) * e.z;
        if (glm::dot(plane.n, c) + plane.d < -r) return true;
    }
    return false;
}

}  // namespace velmo::render

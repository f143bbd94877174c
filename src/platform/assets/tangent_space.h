// Tangent frames for normal mapping, computed the way MikkTSpace (Morten S. Mikkelsen's
// tangent space, the one normal-map bakers use) computes them, so that a normal map baked
// against a mesh's positions, normals and texture coordinates reads back as it was baked.
//
// The rules, as the algorithm describes them: corners with equal position, normal and
// texture coordinate are one vertex; triangles with two equal positions are degenerate and
// take their corners' frames from a healthy triangle at the same vertex; each healthy
// triangle has a direction of increasing u (and of v) and an orientation (the sign of its
// texture-space area); at a vertex, the triangles that reach each other across shared edges
// and have the same orientation form a group, and the group's tangent is the angle-weighted
// mean of its triangles' u directions projected into the vertex normal's plane. Triangles
// with no usable texture direction join whichever group reaches them first.
// One deliberate difference: where MikkTSpace would leave a corner without a direction (no
// healthy triangle reaches it, or the contributions cancel) it gets a unit tangent orthogonal
// to its normal with w = 1, never a zero vector.
//
// Thread safety: a pure function.
#pragma once

#include <cstdint>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <span>
#include <vector>

namespace velmo {

// One tangent per corner of the triangle list `indices` (three per triangle, each below the
// streams' common length): xyz a unit vector orthogonal to the corner's normal, w = +1 or
// -1 such that w * cross(normal, tangent) is the direction of increasing v (MikkTSpace's
// sign). The work is linear in the corners except around vertices shared by more than a few
// dozen triangles, which are bounded.
std::vector<glm::vec4> mikkTSpaceCornerTangents(std::span<const glm::vec3> positions, std::span<const glm::vec3> normals,
                                                std::span<const glm::vec2> texcoords, std::span<const uint32_t> indices);

}  // namespace velmo

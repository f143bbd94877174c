/*
 * Builds low-poly meshes as vertex and index lists and edits them in place. Colour helpers turn
 * sRGB input into linear values, and each shape builder feeds its corners through addTriangle or
 * addQuad, which compute a flat normal and append fresh vertices, so edges stay hard by default.
 * The editing methods change the mesh they are called on and return it, so calls can be chained,
 * and their order matters: rotation and scaling work about the origin, while smooth() merges
 * vertices that flatten() and paint() split again. Triangles are wound counter-clockwise seen from
 * the side their normal points to.
 */
#include "geometry.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

namespace worldgen {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Decodes one sRGB channel: a straight line near black, a power curve above it. For example
// 128/255 = 0.502 gives about 0.216.
float toLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

// The cross product's length is twice the triangle's area. A triangle with almost no area gets an
// upward normal instead of a division by zero that would put NaN into the mesh.
glm::vec3 faceNormal(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    const glm::vec3 n = glm::cross(b - a, c - a);
    const float length = glm::length(n);
    return length > 1e-12f ? n / length : glm::vec3(0, 1, 0);
}

}  // namespace

glm::vec4 srgb(float r, float g, float b, float a) {
    // One channel above 1 switches all three to the 0-255 range, so (255, 128, 0) and (1.0, 0.502,
    // 0.0) give the same colour. Input whose channels all stay at or below 1 is read as 0-1. Alpha
    // is never rescaled or decoded.
    if (r > 1.0f || g > 1.0f || b > 1.0f) {
        r /= 255.0f;
        g /= 255.0f;
        b /= 255.0f;
    }
    return {toLinear(r), toLinear(g), toLinear(b), a};
}

// Takes 0xRRGGBB. Dividing here keeps very dark colours right: 0x010101 passed on as raw bytes
// would be (1, 1, 1), which srgb() reads as white.
glm::vec4 hex(uint32_t rgb) {
    return srgb(static_cast<float>((rgb >> 16) & 255) / 255.0f, static_cast<float>((rgb >> 8) & 255) / 255.0f,
                static_cast<float>(rgb & 255) / 255.0f);
}

// Multiplies linear colour and caps it at 1, so a bright channel can saturate before the others:
// (0.8, 0.4, 0.2) times 1.5 becomes (1.0, 0.6, 0.3). Alpha is kept.
glm::vec4 shade(const glm::vec4& color, float factor) {
    return {std::min(color.r * factor, 1.0f), std::min(color.g * factor, 1.0f), std::min(color.b * factor, 1.0f), color.a};
}

// Blends alpha as well. t is not clamped, so values outside 0-1 extrapolate past a or b.
glm::vec4 mixColor(const glm::vec4& a, const glm::vec4& b, float t) { return a + (b - a) * t; }

// The corners are not shared with earlier triangles, which is what keeps the faces flat shaded
// until smooth() welds them.
void addTriangle(Geo& geo, glm::vec3 a, glm::vec3 b, glm::vec3 c, const glm::vec4& color) {
    const glm::vec3 n = faceNormal(a, b, c);
    const auto base = static_cast<uint32_t>(geo.vertices.size());
    geo.vertices.push_back({a, n, color, {0, 0}});
    geo.vertices.push_back({b, n, color, {1, 0}});
    geo.vertices.push_back({c, n, color, {1, 1}});
    geo.indices.insert(geo.indices.end(), {base, base + 1, base + 2});
}

// Expects the corners in counter-clockwise order and in one plane: the normal comes from a, b and
// c alone and is used for d too. The quad is split along the diagonal a-c.
void addQuad(Geo& geo, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, const glm::vec4& color, glm::vec4 uv) {
    const glm::vec3 n = faceNormal(a, b, c);
    const auto base = static_cast<uint32_t>(geo.vertices.size());
    // uv rect: (u0, v0, u1, v1); a is bottom-left, c top-right (v = 0 is the picture's top).
    geo.vertices.push_back({a, n, color, {uv.x, uv.w}});
    geo.vertices.push_back({b, n, color, {uv.z, uv.w}});
    geo.vertices.push_back({c, n, color, {uv.z, uv.y}});
    geo.vertices.push_back({d, n, color, {uv.x, uv.y}});
    geo.indices.insert(geo.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

Geo Geo::box(glm::vec3 size, const glm::vec4& color, float bevel) {
    Geo g;
    const glm::vec3 h = size * 0.5f;
    // The bevel stays below the smallest half size so that the flat faces never shrink to nothing:
    // a 2x2x2 box with bevel 5 gets b = 0.9 and faces 0.2 wide. A negative bevel counts as none.
    const float b = std::clamp(bevel, 0.0f, std::min({h.x, h.y, h.z}) * 0.9f);
    // The inner box (faces pulled in by b on the two other axes) plus edge and corner cuts.
    const glm::vec3 i = h - glm::vec3(b);
    // Adds one flat face at distance hn along n. The calls below choose u and v so that u x v = n,
    // which makes the quad face outward; swapping or negating one of them would turn it inside
    // out.
    auto face = [&](glm::vec3 n, glm::vec3 u, glm::vec3 v, float hn, float hu, float hv) {
        const glm::vec3 c = n * hn;
        addQuad(g, c - u * hu - v * hv, c + u * hu - v * hv, c + u * hu + v * hv, c - u * hu + v * hv, color);
    };
    const glm::vec3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
    face(X, -Z, Y, h.x, i.z, i.y);
    face(-X, Z, Y, h.x, i.z, i.y);
    face(Y, X, -Z, h.y, i.x, i.z);
    face(-Y, X, Z, h.y, i.x, i.z);
    face(Z, X, Y, h.z, i.x, i.y);
    face(-Z, -X, Y, h.z, i.x, i.y);
    // With no bevel the six faces already meet, and the cuts below would have no area.
    if (b <= 0.0f) return g;
    // Edge bevels: for each pair of axes, four edges along the third.
    for (int axis = 0; axis < 3; ++axis) {
        const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
        for (int s1 = -1; s1 <= 1; s1 += 2) {
            for (int s2 = -1; s2 <= 1; s2 += 2) {
                glm::vec3 p0(0.0f), p1(0.0f), q0(0.0f), q1(0.0f);
                p0[axis] = -i[axis], p1[axis] = i[axis];
                q0[axis] = -i[axis], q1[axis] = i[axis];
                // The p edge lies on the face of axis a1 and the q edge on the face of axis a2,
                // and the strip between them is the bevel. For a 2x2x2 box with bevel 0.2 and axis
                // x, p runs at y = 1, z = 0.8 and q at y = 0.8, z = 1.
                p0[a1] = p1[a1] = static_cast<float>(s1) * h[a1];
                p0[a2] = p1[a2] = static_cast<float>(s2) * i[a2];
                q0[a1] = q1[a1] = static_cast<float>(s1) * i[a1];
                q0[a2] = q1[a2] = static_cast<float>(s2) * h[a2];
                // Outward winding: pick the order whose normal points away from the centre.
                const glm::vec3 centre = (p0 + q1) * 0.5f;
                if (glm::dot(faceNormal(p0, p1, q1), centre) >= 0) {
                    addQuad(g, p0, p1, q1, q0, color);
                } else {
                    addQuad(g, p0, q0, q1, p1, color);
                }
            }
        }
    }
    for (int sx = -1; sx <= 1; sx += 2) {
        for (int sy = -1; sy <= 1; sy += 2) {
            for (int sz = -1; sz <= 1; sz += 2) {
                const glm::vec3 s(static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(sz));
                // Each corner cut joins the nearest corners of the three faces that meet there.
                // The signs in s mirror the points and so reverse the winding in half of the
                // octants, hence the test against s. A bevelled box has 12 + 24 + 8 = 44
                // triangles.
                const glm::vec3 a = s * glm::vec3(h.x, i.y, i.z), bb = s * glm::vec3(i.x, h.y, i.z), c = s * glm::vec3(i.x, i.y, h.z);
                if (glm::dot(faceNormal(a, bb, c), s) >= 0) {
                    addTriangle(g, a, bb, c, color);
                } else {
                    addTriangle(g, a, c, bb, color);
                }
            }
        }
    }
    return g;
}

// Stands on y = 0 and rises to height, with at least three sides. A radius of zero makes that end
// a point: the sides there become single triangles, since a quad would have a collapsed half, and
// the cap is left out.
Geo Geo::cylinder(int sides, float bottomRadius, float topRadius, float height, const glm::vec4& color, bool caps) {
    Geo g;
    sides = std::max(sides, 3);
    auto at = [&](int k, float r, float y) {
        const float a = 2.0f * kPi * static_cast<float>(k) / static_cast<float>(sides);
        // Angle 0 points to +z and grows towards +x, so going from k to k + 1 and then up is
        // counter-clockwise seen from outside.
        return glm::vec3(std::sin(a) * r, y, std::cos(a) * r);
    };
    for (int k = 0; k < sides; ++k) {
        const glm::vec3 b0 = at(k, bottomRadius, 0), b1 = at(k + 1, bottomRadius, 0);
        const glm::vec3 t0 = at(k, topRadius, height), t1 = at(k + 1, topRadius, height);
        if (topRadius <= 0.0f) {
            addTriangle(g, b0, b1, t0, color);
        } else if (bottomRadius <= 0.0f) {
            addTriangle(g, b0, t1, t0, color);
        } else {
            addQuad(g, b0, b1, t1, t0, color);
        }
        if (caps && topRadius > 0.0f) addTriangle(g, glm::vec3(0, height, 0), t0, t1, color);
        if (caps && bottomRadius > 0.0f) addTriangle(g, glm::vec3(0, 0, 0), b1, b0, color);
    }
    return g;
}

// Starts from a 20-sided icosahedron and splits each triangle into four per step, so two
// subdivisions give 20 * 16 = 320 triangles. The radii are applied at the end because the
// splitting pushes new points out to a unit sphere.
Geo Geo::sphere(int subdivisions, glm::vec3 radii, const glm::vec4& color) {
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<glm::vec3> p = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                                {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    for (auto& v : p) v = glm::normalize(v);
    std::vector<glm::uvec3> f = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                                 {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8},
                                 {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
    for (int s = 0; s < subdivisions; ++s) {
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> middle;
        auto mid = [&](uint32_t a, uint32_t b) {
            // Neighbouring triangles walk their common edge in opposite directions. Sorting the
            // two indices lets both find the same midpoint, so it is added to p once.
            const auto key = std::minmax(a, b);
            if (auto it = middle.find(key); it != middle.end()) return it->second;
            p.push_back(glm::normalize(p[a] + p[b]));
            const auto index = static_cast<uint32_t>(p.size() - 1);
            middle[key] = index;
            return index;
        };
        std::vector<glm::uvec3> next;
        for (const auto& tri : f) {
            const uint32_t a = mid(tri.x, tri.y), b = mid(tri.y, tri.z), c = mid(tri.z, tri.x);
            // Three corner triangles and the middle one, all wound like their parent so that they
            // keep facing outward.
            next.insert(next.end(), {{tri.x, a, c}, {tri.y, b, a}, {tri.z, c, b}, {a, b, c}});
        }
        f = std::move(next);
    }
    Geo g;
    for (const auto& tri : f) addTriangle(g, p[tri.x] * radii, p[tri.y] * radii, p[tri.z] * radii, color);
    return g;
}

// Turns a profile of (radius, height) points around the y axis. Listing the points from bottom to
// top makes the faces point outward. No caps are added; a profile that starts and ends at radius 0
// closes itself. Fewer than two points give an empty mesh.
Geo Geo::lathe(const std::vector<glm::vec2>& profile, int sides, const glm::vec4& color) {
    Geo g;
    auto at = [&](int k, glm::vec2 rh) {
        const float a = 2.0f * kPi * static_cast<float>(k) / static_cast<float>(sides);
        return glm::vec3(std::sin(a) * rh.x, rh.y, std::cos(a) * rh.x);
    };
    for (size_t j = 0; j + 1 < profile.size(); ++j) {
        for (int k = 0; k < sides; ++k) {
            const glm::vec3 b0 = at(k, profile[j]), b1 = at(k + 1, profile[j]);
            const glm::vec3 t0 = at(k, profile[j + 1]), t1 = at(k + 1, profile[j + 1]);
            // A point on the axis is the same for every k, so the band there is a fan of
            // triangles. The case at the lower point needs t1 before t0 to keep the outward
            // winding.
            if (profile[j].x <= 0.0f) {
                addTriangle(g, b0, t1, t0, color);
            } else if (profile[j + 1].x <= 0.0f) {
                addTriangle(g, b0, b1, t0, color);
            } else {
                addQuad(g, b0, b1, t1, t0, color);
            }
        }
    }
    return g;
}

// The ring lies flat around the y axis: i goes around the ring and j around the tube. The last
// segment and side end at a full turn, back on the first ones, which closes the surface.
Geo Geo::torus(float radius, float tube, int segments, int sides, const glm::vec4& color) {
    Geo g;
    auto at = [&](int i, int j) {
        const float u = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(segments);
        const float v = 2.0f * kPi * static_cast<float>(j) / static_cast<float>(sides);
        const float r = radius + tube * std::cos(v);
        return glm::vec3(std::sin(u) * r, tube * std::sin(v), std::cos(u) * r);
    };
    for (int i = 0; i < segments; ++i) {
        for (int j = 0; j < sides; ++j) addQuad(g, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1), color);
    }
    return g;
}

// Outline x and y become world x and z. The top is a fan around the average of the points, so the
// outline must be fully visible from that point, as any convex one is. There is no bottom face,
// and a height of 0 leaves just the top.
Geo Geo::extrude(const std::vector<glm::vec2>& outline, float height, const glm::vec4& color) {
    Geo g;
    glm::vec2 centre(0.0f);
    for (const auto& p : outline) centre += p;
    centre /= static_cast<float>(outline.size());
    const size_t n = outline.size();
    for (size_t k = 0; k < n; ++k) {
        const glm::vec2 a = outline[k], b = outline[(k + 1) % n];
        const glm::vec3 top(centre.x, height, centre.y);
        const glm::vec3 ta(a.x, height, a.y), tb(b.x, height, b.y);
        // The outline runs counter-clockwise seen from above (+y): a top face a, b, centre
        // must face up.
        if (glm::dot(faceNormal(ta, tb, top), glm::vec3(0, 1, 0)) >= 0) {
            addTriangle(g, ta, tb, top, color);
        } else {
            addTriangle(g, tb, ta, top, color);
        }
        if (height > 0.0f) {
            const glm::vec3 ba(a.x, 0, a.y), bb(b.x, 0, b.y);
            // Points from the centre to the middle of this edge and decides which way the wall
            // faces, whatever the direction of the outline.
            const glm::vec3 outward = glm::vec3(a.x + b.x, 0, a.y + b.y) * 0.5f - glm::vec3(centre.x, 0, centre.y);
            if (glm::dot(faceNormal(ba, bb, tb), outward) >= 0) {
                addQuad(g, ba, bb, tb, ta, color);
            } else {
                addQuad(g, bb, ba, ta, tb, color);
            }
        }
    }
    return g;
}

// Centred on the origin in the xz plane. uvScale spans the whole plane rather than one cell: with
// size 4, two divisions and uvScale 1, the first cell covers x from -2 to 0 and u from 0 to 0.5.
Geo Geo::plane(glm::vec2 size, const glm::vec4& color, glm::vec2 uvScale, int divisions) {
    Geo g;
    divisions = std::max(divisions, 1);
    const glm::vec2 cell = size / static_cast<float>(divisions);
    for (int z = 0; z < divisions; ++z) {
        for (int x = 0; x < divisions; ++x) {
            const float x0 = -size.x / 2 + cell.x * static_cast<float>(x), z0 = -size.y / 2 + cell.y * static_cast<float>(z);
            const float x1 = x0 + cell.x, z1 = z0 + cell.y;
            const glm::vec4 uv(uvScale.x * static_cast<float>(x) / divisions, uvScale.y * static_cast<float>(z) / divisions,
                               uvScale.x * static_cast<float>(x + 1) / divisions, uvScale.y * static_cast<float>(z + 1) / divisions);
            // Counter-clockwise from above: (x0, z1) (x1, z1) (x1, z0) (x0, z0) faces +y.
            addQuad(g, {x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0}, {x0, 0, z0}, color, uv);
        }
    }
    return g;
}

// Upright in the xy plane, centred on the origin and facing +z.
Geo Geo::quad(glm::vec2 size, const glm::vec4& color, glm::vec4 uvRect) {
    Geo g;
    const glm::vec2 h = size * 0.5f;
    addQuad(g, {-h.x, -h.y, 0}, {h.x, -h.y, 0}, {h.x, h.y, 0}, {-h.x, h.y, 0}, color, uvRect);
    return g;
}

Geo Geo::disc(float radius, int sides, const glm::vec4& color, float uvScale) {
    Geo g;
    for (int k = 0; k < sides; ++k) {
        const float a0 = 2.0f * kPi * static_cast<float>(k) / static_cast<float>(sides);
        const float a1 = 2.0f * kPi * static_cast<float>(k + 1) / static_cast<float>(sides);
        const glm::vec3 p0(std::sin(a0) * radius, 0, std::cos(a0) * radius), p1(std::sin(a1) * radius, 0, std::cos(a1) * radius);
        addTriangle(g, glm::vec3(0), p0, p1, color);
        // Replaces the fixed uv of the triangle just added with its flat position, so a texture
        // runs across the whole disc instead of repeating in each slice. The pointer is valid only
        // until the next triangle grows the vector.
        Vertex* v = &g.vertices[g.vertices.size() - 3];
        for (int i = 0; i < 3; ++i) v[i].uv = glm::vec2(v[i].position.x, v[i].position.z) * uvScale;
    }
    return g;
}

Geo& Geo::translate(glm::vec3 offset) {
    for (auto& v : vertices) v.position += offset;
    return *this;
}

// Angles are in degrees and apply about the fixed axes in the order x, y, z, since the rightmost
// factor acts first. With (90, 90, 0) a point on +y goes to +z and then to +x.
Geo& Geo::rotate(glm::vec3 e) {
    const glm::quat q = glm::angleAxis(glm::radians(e.z), glm::vec3(0, 0, 1)) * glm::angleAxis(glm::radians(e.y), glm::vec3(0, 1, 0)) *
                        glm::angleAxis(glm::radians(e.x), glm::vec3(1, 0, 0));
    return rotateAbout(q);
}

// Expects a unit quaternion; the normals are not renormalised afterwards.
Geo& Geo::rotateAbout(const glm::quat& rotation) {
    for (auto& v : vertices) {
        v.position = rotation * v.position;
        v.normal = rotation * v.normal;
    }
    return *this;
}

// Factors must not be zero, because the normals are divided by them. Stretching x by 2 turns the
// normal (0.707, 0.707, 0) into about (0.447, 0.894, 0).
Geo& Geo::scale(glm::vec3 f) {
    for (auto& v : vertices) v.position *= f;
    // Normals of a scaled surface: scale by the inverse and renormalise.
    for (auto& v : vertices) v.normal = glm::normalize(v.normal / f);
    // An odd number of negative factors mirrors the mesh and reverses its winding. Swapping two
    // indices per triangle turns the front sides outward again.
    if (f.x * f.y * f.z < 0.0f) {
        for (size_t t = 0; t + 2 < indices.size(); t += 3) std::swap(indices[t + 1], indices[t + 2]);
    }
    return *this;
}

Geo& Geo::color(const glm::vec4& c) {
    for (auto& v : vertices) v.color = c;
    return *this;
}

// Corners of different faces at the same position are separate vertices, so offset must return the
// same result for equal input or the surface tears open. A vertex shared by several triangles ends
// up with the normal of the last one.
Geo& Geo::displace(const std::function<glm::vec3(glm::vec3)>& offset) {
    for (auto& v : vertices) v.position += offset(v.position);
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        Vertex& a = vertices[indices[t]];
        Vertex& b = vertices[indices[t + 1]];
        Vertex& c = vertices[indices[t + 2]];
        a.normal = b.normal = c.normal = faceNormal(a.position, b.position, c.position);
    }
    return *this;
}

// Calls painter once per triangle with its centre, face normal and first corner's colour.
// Flattening first gives each triangle its own vertices, so a colour cannot spill into a
// neighbour; it also discards smooth normals.
Geo& Geo::paint(const std::function<glm::vec4(glm::vec3, glm::vec3, glm::vec4)>& painter) {
    flatten();
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        Vertex& a = vertices[indices[t]];
        Vertex& b = vertices[indices[t + 1]];
        Vertex& c = vertices[indices[t + 2]];
        const glm::vec4 color = painter((a.position + b.position + c.position) / 3.0f, a.normal, a.color);
        a.color = b.color = c.color = color;
    }
    return *this;
}

Geo& Geo::append(const Geo& other) {
    const auto base = static_cast<uint32_t>(vertices.size());
    vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
    // The copied indices count from the other mesh's first vertex, so they move up by the number
    // of vertices already here.
    for (uint32_t i : other.indices) indices.push_back(base + i);
    return *this;
}

// Gives each triangle three vertices of its own, so a plain box grows from 24 to 36. Vertices that
// no index uses are dropped.
Geo& Geo::flatten() {
    // Faces built by addTriangle/addQuad share vertices only inside one quad (same normal);
    // shared vertices across faces come only from smooth(): split them again.
    std::vector<Vertex> out;
    std::vector<uint32_t> idx;
    out.reserve(indices.size());
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        Vertex a = vertices[indices[t]], b = vertices[indices[t + 1]], c = vertices[indices[t + 2]];
        a.normal = b.normal = c.normal = faceNormal(a.position, b.position, c.position);
        const auto base = static_cast<uint32_t>(out.size());
        out.insert(out.end(), {a, b, c});
        idx.insert(idx.end(), {base, base + 1, base + 2});
    }
    vertices = std::move(out);
    indices = std::move(idx);
    return *this;
}

Geo& Geo::smooth() {
    // Weld by position (quantised), average the face normals, keep colour of first use.
    std::map<std::tuple<int, int, int>, uint32_t> welded;
    std::vector<Vertex> out;
    std::vector<glm::vec3> sums;
    std::vector<uint32_t> idx;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const Vertex* tri[3] = {&vertices[indices[t]], &vertices[indices[t + 1]], &vertices[indices[t + 2]]};
        // Left unnormalised on purpose: its length grows with the area, so large faces weigh more
        // in the averaged normal than slivers.
        const glm::vec3 n = glm::cross(tri[1]->position - tri[0]->position, tri[2]->position - tri[0]->position);
        for (const Vertex* v : tri) {
            // Positions are rounded to a grid of 0.0001, so x = 0.12341 and 0.12344 both become
            // 1234 and merge. This also closes the seam of round shapes, where the full turn
            // differs from the start by rounding. The scaled values must fit an int.
            const auto key = std::make_tuple(static_cast<int>(std::lround(v->position.x * 1e4f)), static_cast<int>(std::lround(v->position.y * 1e4f)),
                                             static_cast<int>(std::lround(v->position.z * 1e4f)));
            // The index offered is the one the vertex gets if it is pushed next; for a known
            // position emplace returns the existing entry instead. The first vertex also supplies
            // the uv.
            auto [it, inserted] = welded.emplace(key, static_cast<uint32_t>(out.size()));
            if (inserted) {
                out.push_back(*v);
                sums.push_back(glm::vec3(0.0f));
            }
            sums[it->second] += n;
            idx.push_back(it->second);
        }
    }
    for (size_t i = 0; i < out.size(); ++i) {
        const float length = glm::length(sums[i]);
        // Opposite faces welded together can cancel out, and the upward fallback avoids dividing
        // by zero.
        out[i].normal = length > 1e-12f ? sums[i] / length : glm::vec3(0, 1, 0);
    }
    vertices = std::move(out);
    indices = std::move(idx);
    return *this;
}

// An empty mesh returns 1e30 here and -1e30 from maxCorner(), so check for vertices before
// deriving a size from the two.
glm::vec3 Geo::minCorner() const {
    glm::vec3 m(1e30f);
    for (const auto& v : vertices) m = glm::min(m, v.position);
    return m;
}

glm::vec3 Geo::maxCorner() const {
    glm::vec3 m(-1e30f);
    for (const auto& v : vertices) m = glm::max(m, v.position);
    return m;
}

}  // namespace worldgen

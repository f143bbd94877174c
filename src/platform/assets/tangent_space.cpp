#include "platform/assets/tangent_space.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <glm/geometric.hpp>
#include <span>
#include <unordered_map>

namespace velmo {

namespace {

// Groups around a vertex larger than this are taken as one sub-group: comparing every pair
// of their triangles would make a hostile fan quadratic. With the half-turn threshold used
// here the comparison only ever parts exactly opposite directions.
constexpr size_t kLargestComparedGroup = 64;

bool notZero(float x) { return std::fabs(x) > FLT_MIN; }
bool notZero(glm::vec3 v) { return notZero(v.x) || notZero(v.y) || notZero(v.z); }
glm::vec3 normalizedIfNotZero(glm::vec3 v) { return notZero(v) ? v * (1.0f / glm::length(v)) : v; }
glm::vec3 inPlane(glm::vec3 v, glm::vec3 n) { return v - n * glm::dot(n, v); }

// Any unit vector orthogonal to `n` (+x or +y made orthogonal to it).
glm::vec3 anyTangent(glm::vec3 n) {
    const float length = glm::length(n);
    if (!(length > 0.0f) || !std::isfinite(length)) return {1.0f, 0.0f, 0.0f};
    n /= length;
    const glm::vec3 axis = std::fabs(n.x) < 0.9f ? glm::vec3(1.0f, 0.0f, 0.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
    return glm::normalize(axis - n * glm::dot(n, axis));
}

// Corners with equal position, normal and texture coordinate (compared as floats, so
// -0 equals 0) are one vertex: each index maps to the first index with its values.
std::vector<uint32_t> weldedVertices(std::span<const glm::vec3> positions, std::span<const glm::vec3> normals,
                                     std::span<const glm::vec2> texcoords) {
    struct Key {
        float values[8];
        bool operator==(const Key& other) const {
            for (int i = 0; i < 8; ++i) {
                if (!(values[i] == other.values[i])) return false;
            }
            return true;
        }
    };
    struct Hash {
        size_t operator()(const Key& key) const {
            uint64_t h = 1469598103934665603ull;
            for (float v : key.values) h = (h ^ std::bit_cast<uint32_t>(v + 0.0f)) * 1099511628211ull;
            return static_cast<size_t>(h ^ (h >> 29));
        }
    };
    std::unordered_map<Key, uint32_t, Hash> first;
    first.reserve(positions.size());
    std::vector<uint32_t> welded(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        const glm::vec3 p = positions[i], n = normals[i];
        const glm::vec2 t = texcoords[i];
        const Key key{{p.x, p.y, p.z, n.x, n.y, n.z, t.x, t.y}};
        welded[i] = first.try_emplace(key, static_cast<uint32_t>(i)).first->second;
    }
    return welded;
}

struct Triangle {
    uint32_t vertex[3];       // welded vertex of each corner
    size_t firstCorner;       // where its corners are in the output
    glm::vec3 os{0.0f};       // unit direction of increasing u; 0 when there is none
    glm::vec3 ot{0.0f};       // and of v
    bool orientPreserving = false;
    bool groupWithAny = true;  // no usable texture directions: joins any group that reaches it
    int neighbour[3] = {-1, -1, -1};  // the triangle across the edge from corner i to i + 1
    int group[3] = {-1, -1, -1};
    int cornerAt(uint32_t v) const { return vertex[0] == v ? 0 : vertex[1] == v ? 1 : 2; }
};

struct Group {
    uint32_t vertex;
    bool orientPreserving;
    size_t first, count;  // its triangles in the shared list
};

class Generator {
public:
    Generator(std::span<const glm::vec3> positions, std::span<const glm::vec2> texcoords, std::vector<glm::vec3> normals)
        : positions_(positions), texcoords_(texcoords), normals_(std::move(normals)) {}

    void initTriangle(Triangle& t) const {
        const glm::vec3 p0 = positions_[t.vertex[0]], p1 = positions_[t.vertex[1]], p2 = positions_[t.vertex[2]];
        const glm::vec2 t0 = texcoords_[t.vertex[0]], t1 = texcoords_[t.vertex[1]], t2 = texcoords_[t.vertex[2]];
        const glm::vec2 t21 = t1 - t0, t31 = t2 - t0;
        const glm::vec3 d1 = p1 - p0, d2 = p2 - p0;
        const float signedArea = t21.x * t31.y - t21.y * t31.x;
        const glm::vec3 os = t31.y * d1 - t21.y * d2;
        const glm::vec3 ot = -t31.x * d1 + t21.x * d2;
        t.orientPreserving = signedArea > 0.0f;
        if (!notZero(signedArea)) return;
        const float area = std::fabs(signedArea), lengthS = glm::length(os), lengthT = glm::length(ot);
        const float sign = t.orientPreserving ? 1.0f : -1.0f;
        if (notZero(lengthS)) t.os = os * (sign / lengthS);
        if (notZero(lengthT)) t.ot = ot * (sign / lengthT);
        if (notZero(lengthS / area) && notZero(lengthT / area)) t.groupWithAny = false;
    }

    // Pairs triangles across shared edges walked in opposite directions; where more than
    // two triangles share an edge, each takes the first unpaired one after it.
    void findNeighbours(std::vector<Triangle>& triangles) const {
        struct Edge {
            uint32_t low, high;
            int triangle, corner;
        };
        std::vector<Edge> edges;
        edges.reserve(triangles.size() * 3);
        for (size_t t = 0; t < triangles.size(); ++t) {
            for (int i = 0; i < 3; ++i) {
                const uint32_t a = triangles[t].vertex[i], b = triangles[t].vertex[(i + 1) % 3];
                edges.push_back({std::min(a, b), std::max(a, b), static_cast<int>(t), i});
            }
        }
        std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
            if (a.low != b.low) return a.low < b.low;
            if (a.high != b.high) return a.high < b.high;
            return a.triangle != b.triangle ? a.triangle < b.triangle : a.corner < b.corner;
        });
        auto rising = [&](const Edge& e) { return triangles[static_cast<size_t>(e.triangle)].vertex[e.corner] == e.low; };
        std::vector<size_t> runs[2];
        for (size_t begin = 0; begin < edges.size();) {
            size_t end = begin;
            while (end < edges.size() && edges[end].low == edges[begin].low && edges[end].high == edges[begin].high) ++end;
            // In order, an unpaired edge pairs with the first unpaired opposite one after it.
            // Every opposite edge before it is paired by then, so a head per direction that
            // skips paired edges finds it in linear time.
            runs[0].clear();
            runs[1].clear();
            for (size_t e = begin; e < end; ++e) runs[rising(edges[e]) ? 1 : 0].push_back(e);
            size_t heads[2] = {0, 0};
            auto paired = [&](size_t e) { return triangles[static_cast<size_t>(edges[e].triangle)].neighbour[edges[e].corner] != -1; };
            for (size_t e = begin; e < end; ++e) {
                if (paired(e)) continue;
                const int opposite = rising(edges[e]) ? 0 : 1;
                size_t& head = heads[opposite];
                while (head < runs[opposite].size() && (runs[opposite][head] < e || paired(runs[opposite][head]))) ++head;
                if (head == runs[opposite].size()) continue;
                const Edge& a = edges[e];
                const Edge& b = edges[runs[opposite][head]];
                triangles[static_cast<size_t>(a.triangle)].neighbour[a.corner] = b.triangle;
                triangles[static_cast<size_t>(b.triangle)].neighbour[b.corner] = a.triangle;
            }
            begin = end;
        }
    }

    // Around each vertex, the triangles of one orientation that reach each other across
    // shared edges form a group, gathered depth first (an explicit stack: fans can be deep).
    void buildGroups(std::vector<Triangle>& triangles) {
        std::vector<int> stack;
        for (size_t f = 0; f < triangles.size(); ++f) {
            for (int i = 0; i < 3; ++i) {
                Triangle& seed = triangles[f];
                if (seed.groupWithAny || seed.group[i] != -1) continue;
                const int g = static_cast<int>(groups_.size());
                groups_.push_back({seed.vertex[i], seed.orientPreserving, groupFaces_.size(), 0});
                seed.group[i] = g;
                groupFaces_.push_back(static_cast<int>(f));
                stack.clear();
                pushNeighbours(seed, i, stack);
                while (!stack.empty()) {
                    const int at = stack.back();
                    stack.pop_back();
                    Triangle& t = triangles[static_cast<size_t>(at)];
                    const Group& group = groups_[static_cast<size_t>(g)];
                    const int c = t.cornerAt(group.vertex);
                    if (t.group[c] != -1) continue;
                    // The first group to reach a triangle without texture directions decides
                    // its orientation.
                    if (t.groupWithAny && t.group[0] == -1 && t.group[1] == -1 && t.group[2] == -1) {
                        t.orientPreserving = group.orientPreserving;
                    }
                    if (t.orientPreserving != group.orientPreserving) continue;
                    t.group[c] = g;
                    groupFaces_.push_back(at);
                    pushNeighbours(t, c, stack);
                }
                groups_[static_cast<size_t>(g)].count = groupFaces_.size() - groups_[static_cast<size_t>(g)].first;
            }
        }
    }

    // Each group's triangles split into sub-groups whose directions do not oppose; each
    // corner gets its sub-group's angle-weighted mean direction.
    void tangents(const std::vector<Triangle>& triangles, std::vector<glm::vec4>& out) const {
        constexpr float threshold = -1.0f;  // the cosine of the half-turn MikkTSpace uses by default
        std::vector<glm::vec3> os, ot;
        std::vector<int> members;
        std::vector<std::pair<std::vector<int>, glm::vec3>> subGroups;
        for (const Group& group : groups_) {
            const std::span<const int> faces(groupFaces_.data() + group.first, group.count);
            const glm::vec3 n = normals_[group.vertex];
            os.resize(faces.size());
            ot.resize(faces.size());
            for (size_t i = 0; i < faces.size(); ++i) {
                const Triangle& t = triangles[static_cast<size_t>(faces[i])];
                os[i] = normalizedIfNotZero(inPlane(t.os, n));
                ot[i] = normalizedIfNotZero(inPlane(t.ot, n));
            }
            // Usually no two faces' directions oppose: then every face's sub-group is the whole
            // group, found without building one per face (the same sums in the same order).
            bool agree = true;
            for (size_t i = 0; agree && i < faces.size() && faces.size() <= kLargestComparedGroup; ++i) {
                const Triangle& f = triangles[static_cast<size_t>(faces[i])];
                for (size_t j = i + 1; j < faces.size(); ++j) {
                    const Triangle& t = triangles[static_cast<size_t>(faces[j])];
                    if (!(f.groupWithAny || t.groupWithAny || (glm::dot(os[i], os[j]) > threshold && glm::dot(ot[i], ot[j]) > threshold))) {
                        agree = false;
                        break;
                    }
                }
            }
            if (agree) {
                members.assign(faces.begin(), faces.end());
                std::sort(members.begin(), members.end());
                const glm::vec4 tangent(meanDirection(triangles, members, group.vertex), group.orientPreserving ? 1.0f : -1.0f);
                for (int face : faces) {
                    const Triangle& t = triangles[static_cast<size_t>(face)];
                    out[t.firstCorner + static_cast<size_t>(t.cornerAt(group.vertex))] = tangent;
                }
                continue;
            }
            subGroups.clear();
            for (size_t i = 0; i < faces.size(); ++i) {
                const Triangle& f = triangles[static_cast<size_t>(faces[i])];
                members.clear();
                for (size_t j = 0; j < faces.size(); ++j) {
                    const Triangle& t = triangles[static_cast<size_t>(faces[j])];
                    if (faces.size() > kLargestComparedGroup || i == j || f.groupWithAny || t.groupWithAny ||
                        (glm::dot(os[i], os[j]) > threshold && glm::dot(ot[i], ot[j]) > threshold)) {
                        members.push_back(faces[j]);
                    }
                }
                std::sort(members.begin(), members.end());
                auto found = std::find_if(subGroups.begin(), subGroups.end(), [&](const auto& s) { return s.first == members; });
                if (found == subGroups.end()) {
                    subGroups.emplace_back(members, meanDirection(triangles, members, group.vertex));
                    found = subGroups.end() - 1;
                }
                const int c = f.cornerAt(group.vertex);
                out[f.firstCorner + static_cast<size_t>(c)] = glm::vec4(found->second, group.orientPreserving ? 1.0f : -1.0f);
                if (faces.size() > kLargestComparedGroup) {
                    // One sub-group: every other triangle gets the same.
                    for (size_t j = 0; j < faces.size(); ++j) {
                        const Triangle& t = triangles[static_cast<size_t>(faces[j])];
                        out[t.firstCorner + static_cast<size_t>(t.cornerAt(group.vertex))] = out[f.firstCorner + static_cast<size_t>(c)];
                    }
                    break;
                }
            }
        }
    }

private:
    static void pushNeighbours(const Triangle& t, int corner, std::vector<int>& stack) {
        // The edge before the corner is taken after everything reached across the edge after it.
        if (const int before = t.neighbour[(corner + 2) % 3]; before >= 0) stack.push_back(before);
        if (const int after = t.neighbour[corner]; after >= 0) stack.push_back(after);
    }

    // The angle-weighted mean of the members' u directions in the vertex normal's plane.
    glm::vec3 meanDirection(const std::vector<Triangle>& triangles, const std::vector<int>& members, uint32_t vertex) const {
        const glm::vec3 n = normals_[vertex];
        glm::vec3 sum(0.0f);
        for (int m : members) {
            const Triangle& t = triangles[static_cast<size_t>(m)];
            if (t.groupWithAny) continue;
            const int c = t.cornerAt(vertex);
            const glm::vec3 p0 = positions_[t.vertex[(c + 2) % 3]], p1 = positions_[t.vertex[c]], p2 = positions_[t.vertex[(c + 1) % 3]];
            const glm::vec3 v1 = normalizedIfNotZero(inPlane(p0 - p1, n)), v2 = normalizedIfNotZero(inPlane(p2 - p1, n));
            const float angle = std::acos(std::clamp(glm::dot(v1, v2), -1.0f, 1.0f));
            sum += angle * normalizedIfNotZero(inPlane(t.os, n));
        }
        return normalizedIfNotZero(sum);
    }

    std::span<const glm::vec3> positions_;
    std::span<const glm::vec2> texcoords_;
    std::vector<glm::vec3> normals_;
    std::vector<Group> groups_;
    std::vector<int> groupFaces_;
};

}  // namespace

std::vector<glm::vec4> mikkTSpaceCornerTangents(std::span<const glm::vec3> positions, std::span<const glm::vec3> normals,
                                                std::span<const glm::vec2> texcoords, std::span<const uint32_t> indices) {
    std::vector<glm::vec4> out(indices.size(), glm::vec4(0.0f));
    std::vector<glm::vec3> unitNormals(normals.begin(), normals.end());
    for (glm::vec3& n : unitNormals) n = normalizedIfNotZero(n);
    const std::vector<uint32_t> welded = weldedVertices(positions, unitNormals, texcoords);

    // Triangles with two equal positions are set aside; the rest keep their order.
    std::vector<Triangle> triangles;
    std::vector<size_t> degenerate;
    triangles.reserve(indices.size() / 3);
    for (size_t first = 0; first + 2 < indices.size(); first += 3) {
        Triangle t;
        for (int i = 0; i < 3; ++i) t.vertex[i] = welded[indices[first + static_cast<size_t>(i)]];
        t.firstCorner = first;
        const glm::vec3 p0 = positions[t.vertex[0]], p1 = positions[t.vertex[1]], p2 = positions[t.vertex[2]];
        if (p0 == p1 || p0 == p2 || p1 == p2) {
            degenerate.push_back(first);
            continue;
        }
        triangles.push_back(t);
    }

    Generator generator(positions, texcoords, std::move(unitNormals));
    for (Triangle& t : triangles) generator.initTriangle(t);
    generator.findNeighbours(triangles);
    generator.buildGroups(triangles);
    generator.tangents(triangles, out);

    // A degenerate triangle's corner takes the frame of the first healthy corner at its vertex.
    if (!degenerate.empty()) {
        std::unordered_map<uint32_t, size_t> firstHealthy;
        for (const Triangle& t : triangles) {
            for (int i = 0; i < 3; ++i) firstHealthy.try_emplace(t.vertex[i], t.firstCorner + static_cast<size_t>(i));
        }
        for (size_t first : degenerate) {
            for (size_t c = first; c < first + 3; ++c) {
                if (auto it = firstHealthy.find(welded[indices[c]]); it != firstHealthy.end()) out[c] = out[it->second];
            }
        }
    }

    for (size_t c = 0; c < out.size(); ++c) {
        const glm::vec3 t(out[c]);
        if (out[c].w == 0.0f || !notZero(t) || !std::isfinite(t.x + t.y + t.z)) out[c] = glm::vec4(anyTangent(normals[indices[c]]), 1.0f);
    }
    return out;
}

}  // namespace velmo

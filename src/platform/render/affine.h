// Affine transforms as three rows of a 3x4 matrix: the form the mesh shaders read (an
// ObjectRecord holds one), composed without the wasted fourth row of a 4x4, and a per-frame
// cache of scene objects' world transforms, so that objects under a common parent (props
// under an environment, joints of a skeleton) compose it once.
//
// Internal to the renderer. Thread safety: the render thread.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace velmo {
class SceneObject;
}

namespace velmo::render {

struct Affine {
    glm::vec4 rows[3]{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

    glm::vec3 apply(const glm::vec3& p) const {
        return {rows[0].x * p.x + rows[0].y * p.y + rows[0].z * p.z + rows[0].w,
                rows[1].x * p.x + rows[1].y * p.y + rows[1].z * p.z + rows[1].w,
                rows[2].x * p.x + rows[2].y * p.y + rows[2].z * p.z + rows[2].w};
    }
    glm::vec3 axis(int i) const { return {rows[0][i], rows[1][i], rows[2][i]}; }
    glm::vec3 translation() const { return {rows[0].w, rows[1].w, rows[2].w}; }
    float determinant() const;
    // The largest length of the transformed unit axes (bounding spheres scale by it).
    float maxScale() const;
    glm::mat4 toMat4() const;
};

Affine affineTrs(const glm::vec3& translation, const glm::quat& rotation, const glm::vec3& scale);
Affine affineOf(const glm::mat4& m);
Affine operator*(const Affine& a, const Affine& b);

// An axis-aligned box; empty while lo > hi.
struct Box {
    glm::vec3 lo{1e30f}, hi{-1e30f};
    bool empty() const { return lo.x > hi.x; }
    void add(const glm::vec3& p) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    void add(const Box& b) {
        lo = glm::min(lo, b.lo);
        hi = glm::max(hi, b.hi);
    }
    glm::vec3 center() const { return (lo + hi) * 0.5f; }
    glm::vec3 extent() const { return (hi - lo) * 0.5f; }
};
// The box around `box` transformed by `m`.
Box transformBox(const Affine& m, const Box& box);

class WorldTransforms {
public:
    // Forgets the last frame's transforms.
    void beginFrame();
    Affine of(const SceneObject& object);
    // The same without remembering it: for objects nothing else sits under (most drawn
    // ones), so that a frame's table holds only ancestors.
    Affine leaf(const SceneObject& object);

private:
    struct Entry {
        const SceneObject* key = nullptr;
        uint32_t stamp = 0;
        Affine world;
    };
    Entry* slot(const SceneObject* key);
    void grow();
    std::vector<Entry> table_ = std::vector<Entry>(256);
    uint32_t stamp_ = 1;
    size_t used_ = 0;
};

}  // namespace velmo::render

#include "platform/render/affine.h"

#include <algorithm>
#include <cmath>

#include "platform/scene_object.h"

namespace velmo::render {

float Affine::determinant() const {
    const glm::vec3 a(rows[0]), b(rows[1]), c(rows[2]);
    return glm::dot(a, glm::cross(b, c));
}

float Affine::maxScale() const {
    const float x = glm::dot(axis(0), axis(0)), y = glm::dot(axis(1), axis(1)), z = glm::dot(axis(2), axis(2));
    return std::sqrt(std::max({x, y, z}));
}

glm::mat4 Affine::toMat4() const {
    glm::mat4 m(1.0f);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) m[c][r] = rows[r][c];
    }
    return m;
}

Affine affineOf(const glm::mat4& m) {
    Affine a;
    for (int r = 0; r < 3; ++r) a.rows[r] = {m[0][r], m[1][r], m[2][r], m[3][r]};
    return a;
}

Affine affineTrs(const glm::vec3& t, const glm::quat& q, const glm::vec3& s) {
    // The rotation matrix of a unit quaternion, columns scaled.
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    Affine a;
    a.rows[0] = {(1.0f - 2.0f * (yy + zz)) * s.x, 2.0f * (xy - wz) * s.y, 2.0f * (xz + wy) * s.z, t.x};
    a.rows[1] = {2.0f * (xy + wz) * s.x, (1.0f - 2.0f * (xx + zz)) * s.y, 2.0f * (yz - wx) * s.z, t.y};
    a.rows[2] = {2.0f * (xz - wy) * s.x, 2.0f * (yz + wx) * s.y, (1.0f - 2.0f * (xx + yy)) * s.z, t.z};
    return a;
}

Affine operator*(const Affine& a, const Affine& b) {
    Affine r;
    for (int i = 0; i < 3; ++i) {
        const glm::vec4& row = a.rows[i];
        r.rows[i] = row.x * b.rows[0] + row.y * b.rows[1] + row.z * b.rows[2] + glm::vec4(0.0f, 0.0f, 0.0f, row.w);
    }
    return r;
}

Box transformBox(const Affine& m, const Box& box) {
    if (box.empty()) return box;
    const glm::vec3 c = m.apply(box.center());
    const glm::vec3 e = box.extent();
    glm::vec3 extent;
    for (int i = 0; i < 3; ++i) {
        extent[i] = std::abs(m.rows[i].x) * e.x + std::abs(m.rows[i].y) * e.y + std::abs(m.rows[i].z) * e.z;
    }
    return Box{c - extent, c + extent};
}

void WorldTransforms::beginFrame() {
    ++stamp_;
    used_ = 0;
    if (stamp_ == 0) {  // wrapped: clear the stamps so no old entry matches
        for (Entry& e : table_) e.stamp = 0;
        stamp_ = 1;
    }
}

WorldTransforms::Entry* WorldTransforms::slot(const SceneObject* key) {
    const size_t mask = table_.size() - 1;
    size_t i = (reinterpret_cast<uintptr_t>(key) >> 4) * 0x9E3779B97F4A7C15ull >> 20 & mask;
    while (true) {
        Entry& e = table_[i];
        if (e.stamp != stamp_ || e.key == key) return &e;
        i = (i + 1) & mask;
    }
}

void WorldTransforms::grow() {
    std::vector<Entry> old = std::move(table_);
    table_.assign(old.size() * 2, Entry{});
    for (const Entry& e : old) {
        if (e.stamp == stamp_) *slot(e.key) = e;
    }
}

Affine WorldTransforms::leaf(const SceneObject& object) {
    const Affine local = affineTrs(object.localPosition(), object.localRotation(), object.localScale());
    return object.parent() != nullptr ? of(*object.parent()) * local : local;
}

Affine WorldTransforms::of(const SceneObject& object) {
    Entry* e = slot(&object);
    if (e->stamp == stamp_) return e->world;
    const Affine local = affineTrs(object.localPosition(), object.localRotation(), object.localScale());
    const Affine world = object.parent() != nullptr ? of(*object.parent()) * local : local;
    // The parent's entry may have grown the table: find this one's place again.
    if (++used_ * 2 > table_.size()) grow();
    e = slot(&object);
    e->key = &object;
    e->stamp = stamp_;
    e->world = world;
    return world;
}

}  // namespace velmo::render

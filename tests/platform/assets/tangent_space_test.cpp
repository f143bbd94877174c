#include "platform/assets/tangent_space.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <glm/geometric.hpp>

#include "platform/assets/gltf_model.h"
#include "support/test_support.h"

namespace velmo {
namespace {

// A triangle's directions of increasing u and v, from its positions and texture coordinates.
struct UvDirections {
    glm::vec3 du, dv;
    float area;  // of the triangle in texture space (signed)
};
UvDirections uvDirections(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec2 t0, glm::vec2 t1, glm::vec2 t2) {
    const glm::vec3 d1 = p1 - p0, d2 = p2 - p0;
    const glm::vec2 e1 = t1 - t0, e2 = t2 - t0;
    const float det = e1.x * e2.y - e1.y * e2.x;
    if (det == 0.0f) return {glm::vec3(0.0f), glm::vec3(0.0f), 0.0f};
    return {(d1 * e2.y - d2 * e1.y) / det, (d2 * e1.x - d1 * e2.x) / det, det};
}

// A unit square facing -Z (towards a camera at -Z), two triangles wound clockwise as seen
// from there, with texture coordinates given per corner by a mapping of (x, y).
struct SquareCase {
    const char* name;
    glm::vec2 (*uv)(glm::vec2 xy);
};

const SquareCase squareCases[] = {
    {"u right, v down", [](glm::vec2 p) { return glm::vec2(p.x + 0.5f, 0.5f - p.y); }},
    {"u mirrored", [](glm::vec2 p) { return glm::vec2(0.5f - p.x, 0.5f - p.y); }},
    {"v up", [](glm::vec2 p) { return glm::vec2(p.x + 0.5f, p.y + 0.5f); }},
    {"turned a quarter", [](glm::vec2 p) { return glm::vec2(p.y + 0.5f, p.x + 0.5f); }},
    {"stretched", [](glm::vec2 p) { return glm::vec2(3.0f * p.x, 0.25f * p.y); }},
};

class TangentsOfASquare : public testing::TestWithParam<SquareCase> {};

// The tangent runs along increasing u, and w * cross(n, t) along increasing v, both in the
// surface: what the texture mapping says, whichever way it is laid.
TEST_P(TangentsOfASquare, FollowTheTextureDirections) {
    const std::vector<glm::vec3> positions = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
    const std::vector<glm::vec3> normals(4, glm::vec3(0, 0, -1));
    std::vector<glm::vec2> uvs;
    for (const glm::vec3& p : positions) uvs.push_back(GetParam().uv(glm::vec2(p)));
    const std::vector<uint32_t> indices = {0, 2, 1, 0, 3, 2};
    const std::vector<glm::vec4> tangents = mikkTSpaceCornerTangents(positions, normals, uvs, indices);
    ASSERT_EQ(tangents.size(), indices.size());
    const UvDirections d = uvDirections(positions[0], positions[2], positions[1], uvs[0], uvs[2], uvs[1]);
    for (const glm::vec4& t : tangents) {
        EXPECT_NEAR(glm::dot(glm::vec3(t), glm::normalize(d.du)), 1.0f, 1e-5f);
        EXPECT_NEAR(glm::dot(t.w * glm::cross(normals[0], glm::vec3(t)), glm::normalize(d.dv)), 1.0f, 1e-5f);
    }
}
INSTANTIATE_TEST_SUITE_P(Layouts, TangentsOfASquare, testing::ValuesIn(squareCases), [](const auto& c) {
    std::string name = c.param.name;
    for (char& ch : name) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST(Tangents, DegenerateAndTexturelessCornersStillGetAFrame) {
    // A healthy triangle, a triangle with two equal positions at its corner 0, and one
    // whose texture coordinates are all equal (no direction to follow).
    const std::vector<glm::vec3> positions = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}, {5, 5, 0}, {6, 5, 0}, {5, 6, 0}};
    const std::vector<glm::vec3> normals(positions.size(), glm::vec3(0, 0, -1));
    const std::vector<glm::vec2> uvs = {{0, 1}, {0, 0}, {1, 1}, {0, 1}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}};
    const std::vector<uint32_t> indices = {0, 1, 2, 3, 0, 1, 4, 6, 5};
    const std::vector<glm::vec4> tangents = mikkTSpaceCornerTangents(positions, normals, uvs, indices);
    for (size_t c = 0; c < tangents.size(); ++c) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(glm::length(glm::vec3(tangents[c])), 1.0f, 1e-5f);
        EXPECT_NEAR(glm::dot(glm::vec3(tangents[c]), normals[0]), 0.0f, 1e-5f);
        EXPECT_EQ(std::fabs(tangents[c].w), 1.0f);
    }
    EXPECT_EQ(tangents[3], tangents[0]) << "the degenerate triangle's corner at vertex 0 takes vertex 0's frame";
}

std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A .gltf of tests/data/gltf, with `remove` cut out of its JSON text; buffers and pictures beside it.
std::shared_ptr<const GltfModel> loadEdited(const std::string& relative, const std::string& remove = "") {
    const auto path = test::dataDir() / "gltf" / relative;
    std::vector<uint8_t> json = fileBytes(path);
    if (!remove.empty()) {
        std::string text(json.begin(), json.end());
        const size_t at = text.find(remove);
        EXPECT_NE(at, std::string::npos) << remove;
        if (at != std::string::npos) text.erase(at, remove.size());
        json.assign(text.begin(), text.end());
    }
    const auto folder = path.parent_path();
    auto model = loadGltf(json, relative, [folder](const std::string& uri) -> Result<std::vector<uint8_t>> { return fileBytes(folder / uri); });
    EXPECT_TRUE(model) << model.message();
    return model ? model.value() : nullptr;
}

// The authoring tool wrote MikkTSpace tangents into this file (with UVs mirrored on half the
// model, so both handednesses occur). Loaded without them, the file gets them back.
TEST(Tangents, GeneratedForAFileMatchTheOnesItsAuthoringToolWrote) {
    const std::string file = "NormalTangentMirrorTest/NormalTangentMirrorTest.gltf";
    const auto written = loadEdited(file);
    const auto generated = loadEdited(file, R"("TANGENT": 3,)");
    ASSERT_TRUE(written && generated);
    const MeshPrimitive& a = written->meshes.at(0).primitives.at(0);
    const MeshPrimitive& b = generated->meshes.at(0).primitives.at(0);
    ASSERT_EQ(a.indices.size(), b.indices.size());
    ASSERT_EQ(b.tangents.size(), b.vertexCount());
    int close = 0, sameSign = 0, mirrored = 0;
    for (size_t c = 0; c < a.indices.size(); ++c) {
        const uint32_t i = a.indices[c], j = b.indices[c];
        ASSERT_EQ(a.positions[i], b.positions[j]);
        close += glm::dot(glm::vec3(a.tangents[i]), glm::vec3(b.tangents[j])) > std::cos(glm::radians(0.5f));
        sameSign += a.tangents[i].w == b.tangents[j].w;
        mirrored += a.tangents[i].w < 0.0f;
    }
    const auto corners = static_cast<int>(a.indices.size());
    EXPECT_GT(mirrored, corners / 4) << "the fixture has both handednesses";
    EXPECT_GE(close, corners * 995 / 1000) << "tangents within half a degree of the file's";
    EXPECT_EQ(sameSign, corners) << "the same handedness everywhere";
}

// A file with a normal map and no tangents: each corner's frame follows its triangle's
// texture directions (the bitangent up the picture, towards smaller v) and is orthonormal.
TEST(Tangents, AFileWithANormalMapAndNoneGetsAnOrthonormalFrameThatFollowsTheTexture) {
    const auto model = loadEdited("NormalTangentTest/NormalTangentTest.gltf");
    ASSERT_TRUE(model);
    const MeshPrimitive& p = model->meshes.at(0).primitives.at(0);
    ASSERT_EQ(p.tangents.size(), p.vertexCount());
    int checked = 0, alongU = 0, upThePicture = 0;
    for (size_t c = 0; c + 2 < p.indices.size(); c += 3) {
        const uint32_t i0 = p.indices[c], i1 = p.indices[c + 1], i2 = p.indices[c + 2];
        const UvDirections d = uvDirections(p.positions[i0], p.positions[i1], p.positions[i2], p.texcoords0[i0], p.texcoords0[i1], p.texcoords0[i2]);
        for (uint32_t v : {i0, i1, i2}) {
            const glm::vec3 n = p.normals[v], t(p.tangents[v]);
            EXPECT_NEAR(glm::length(t), 1.0f, 1e-4f);
            EXPECT_NEAR(glm::dot(t, n), 0.0f, 1e-4f);
            if (std::fabs(d.area) < 1e-6f) continue;
            ++checked;
            alongU += glm::dot(t, d.du) > 0.0f;
            upThePicture += glm::dot(p.tangents[v].w * glm::cross(n, t), d.dv) < 0.0f;
        }
    }
    ASSERT_GT(checked, 10000);
    // Smoothed frames may lean past a right angle from a thin triangle's own directions.
    EXPECT_GE(alongU, checked * 99 / 100);
    EXPECT_GE(upThePicture, checked * 99 / 100);
}

}  // namespace
}  // namespace velmo

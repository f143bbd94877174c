#include "platform/render/ibl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/packing.hpp>

#include "platform/render/ibl_shaders.h"
#include "platform/render/ibl_split_sum_table.h"
#include "platform/render/shaders.h"

namespace velmo::render {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kShFaceSize = 16;    // the faces the SH are projected from
constexpr int kDomeFaceSize = 32;  // the dome is smooth: small faces hold it
// GGX samples a texel per specular level: the first rough level has the most texels and the
// narrowest lobe, where filtered sampling needs the fewest samples: 32 there come as close to
// 512 as 64 do on real skies (1.2 % RMS on spheres under the park and sunset panoramas),
// and save a third of the pass's work.
constexpr int kPrefilterSamples[ImageLighting::kLevels] = {1, 32, 64, 64, 64, 64};

// Where a row of six faces lies in the atlas the specular levels are drawn into: every
// level and the irradiance faces in one framebuffer, so the driver can spread one pass
// over all of them (a cube face a draw would let a software rasteriser use a thread or two
// for the small levels), then copied into the cube's faces.
struct AtlasRow {
    int x = 0, y = 0, faceSize = 0;
};
constexpr int kAtlasWidth = 6 * ImageLighting::kSkyFaceSize;
constexpr int kAtlasHeight = ImageLighting::kSkyFaceSize + ImageLighting::kSkyFaceSize / 2;
// Level 0 across the top; levels 1.. side by side below it; the irradiance faces under level 2.
AtlasRow levelRow(int level) {
    if (level == 0) return {0, 0, ImageLighting::kSkyFaceSize};
    int x = 0;
    for (int k = 1; k < level; ++k) x += 6 * (ImageLighting::kSkyFaceSize >> k);
    return {x, ImageLighting::kSkyFaceSize, ImageLighting::kSkyFaceSize >> level};
}
AtlasRow irradianceRow() {
    const AtlasRow two = levelRow(2);
    return {two.x, two.y + two.faceSize, kShFaceSize};
}

// The world direction through (s, t) in -1..1 of a cube face, as GL's cube lookup defines
// the faces; the same as cubeFaceDirection in ibl_shaders.h.
glm::vec3 faceDirection(int face, float s, float t) {
    switch (face) {
        case 0: return {1.0f, -t, -s};
        case 1: return {-1.0f, -t, s};
        case 2: return {s, 1.0f, t};
        case 3: return {s, -1.0f, -t};
        case 4: return {s, -t, 1.0f};
        default: return {-s, -t, -1.0f};
    }
}

// Texel (i, j) of a face of `size` texels: its centre in -1..1 (row j = 0 is t = -1, the
// first row GL stores and reads back).
float texelCentre(int index, int size) { return (2.0f * (static_cast<float>(index) + 0.5f)) / static_cast<float>(size) - 1.0f; }

std::array<float, 9> shBasis(const glm::vec3& d) {
    return {0.282095f,
            0.488603f * d.y,
            0.488603f * d.z,
            0.488603f * d.x,
            1.092548f * d.x * d.y,
            1.092548f * d.y * d.z,
            0.315392f * (3.0f * d.z * d.z - 1.0f),
            1.092548f * d.x * d.z,
            0.546274f * (d.x * d.x - d.y * d.y)};
}

// Projects the radiance of every texel of a cube with `size` texels a face onto the SH,
// each texel weighted by its solid angle, and convolves with the cosine lobe (divided by
// pi). `radiance(face, i, j)` gives a texel's linear RGB.
template <class Radiance>
ShCoefficients projectCube(int size, Radiance&& radiance) {
    std::array<glm::dvec3, 9> sum{};
    double total = 0.0;
    for (int face = 0; face < 6; ++face) {
        for (int j = 0; j < size; ++j) {
            for (int i = 0; i < size; ++i) {
                const float s = texelCentre(i, size), t = texelCentre(j, size);
                const float r2 = 1.0f + s * s + t * t;
                const double solidAngle = 1.0 / (static_cast<double>(r2) * std::sqrt(static_cast<double>(r2)));
                const glm::vec3 d = glm::normalize(faceDirection(face, s, t));
                const glm::dvec3 l = glm::dvec3(radiance(face, i, j)) * solidAngle;
                const std::array<float, 9> y = shBasis(d);
                for (size_t k = 0; k < 9; ++k) sum[k] += l * static_cast<double>(y[k]);
                total += solidAngle;
            }
        }
    }
    // The texels' weights sum to 4 pi; normalising by their sum removes the rounding.
    constexpr double band[9] = {1.0, 2.0 / 3, 2.0 / 3, 2.0 / 3, 0.25, 0.25, 0.25, 0.25, 0.25};
    ShCoefficients sh{};
    for (size_t k = 0; k < 9; ++k) sh[k] = glm::vec3(sum[k] * (4.0 * 3.14159265358979 / total) * band[k]);
    return sh;
}

float radicalInverse(uint32_t bits) {
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    return static_cast<float>(bits) * 2.3283064365386963e-10f;
}

// The GGX half vectors about +Z of `count` Hammersley samples, for a2 = roughness^4.
std::vector<glm::vec3> ggxHalfVectors(int count, float a2) {
    std::vector<glm::vec3> h(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const float u = (static_cast<float>(i) + 0.5f) / static_cast<float>(count);
        const float v = radicalInverse(static_cast<uint32_t>(i));
        const float phi = 2.0f * kPi * u;
        const float cosTheta = std::sqrt((1.0f - v) / (1.0f + (a2 - 1.0f) * v));
        const float sinTheta = std::sqrt(std::max(1.0f - cosTheta * cosTheta, 0.0f));
        h[static_cast<size_t>(i)] = {sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta};
    }
    return h;
}

}  // namespace

std::vector<uint16_t> computeSplitSumTable(int samples) {
    const int n = ImageLighting::kBrdfSize;
    std::vector<uint16_t> table(static_cast<size_t>(n * n * 2));
    for (int j = 0; j < n; ++j) {
        const float roughness = static_cast<float>(j) / static_cast<float>(n - 1);
        const float a2 = std::max(roughness * roughness * roughness * roughness, 1e-8f);
        const std::vector<glm::vec3> halfVectors = ggxHalfVectors(samples, a2);
        for (int i = 0; i < n; ++i) {
            const float nv = std::max(static_cast<float>(i) / static_cast<float>(n - 1), 1e-3f);
            const glm::vec3 v(std::sqrt(1.0f - nv * nv), 0.0f, nv);
            float scale = 0.0f, bias = 0.0f;
            for (const glm::vec3& h : halfVectors) {
                const float vh = glm::dot(v, h);
                const glm::vec3 l = 2.0f * vh * h - v;
                if (l.z <= 0.0f || vh <= 0.0f) continue;
                const float nl = l.z;
                // Height-correlated Smith visibility, V = G / (4 n.l n.v).
                const float visibility = 0.5f / (nl * std::sqrt(nv * nv * (1.0f - a2) + a2) +
                                                 nv * std::sqrt(nl * nl * (1.0f - a2) + a2));
                const float weight = 4.0f * visibility * nl * vh / h.z;  // BRDF * n.l / pdf
                const float c = 1.0f - vh, c2 = c * c;
                const float fresnel = c2 * c2 * c;
                scale += (1.0f - fresnel) * weight;
                bias += fresnel * weight;
            }
            const size_t at = static_cast<size_t>((j * n + i) * 2);
            table[at] = glm::packHalf1x16(scale / static_cast<float>(samples));
            table[at + 1] = glm::packHalf1x16(bias / static_cast<float>(samples));
        }
    }
    return table;
}

std::span<const uint16_t> shippedSplitSumTable() { return kSplitSumTable; }

namespace {

// The dome's specular levels: level k prefiltered for roughness k / (levels - 1). The dome
// turns about +Y, so each level is a function of the direction's y alone: a table over y
// from the GGX lobe, then the faces read it.
std::vector<std::vector<uint16_t>> domeLevels() {
    constexpr int kRows = 65;
    constexpr int kSamples = 256;
    std::vector<std::vector<uint16_t>> levels;
    for (int k = 0; k < ImageLighting::kLevels; ++k) {
        const float roughness = static_cast<float>(k) / static_cast<float>(ImageLighting::kLevels - 1);
        const float a2 = roughness * roughness * roughness * roughness;
        std::array<glm::vec3, kRows> table{};
        const std::vector<glm::vec3> halfVectors = ggxHalfVectors(kSamples, a2);
        for (int row = 0; row < kRows; ++row) {
            const float y = -1.0f + 2.0f * static_cast<float>(row) / (kRows - 1);
            const glm::vec3 n(std::sqrt(std::max(1.0f - y * y, 0.0f)), y, 0.0f);
            if (k == 0) {
                table[static_cast<size_t>(row)] = defaultDomeRadiance(n);
                continue;
            }
            const glm::vec3 up = std::abs(n.y) < 0.999f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
            const glm::vec3 tx = glm::normalize(glm::cross(up, n));
            const glm::vec3 ty = glm::cross(n, tx);
            glm::vec3 sum(0.0f);
            float weight = 0.0f;
            for (const glm::vec3& t : halfVectors) {
                const glm::vec3 h = tx * t.x + ty * t.y + n * t.z;
                const glm::vec3 l = 2.0f * glm::dot(n, h) * h - n;
                const float nl = glm::dot(n, l);
                if (nl <= 0.0f) continue;
                sum += defaultDomeRadiance(glm::normalize(l)) * nl;
                weight += nl;
            }
            table[static_cast<size_t>(row)] = sum / weight;
        }
        const int size = std::max(kDomeFaceSize >> k, 1);
        std::vector<uint16_t> texels(static_cast<size_t>(6 * size * size * 4));
        for (int face = 0; face < 6; ++face) {
            for (int j = 0; j < size; ++j) {
                for (int i = 0; i < size; ++i) {
                    const glm::vec3 d = glm::normalize(faceDirection(face, texelCentre(i, size), texelCentre(j, size)));
                    const float at = (d.y + 1.0f) * 0.5f * (kRows - 1);
                    const int row = std::min(static_cast<int>(at), kRows - 2);
                    const glm::vec3 c = glm::mix(table[static_cast<size_t>(row)], table[static_cast<size_t>(row + 1)],
                                                 at - static_cast<float>(row));
                    uint16_t* out = &texels[static_cast<size_t>(((face * size + j) * size + i) * 4)];
                    out[0] = glm::packHalf1x16(c.r);
                    out[1] = glm::packHalf1x16(c.g);
                    out[2] = glm::packHalf1x16(c.b);
                    out[3] = glm::packHalf1x16(1.0f);
                }
            }
        }
        levels.push_back(std::move(texels));
    }
    return levels;
}

void cubeSampling() {
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

float srgbToLinear(uint8_t value) {
    const float c = static_cast<float>(value) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Reads a row of six faces of the bound framebuffer back as linear RGB, rows from the
// bottom (t = -1), six faces across.
std::vector<glm::vec3> readRow(const AtlasRow& row, bool floats) {
    const int width = 6 * row.faceSize, height = row.faceSize;
    const size_t count = static_cast<size_t>(width * height);
    std::vector<glm::vec3> texels(count);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!floats) {
        std::vector<uint8_t> rgba(count * 4);
        glReadPixels(row.x, row.y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        for (size_t p = 0; p < count; ++p) {
            texels[p] = {srgbToLinear(rgba[p * 4]), srgbToLinear(rgba[p * 4 + 1]), srgbToLinear(rgba[p * 4 + 2])};
        }
        return texels;
    }
    // Float colour buffers read back as floats; a context with half-float buffers only may
    // offer halves instead.
    std::vector<float> rgba(count * 4);
    GLint type = GL_FLOAT;
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &type);
    if (type == GL_HALF_FLOAT) {
        std::vector<uint16_t> halves(count * 4);
        glReadPixels(row.x, row.y, width, height, GL_RGBA, GL_HALF_FLOAT, halves.data());
        for (size_t i = 0; i < halves.size(); ++i) rgba[i] = glm::unpackHalf1x16(halves[i]);
    } else {
        glReadPixels(row.x, row.y, width, height, GL_RGBA, GL_FLOAT, rgba.data());
    }
    for (size_t p = 0; p < count; ++p) texels[p] = {rgba[p * 4], rgba[p * 4 + 1], rgba[p * 4 + 2]};
    return texels;
}

}  // namespace

glm::vec3 defaultDomeRadiance(const glm::vec3& direction) {
    const float up = direction.y;
    return glm::vec3(up > 0.0f ? 0.55f + 0.45f * up : 0.55f + 0.25f * up);
}

Result<ImageLighting> ImageLighting::create(bool floatTargets, ProgramBuilder build) {
    while (glGetError() != GL_NO_ERROR) {
    }  // earlier errors are not this upload's
    ImageLighting lighting;
    lighting.floatTargets_ = floatTargets;
    lighting.build_ = std::move(build);
    lighting.emptyVao_ = gl::VertexArray::make();

    lighting.brdf_ = gl::Texture::make();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, lighting.brdf_.get());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RG16F, kBrdfSize, kBrdfSize);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kBrdfSize, kBrdfSize, GL_RG, GL_HALF_FLOAT, kSplitSumTable);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    const std::vector<std::vector<uint16_t>> levels = domeLevels();
    lighting.dome_ = gl::Texture::make();
    glBindTexture(GL_TEXTURE_CUBE_MAP, lighting.dome_.get());
    glTexStorage2D(GL_TEXTURE_CUBE_MAP, kLevels, GL_RGBA16F, kDomeFaceSize, kDomeFaceSize);
    for (int k = 0; k < kLevels; ++k) {
        const int size = std::max(kDomeFaceSize >> k, 1);
        for (int face = 0; face < 6; ++face) {
            glTexSubImage2D(static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), k, 0, 0, size, size, GL_RGBA,
                            GL_HALF_FLOAT, &levels[static_cast<size_t>(k)][static_cast<size_t>(face * size * size * 4)]);
        }
    }
    cubeSampling();
    lighting.domeSh_ = projectCube(kShFaceSize, [](int face, int i, int j) {
        return defaultDomeRadiance(glm::normalize(
            faceDirection(face, texelCentre(i, kShFaceSize), texelCentre(j, kShFaceSize))));
    });
    if (glGetError() != GL_NO_ERROR) return fail("the image-based lighting tables do not upload");
    return lighting;
}

Status ImageLighting::programs() {
    if (prefilter_.program) return {};
    if (programsFailed_ || !build_) return fail("the sky lighting program does not build");
    const std::string fragment = std::string(shaders::kCubeFace) + shaders::kPrefilterFragment;
    Result<gl::Program> made = build_("", shaders::kFullScreenVertex, fragment.c_str());
    if (!made) {
        programsFailed_ = true;
        return fail("the sky lighting program does not build: ", made.message());
    }
    prefilter_.program = std::move(made.value());
    const GLuint p = prefilter_.program.get();
    prefilter_.panorama = glGetUniformLocation(p, "u_panorama");
    prefilter_.origin = glGetUniformLocation(p, "u_origin");
    prefilter_.faceSize = glGetUniformLocation(p, "u_faceSize");
    prefilter_.roughness = glGetUniformLocation(p, "u_roughness");
    prefilter_.lod = glGetUniformLocation(p, "u_lod");
    prefilter_.panoramaSize = glGetUniformLocation(p, "u_panoramaSize");
    prefilter_.panoramaMaxLod = glGetUniformLocation(p, "u_panoramaMaxLod");
    prefilter_.sampleCount = glGetUniformLocation(p, "u_sampleCount");
    return {};
}

Status ImageLighting::usePanorama(GLuint texture, int width, int height) {
    if (texture == 0 || width <= 0 || height <= 0) return fail("the sky has no picture on the GPU");
    if (Status built = programs(); !built) return built;
    const GLenum format = floatTargets_ ? GL_RGBA16F : GL_SRGB8_ALPHA8;
    if (!sky_) {
        sky_ = gl::Texture::make();
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, sky_.get());
        glTexStorage2D(GL_TEXTURE_CUBE_MAP, kLevels, format, kSkyFaceSize, kSkyFaceSize);
        cubeSampling();
    }
    // The atlas lives only while the levels are drawn and copied.
    gl::Texture atlas = gl::Texture::make();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas.get());
    glTexStorage2D(GL_TEXTURE_2D, 1, format, kAtlasWidth, kAtlasHeight);
    gl::Framebuffer fbo = gl::Framebuffer::make();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, atlas.get(), 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(emptyVao_.get());

    glBindTexture(GL_TEXTURE_2D, texture);
    glUseProgram(prefilter_.program.get());
    glUniform1i(prefilter_.panorama, 0);
    glUniform2f(prefilter_.panoramaSize, static_cast<float>(width), static_cast<float>(height));
    glUniform1f(prefilter_.panoramaMaxLod, std::floor(std::log2(static_cast<float>(std::max(width, height)))));
    // Roughness 0: the panorama's level whose texels are as tall as a face's texels are wide.
    auto matchingLod = [height](int faceSize) {
        return std::max(0.0f, std::log2(2.0f * static_cast<float>(height) / (kPi * static_cast<float>(faceSize))));
    };
    auto drawRow = [&](const AtlasRow& row, float roughness, int samples) {
        glViewport(row.x, row.y, 6 * row.faceSize, row.faceSize);
        glUniform2f(prefilter_.origin, static_cast<float>(row.x), static_cast<float>(row.y));
        glUniform1f(prefilter_.faceSize, static_cast<float>(row.faceSize));
        glUniform1f(prefilter_.roughness, roughness);
        glUniform1f(prefilter_.lod, matchingLod(row.faceSize));
        glUniform1i(prefilter_.sampleCount, samples);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    };
    for (int level = 0; level < kLevels; ++level) {
        drawRow(levelRow(level), static_cast<float>(level) / static_cast<float>(kLevels - 1),
                kPrefilterSamples[level]);
    }
    drawRow(irradianceRow(), 0.0f, 1);

    glBindTexture(GL_TEXTURE_CUBE_MAP, sky_.get());
    for (int level = 0; level < kLevels; ++level) {
        const AtlasRow row = levelRow(level);
        for (int face = 0; face < 6; ++face) {
            glCopyTexSubImage2D(static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), level, 0, 0,
                                row.x + face * row.faceSize, row.y, row.faceSize, row.faceSize);
        }
    }
    // The irradiance from the small faces (the panorama's mipmaps keep the sky's energy).
    const std::vector<glm::vec3> texels = readRow(irradianceRow(), floatTargets_);
    skySh_ = projectCube(kShFaceSize, [&texels](int face, int i, int j) {
        return texels[static_cast<size_t>(j * 6 * kShFaceSize + face * kShFaceSize + i)];
    });
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    usingDome_ = false;
    return {};
}

void ImageLighting::useDefaultDome() { usingDome_ = true; }

}  // namespace velmo::render

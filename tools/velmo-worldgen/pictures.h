// Pictures for generated content: sky panoramas (an analytic daylight sky after Preetham,
// Shirley and Smits, 1999, with clouds from noise; a star field with nebulae for space),
// tileable ground textures with their normal maps, and small textures for props.
//
// Panoramas are equirectangular as the renderer samples them: column u looks along
// atan2(x, z) = (u - 0.5) * 2 pi (the centre column along +Z, a quarter to the right along
// +X), row v at polar angle v * pi (the top row straight up). Directions are the engine's.
//
// Every picture is a pure function of its parameters and seed. Rows are rendered in
// parallel on `threads` threads; the result does not depend on how many.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "platform/assets/picture.h"

namespace worldgen {

struct SkyLook {
    glm::vec3 sun{0.3f, 0.8f, -0.5f};  // toward the sun (normalised when used)
    float turbidity = 2.5f;
    glm::vec3 tint{1.0f};              // multiplies the sky (warm haze)
    float cloudCover = 0.35f;          // 0 clear .. 1 overcast
    float cloudScale = 1.0f;           // larger: bigger clouds
    glm::vec3 ground{0.30f, 0.33f, 0.26f};  // linear colour below the horizon
    float exposure = 1.0f;
    bool space = false;                // stars and nebulae instead of a day sky
    uint32_t seed = 1;
};

velmo::PixelImage renderSky(const SkyLook& look, int width, int height, int threads);

enum class GroundKind { forestFloor, asphalt, meadow, sand, ash, grass };

struct GroundTexture {
    velmo::PixelImage albedo;  // RGB
    velmo::PixelImage normal;  // RGB, tangent space (+z out of the surface)
};

GroundTexture groundTexture(GroundKind kind, int size, uint32_t seed);

// Small textures for props (RGB unless said).
velmo::PixelImage facadeTexture(int size, glm::vec3 wall, glm::vec3 window, int columns, int rows, uint32_t seed);
velmo::PixelImage checkerTexture(int size, int cells, glm::vec3 a, glm::vec3 b);
velmo::PixelImage rugTexture(int size, glm::vec3 field, glm::vec3 border, glm::vec3 pattern, uint32_t seed);
velmo::PixelImage crowdTexture(int width, int height, uint32_t seed);
velmo::PixelImage tileTexture(int size, int tiles, glm::vec3 tile, glm::vec3 grout, uint32_t seed);
velmo::PixelImage woodTexture(int size, glm::vec3 light, glm::vec3 dark, uint32_t seed);

}  // namespace worldgen

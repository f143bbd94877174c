/*
 * Builds the outdoor ground and the environment root and hands them, with the lists of sky and
 * ground pictures, to the model viewer. shapeEnvironmentTerrain() fills a grid of heights from
 * hillHeight(), and addEnvironmentParts() makes the objects and gives the viewer texture sources
 * that read the resources only when a picture is needed.
 */
#include "viewer/EnvironmentParts.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/assets/resources.h"
#include "platform/render/components.h"
#include "platform/render/texture.h"
#include "platform/scene.h"
#include "viewer/ModelController.h"

namespace velmo {
namespace {

// 129 samples along a side make 128 cells, so the samples lie 100 / 128 = 0.78125 units apart.
constexpr int kResolution = 129;
constexpr float kSide = 100.0f;
constexpr float kHillHeight = 9.0f;

float smoothstep(float edge0, float edge1, float x) {
    // The edges must differ, as their distance is the divisor. x = 39 between 30 and 48 gives t =
    // 0.5 and a result of 0.5.
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Hills: a ring beyond 30 units, faded out in the 100-degree sector ahead of the camera
// (+Z), with two sine swells along the ring so the skyline is not a perfect circle.
float hillHeight(float x, float z) {
    const float r = std::sqrt(x * x + z * z);
    const float angle = std::atan2(x, z);  // 0 straight ahead (+Z)
    const float ahead = 1.0f - smoothstep(0.75f, 1.05f, std::abs(angle));
    const float ring = smoothstep(30.0f, 48.0f, r);
    // The weights add up to 1, so the swell stays between 0.3 and 1 and the returned height
    // between 0 and 1, a fraction of kHillHeight.
    const float swell = 0.65f + 0.2f * std::sin(angle * 3.0f + 0.7f) + 0.15f * std::sin(angle * 7.0f + 2.1f);
    return ring * swell * (1.0f - ahead);
}

TextureSource pictureSource(const std::shared_ptr<BuiltInResources>& resources, std::string entry, TextureSampling sampling) {
    // The weak reference keeps a stored source from holding the resources open; lock() holds them
    // for the length of one decode.
    std::weak_ptr<BuiltInResources> weak = resources;
    return TextureSource::decodedOnUse(entry, [weak, entry, sampling]() -> Result<std::shared_ptr<const Texture>> {
        std::shared_ptr<BuiltInResources> from = weak.lock();
        if (!from) return fail(entry, ": the built-in resources are closed");
        auto picture = from->package().loadPicture(entry);
        if (!picture) return picture.error();
        return Texture::decode(picture.value()->encoded, entry, true, sampling);
    });
}

}  // namespace

void shapeEnvironmentTerrain(Terrain& terrain) {
    terrain.resolution = kResolution;
    terrain.size = glm::vec3(kSide, kHillHeight, kSide);
    terrain.heights.assign(static_cast<size_t>(kResolution) * kResolution, 0.0f);
    const float step = kSide / static_cast<float>(kResolution - 1);
    for (int z = 0; z < kResolution; ++z) {
        for (int x = 0; x < kResolution; ++x) {
            // Shifts the grid so that its middle sample is the origin: x = 64 gives 64 * 0.78125 -
            // 50 = 0. The object's position in addEnvironmentParts() has to use the same shift.
            const float wx = static_cast<float>(x) * step - kSide / 2;
            const float wz = static_cast<float>(z) * step - kSide / 2;
            terrain.heights[static_cast<size_t>(z * kResolution + x)] = hillHeight(wx, wz);
        }
    }
    if (terrain.layers.empty()) terrain.layers.emplace_back();
    terrain.layers[0].tileSize = glm::vec2(6.0f, 6.0f);
    ++terrain.revision;
}

void addEnvironmentParts(Scene& scene, SceneObject* parent, ModelController& viewer, std::shared_ptr<BuiltInResources> resources) {
    SceneObject& ground = scene.createObject("Terrain", parent);
    ground.setPosition({-kSide / 2, 0.0f, -kSide / 2});
    Terrain& terrain = ground.addComponent<Terrain>();
    shapeEnvironmentTerrain(terrain);
    ground.setActive(false);
    SceneObject& root = scene.createObject("EnviromentObject", parent);

    viewer.terrain = refTo(terrain);
    viewer.enviromentObject = root.ref();
    viewer.resources = resources;
    // Cleared before the early return, so a call without resources leaves no earlier sources
    // behind.
    viewer.skyboxTextures.clear();
    viewer.terrainTextures.clear();
    if (!resources) return;
    // Panoramas wrap around in longitude only; grounds tile both ways.
    const TextureSampling skySampling{TextureWrap::repeat, TextureWrap::clamp, TextureFilter::trilinear};
    for (int i = 0; i < kSkyCount; ++i) {
        viewer.skyboxTextures.push_back(pictureSource(resources, "Skies/Sky" + std::to_string(i) + ".jpg", skySampling));
    }
    for (int i = 0; i < kGroundCount; ++i) {
        viewer.terrainTextures.push_back(pictureSource(resources, "Grounds/Ground" + std::to_string(i) + ".jpg", {}));
    }
}

}  // namespace velmo

// EnviromentLighting: the light an environment is drawn in. Environment content carries
// one at its root; when it starts it sets the scene's sun (the scene's first directional
// Light) to the sun of its sky (direction and colour) and the sky's strength as a
// light source, and when it is destroyed with its environment it puts back what it found,
// so the plain model view keeps its own light. Outdoor environments take the sun from the
// panorama they are shown with; rooms use a warm key light (and lamps of their own, below).
//
// A room also lights itself from a room panorama (`lightingSky`): the renderer lights every
// model from the sky material's panorama, and behind a room's walls and ceiling the sky is
// never seen, so while the room is shown its panorama takes the sky material's place; when
// the room goes, the sky it found comes back (unless something has set another sky since).
//
// Shadows reach `shadowDistance` from the camera while the environment is shown: as far as
// its props make shadows worth drawing (the room's walls, a town's nearer blocks).
//
// Template: {"type": "EnviromentLighting", "sunEuler": [50, -30, 0], "sunColor": [1, 0.95,
// 0.9], "sunIntensity": 1, "ambientIntensity": 1, "skyExposure": 1, "shadowDistance": 80,
// "lightingSky": "Skies/Rooms/apartment.hdr"} (all optional; the light shines along its object's +Z, so
// sunEuler is the rotation of the light's object in degrees; lightingSky is a Radiance .hdr
// entry of the template's package, decoded once when the template is read, a missing or
// broken one failing the template). registerEnviromentLighting adds the type to a registry,
// and with it "Light", a light of the environment's own (a room's lamps): {"type": "Light",
// "kind": "point", "color": [1, 0.85, 0.7], "intensity": 3, "range": 9} (kind "point" or
// "spot", a spot shining along its object's +Z; intensity in candela; range 0 for none; all
// optional: a point light of intensity 1). It is the renderer's Light, one of the few it adds
// to its main one, without shadows; directional lights are left to the scene, whose sun this
// component sets.
//
// Thread safety: main thread only. Without a light or render settings in the scene the
// missing part is left alone.
#pragma once

#include <glm/vec3.hpp>

#include <memory>

#include "platform/component.h"
#include "platform/ref.h"
#include "platform/result.h"

namespace velmo {

class ComponentRegistry;
class Light;
class RenderSettings;
class Texture;

class EnviromentLighting : public CopyableComponent<EnviromentLighting> {
public:
    glm::vec3 sunEuler{50.0f, -30.0f, 0.0f};
    glm::vec3 sunColor{1.0f};  // linear RGB
    float sunIntensity = 1.0f;
    float ambientIntensity = 1.0f;  // image-based light from the sky
    float skyExposure = 1.0f;       // the sky's brightness, drawn and as light
    float shadowDistance = 80.0f;   // metres from the camera that shadows reach
    std::shared_ptr<const Texture> lightingSky;  // a room's panorama; null keeps the sky

    void start() override;
    void onDestroy() override;

private:
    struct Saved {
        glm::vec3 euler{0.0f};
        glm::vec3 color{1.0f};
        float intensity = 1.0f;
        float shadowDistance = 80.0f;
        float ambient = 1.0f;
        float exposure = 1.0f;
        std::shared_ptr<const Texture> sky;
    };
    Ref<Component> light_;
    Ref<Component> settings_;
    Saved saved_;
};

Status registerEnviromentLighting(ComponentRegistry& registry);

}  // namespace velmo

// EnviromentLighting: the light an environment is drawn in. Environment content carries
// one at its root; when it starts it sets the scene's directional light (the first Light
// of the scene) to the sun of its sky (direction and colour) and the sky's strength as a
// light source, and when it is destroyed with its environment it puts back what it found,
// so the plain model view keeps its own light. Outdoor environments take the sun from the
// panorama they are shown with; rooms use a warm key light and a weaker sky.
//
// Template: {"type": "EnviromentLighting", "sunEuler": [50, -30, 0], "sunColor": [1, 0.95,
// 0.9], "sunIntensity": 1, "ambientIntensity": 1, "skyExposure": 1} (all optional; the
// light shines along its object's +Z, so sunEuler is the rotation of the light's object in
// degrees). registerEnviromentLighting adds the type to a registry.
//
// Thread safety: main thread only. Without a light or render settings in the scene the
// missing part is left alone.
#pragma once

#include <glm/vec3.hpp>

#include "platform/component.h"
#include "platform/ref.h"
#include "platform/result.h"

namespace velmo {

class ComponentRegistry;
class Light;
class RenderSettings;

class EnviromentLighting : public CopyableComponent<EnviromentLighting> {
public:
    glm::vec3 sunEuler{50.0f, -30.0f, 0.0f};
    glm::vec3 sunColor{1.0f};  // linear RGB
    float sunIntensity = 1.0f;
    float ambientIntensity = 1.0f;  // image-based light from the sky
    float skyExposure = 1.0f;       // the sky's brightness, drawn and as light

    void start() override;
    void onDestroy() override;

private:
    struct Saved {
        glm::vec3 euler{0.0f};
        glm::vec3 color{1.0f};
        float intensity = 1.0f;
        float ambient = 1.0f;
        float exposure = 1.0f;
    };
    Ref<Component> light_;
    Ref<Component> settings_;
    Saved saved_;
};

Status registerEnviromentLighting(ComponentRegistry& registry);

}  // namespace velmo

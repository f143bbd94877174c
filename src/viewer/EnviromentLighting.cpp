/*
 * Swaps a scene's sun, ambient light and sky settings for an environment's own and puts them back
 * afterwards. start() records in saved_ what it finds, applies the component's public fields and
 * keeps references to what it changed; onDestroy() uses those references and saved_ to undo it.
 * Because the saved values are the ones in place when start() ran, one environment must be
 * destroyed before the next starts if the scene's own light is to return. The rest reads two
 * component types from template JSON and registers them.
 */
#include "viewer/EnviromentLighting.h"

#include <nlohmann/json.hpp>

#include "platform/assets/component_registry.h"
#include "platform/assets/template_fields.h"
#include "platform/render/components.h"
#include "platform/render/texture.h"
#include "platform/scene.h"

namespace velmo {
namespace {

// The scene's sun: its first directional light (an environment's own lamps are points).
Light* firstLight(const Scene& scene) {
    // Looks at one light per root, the one getComponentInChildren() returns. If that light is
    // disabled or not directional, the search goes on with the next root rather than deeper in the
    // same one.
    for (SceneObject* root : scene.roots()) {
        if (Light* light = root->getComponentInChildren<Light>()) {
            if (light->enabled() && light->type == LightType::directional) return light;
        }
    }
    return nullptr;
}

}  // namespace

void EnviromentLighting::start() {
    if (Light* light = firstLight(scene())) {
        // The values are saved before they are overwritten; a further one handled here needs a
        // save, a set and a restore in onDestroy().
        saved_.euler = light->object().localEulerAngles();
        saved_.color = light->color;
        saved_.intensity = light->intensity;
        saved_.shadowDistance = light->shadowDistance;
        light->object().setLocalEulerAngles(sunEuler);
        light->color = sunColor;
        light->intensity = sunIntensity;
        light->shadowDistance = shadowDistance;
        // Held as a Component, as the header only forward-declares Light, so onDestroy() has to
        // cast it back.
        light_ = refTo(static_cast<Component&>(*light));
    }
    if (RenderSettings* settings = RenderSettings::find(scene())) {
        saved_.ambient = settings->ambientIntensity;
        settings->ambientIntensity = ambientIntensity;
        if (settings->skybox) {
            saved_.exposure = settings->skybox->exposure;
            settings->skybox->exposure = skyExposure;
            // The old panorama is saved only when it is about to be replaced; the shared pointer
            // in saved_ keeps it alive while the room's panorama is in use.
            if (lightingSky) {
                saved_.sky = settings->skybox->texture("_Tex");
                settings->skybox->setTexture("_Tex", lightingSky);
            }
        }
        settings_ = refTo(static_cast<Component&>(*settings));
    }
}

void EnviromentLighting::onDestroy() {
    // An empty reference casts to null, so a light that start() did not find is skipped here.
    if (auto* light = dynamic_cast<Light*>(light_.get())) {
        light->object().setLocalEulerAngles(saved_.euler);
        light->color = saved_.color;
        light->intensity = saved_.intensity;
        light->shadowDistance = saved_.shadowDistance;
    }
    if (auto* settings = dynamic_cast<RenderSettings*>(settings_.get())) {
        settings->ambientIntensity = saved_.ambient;
        if (settings->skybox) {
            settings->skybox->exposure = saved_.exposure;
            // The comparison is by pointer: when another sky has been set since, it differs from
            // lightingSky and stays, though the exposure above is put back either way.
            if (lightingSky && settings->skybox->texture("_Tex") == lightingSky) settings->skybox->setTexture("_Tex", saved_.sky);
        }
    }
}

namespace {

Result<std::unique_ptr<Component>> readLight(const nlohmann::json& fields, const ComponentReadContext&) {
    auto light = std::make_unique<Light>();
    const char* type = "Light";
    // This default stands when the template leaves "kind" out, as the field is optional.
    std::string kind = "point";
    if (Status s = readField(fields, type, "kind", kind); !s) return s.error();
    if (kind == "point") {
        light->type = LightType::point;
    } else if (kind == "spot") {
        light->type = LightType::spot;
    } else {
        // A "directional" kind ends here too, so a lamp from a template cannot be taken for the
        // sun by firstLight().
        return fail("Light: \"kind\" must be \"point\" or \"spot\", not \"", kind, "\"");
    }
    if (Status s = readField(fields, type, "color", light->color); !s) return s.error();
    if (Status s = readField(fields, type, "intensity", light->intensity); !s) return s.error();
    if (Status s = readField(fields, type, "range", light->range); !s) return s.error();
    light->shadows = LightShadows::none;  // the renderer shadows only its main light
    // Zero passes for both: an intensity of 0 gives no light, and a range of 0 means that the
    // light has no set end.
    if (light->intensity < 0.0f || light->range < 0.0f) return fail("Light: \"intensity\" and \"range\" cannot be negative");
    return std::unique_ptr<Component>(std::move(light));
}

}  // namespace

Status registerEnviromentLighting(ComponentRegistry& registry) {
    // A failure to add "Light" returns at once, and "EnviromentLighting" is then not added.
    if (Status s = registry.add({"Light", {"kind", "color", "intensity", "range"}, readLight,
                                 "One of the renderer's extra lights (no shadows) at its object, a spot along its +Z: a room's lamps.",
                                 {{"kind", "\"point\" or \"spot\""},
                                  {"color", "linear RGB ([1, 1, 1])"},
                                  {"intensity", "candela (1)"},
                                  {"range", "metres where it ends, 0 for none (0)"}}});
        !s) {
        return s;
    }
    return registry.add({"EnviromentLighting", {"sunEuler", "sunColor", "sunIntensity", "ambientIntensity", "skyExposure", "shadowDistance", "lightingSky"},
                         [](const nlohmann::json& fields, const ComponentReadContext& context) -> Result<std::unique_ptr<Component>> {
                             auto lighting = std::make_unique<EnviromentLighting>();
                             const char* type = "EnviromentLighting";
                             if (Status s = readField(fields, type, "sunEuler", lighting->sunEuler); !s) return s.error();
                             if (Status s = readField(fields, type, "sunColor", lighting->sunColor); !s) return s.error();
                             if (Status s = readField(fields, type, "sunIntensity", lighting->sunIntensity); !s) return s.error();
                             if (Status s = readField(fields, type, "ambientIntensity", lighting->ambientIntensity); !s) return s.error();
                             if (Status s = readField(fields, type, "skyExposure", lighting->skyExposure); !s) return s.error();
                             if (Status s = readField(fields, type, "shadowDistance", lighting->shadowDistance); !s) return s.error();
                             std::string panorama;
                             if (Status s = readField(fields, type, "lightingSky", panorama); !s) return s.error();
                             if (!panorama.empty()) {
                                 // The callback can be unset, so it is tested before the call. A
                                 // template that names no panorama does not get here and needs no
                                 // entries.
                                 if (!context.entryBytes) return fail("EnviromentLighting: no entries are available to this template");
                                 auto bytes = context.entryBytes(panorama);
                                 if (!bytes) return fail("EnviromentLighting: ", bytes.message());
                                 // Decoding here, while the template is read, means that a broken
                                 // panorama fails the template and not a later start().
                                 auto sky = Texture::decodeHdr(bytes.value(), panorama);
                                 if (!sky) return fail("EnviromentLighting: ", sky.message());
                                 lighting->lightingSky = std::move(sky).value();
                             }
                             return std::unique_ptr<Component>(std::move(lighting));
                         },
                         "The light of an environment while it is shown: the scene's sun, ambient strength, shadow reach and the sky's strength; a room's lightingSky lights it from a room panorama and gives the sky back when the room goes.",
                         {{"sunEuler", "the rotation of the sun's object in degrees ([50, -30, 0])"},
                          {"sunColor", "linear RGB ([1, 1, 1])"},
                          {"sunIntensity", "the sun's strength (1)"},
                          {"ambientIntensity", "the image-based light from the sky (1)"},
                          {"skyExposure", "the sky's brightness, drawn and as light (1)"},
                          {"shadowDistance", "metres shadows reach (80)"},
                          {"lightingSky", "a .hdr entry: the panorama that lights a room"}}});
}

}  // namespace velmo

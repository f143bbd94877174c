// The lights environment templates carry: a room's lamps as the renderer's point and spot
// lights, read with their fields and refused with a message naming the bad one.
#include "viewer/EnviromentLighting.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/assets/component_registry.h"
#include "platform/assets/object_template.h"
#include "platform/render/components.h"
#include "platform/scene.h"

namespace velmo {
namespace {

// Builds a one-component template around each row's JSON fields, reads it into a scene that holds
// templates, and checks either the Light that comes out or the text of the refusal. The component
// registry has to be filled by registerEnviromentLighting before the read, because the sources
// hand the reader a pointer to it. Accepted and refused inputs share one table, and the row's
// error text decides which half of the test applies.
struct LightCase {
    const char* name;
    const char* fields;  // inside {"type": "Light", ...}
    LightType type;
    glm::vec3 color;
    float intensity;
    float range;
    // For a refused row this is a fragment to be found in the message, not the whole text, and the
    // row's type, color, intensity and range go uncompared.
    const char* error;  // empty: read
};

const LightCase kLightCases[] = {
    {"DefaultsAreAPointOfOneCandela", "", LightType::point, glm::vec3(1.0f), 1.0f, 0.0f, ""},
    {"AWarmLamp", R"(, "kind": "point", "color": [1, 0.8, 0.6], "intensity": 2.5, "range": 10)", LightType::point, {1.0f, 0.8f, 0.6f}, 2.5f, 10.0f, ""},
    {"ASpot", R"(, "kind": "spot", "intensity": 4)", LightType::spot, glm::vec3(1.0f), 4.0f, 0.0f, ""},
    {"ASecondSunIsRefused", R"(, "kind": "directional")", LightType::point, {}, 0, 0, "Light: \"kind\" must be \"point\" or \"spot\", not \"directional\""},
    {"AWrongKindIsRefused", R"(, "kind": "Point")", LightType::point, {}, 0, 0, "not \"Point\""},
    {"ANegativeIntensityIsRefused", R"(, "intensity": -1)", LightType::point, {}, 0, 0, "cannot be negative"},
    {"ANegativeRangeIsRefused", R"(, "range": -2)", LightType::point, {}, 0, 0, "cannot be negative"},
    {"ATextIntensityIsRefused", R"(, "intensity": "bright")", LightType::point, {}, 0, 0, "Light.intensity must be a number"},
    {"AShortColourIsRefused", R"(, "color": [1, 1])", LightType::point, {}, 0, 0, "Light.color"},
};

class LampLight : public ::testing::TestWithParam<LightCase> {};

TEST_P(LampLight, ReadsItsFieldsOrSaysWhichIsWrong) {
    const LightCase& c = GetParam();
    ComponentRegistry registry;
    ASSERT_TRUE(registerEnviromentLighting(registry));
    Scene store(SceneRole::templates);
    TemplateSources sources;
    sources.registry = &registry;
    // The fields text brings its own leading comma, so an empty one still closes to valid JSON:
    // {"components": [{"type": "Light"}]}.
    const std::string text = std::string(R"({"components": [{"type": "Light")") + c.fields + "}]}";
    auto read = readObjectTemplate(text, "lamp.objt", store, sources);
    // A refused read has no component to inspect, so the test ends here for such a row.
    if (*c.error) {
        ASSERT_FALSE(read);
        EXPECT_NE(read.message().find(c.error), std::string::npos) << read.message();
        return;
    }
    ASSERT_TRUE(read) << read.message();
    const Light* light = read.value()->getComponent<Light>();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->type, c.type);
    EXPECT_EQ(light->color, c.color);
    EXPECT_FLOAT_EQ(light->intensity, c.intensity);
    EXPECT_FLOAT_EQ(light->range, c.range);
    EXPECT_EQ(light->shadows, LightShadows::none) << "only the scene's main light casts shadows";
}

INSTANTIATE_TEST_SUITE_P(EnviromentLighting, LampLight, ::testing::ValuesIn(kLightCases), [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace velmo

/*
 * Swings an object's local y along a sine wave around the height it had at start. start() must run
 * before the first update(), since it stores the centre in orgY, which every update() reads.
 */
#include "camera/UpdownObject.h"

#include <cmath>

#include "platform/assets/component_registry.h"
#include "platform/assets/template_fields.h"
#include "platform/scene.h"

namespace velmo {

void UpdownObject::start() { orgY = object().localPosition().y; }

void UpdownObject::update() {
    const double t = scene().time().time;
    glm::vec3 p = object().localPosition();
    // Measured from orgY, not from the current y, so the offsets never add up. With orgY 2, height
    // 0.1 and speed 1, t = π/2 gives 2.1. The phase stays in double because a float would lose
    // precision as t grows.
    p.y = orgY + static_cast<float>(std::sin(t * static_cast<double>(speed))) * height;
    object().setLocalPosition(p);
}

Status registerUpdownObject(ComponentRegistry& registry) {
    return registry.add({"UpdownObject", {"height", "speed"},
                         [](const nlohmann::json& fields, const ComponentReadContext&) -> Result<std::unique_ptr<Component>> {
                             auto bob = std::make_unique<UpdownObject>();
                             if (Status s = readField(fields, "UpdownObject", "height", bob->height); !s) return s.error();
                             if (Status s = readField(fields, "UpdownObject", "speed", bob->speed); !s) return s.error();
                             return std::unique_ptr<Component>(std::move(bob));
                         },
                         "Bobs its object: local y = start y + sin(game time × speed) × height (boats, buoys, planets, balloons).",
                         {{"height", "metres up and down (0.1)"},
                          {"speed", "the bob's rate: a period of 2π / speed seconds (1)"}}});
}

}  // namespace velmo

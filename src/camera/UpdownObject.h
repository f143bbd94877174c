// UpdownObject: makes a decorative object float gently up and down around the local height
// it started at. Environment content puts it on boats, buoys, planets and balloons.
//
// Motion: at start (before its first frame) orgY = the object's local y; every frame its
// local y = orgY + sin(t * speed) * height, where t is the scene's game time in seconds
// since the program started, not since this object started. So every bobbing object of
// the scene swings in the same phase, with a period of 2π / speed seconds, from
// orgY - height to orgY + height; an object that starts late jumps at once to the common
// phase. Only y is written: x and z stay free for other code or animation.
//
// Template: {"type": "UpdownObject", "height": 0.1, "speed": 1} (both optional; the
// defaults below). registerUpdownObject adds the type to a component registry, once.
//
// Thread safety: main thread only, like every component. Nothing fails.
#pragma once

#include "platform/component.h"
#include "platform/result.h"

namespace velmo {

class ComponentRegistry;

class UpdownObject : public CopyableComponent<UpdownObject> {
public:
    float height = 0.1f;  // amplitude, in the parent's units
    float speed = 1.0f;   // scales the phase; 1 gives sin(t)

    float startHeight() const { return orgY; }

    void start() override;
    void update() override;

private:
    float orgY = 0.0f;
};

Status registerUpdownObject(ComponentRegistry& registry);

}  // namespace velmo

// SelfImageTargetController: the tracked image target of the AR view, on every target the
// AR controller makes (from the templates "MessageImageTarget" and "MessageDataTarget").
//
// Found: the front model view is hidden (its object destroyed), the target's AR object is
// made on first need (getChildObject) and becomes the controller's currentARObject, its
// information clip plays, and "MSG_AR_Reg_" + the target's name goes to the host. Lost
// (only after a found): currentARObject is cleared, the AR object's model is put back to
// its first placement, a copy of the target's first child goes to the front model view,
// and "MSG_AR_Lost" goes to the host. The messages go out whatever else is missing (no
// package, no object, no ARObjectEvent, no controller).
//
// The AR object: the package template "Assets/Models/" + P2 + "/Models/" + O + "/" + O +
// ".objt", P2 the package's stored name up to its first "." and O the target name up to
// its first "_" (so cat_1 and cat_2 share the object cat); the copy is named O, made a
// child of the target at the world origin, scale 0.4, Euler (-90, 0, 0): standing on the
// picture. Without a package every event logs "arpackage is null".
//
// `hideChildrenWhileLost` (template field, on in the module's templates): the target's
// children are inactive while the target is not recognised, so an AR object shows only on
// its picture.
//
// Thread safety: main thread only; the tracker's events arrive in this component's update.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/assets/component_registry.h"
#include "platform/ref.h"
#include "platform/tracking/tracked_image_target.h"

namespace velmo {

class SelfImageTargetController
    : public CopyableComponent<SelfImageTargetController, tracking::TrackedImageTarget> {
public:
    Ref<SceneObject> childObject;
    bool hideChildrenWhileLost = false;

    Ref<SceneObject> getChildObject();
    bool founded() const { return isFounded; }

    void start() override;
    void update() override;
    void remapRefs(const RefRemapper& remapper) override;

private:
    void onTargetFound();
    void onTargetLost();
    void showChildren(bool show);

    bool isFounded = false;
    std::string msgARReg = "MSG_AR_Reg_";
    std::string msgARLost = "MSG_AR_Lost";
};

// The AR view's components by name for templates: "SelfImageTargetController" (the tracked
// image target fields plus "hideChildrenWhileLost") and "ARObjectEvent" ("infoClip",
// "voiceClip": entry names), and the tracker's own ("ImageTracker", "TrackedImageTarget").
// Types already in the registry are left as they are, so a second module in one process
// registers nothing twice. Main thread, at start-up.
Status registerARComponents(ComponentRegistry& registry = componentRegistry());

}  // namespace velmo

/*
 * Links the recognition of one picture to its AR object, the front model view and the host.
 * Tracking is stepped in update, and its found and lost events lead to the two handlers, with
 * isFounded as their shared state. Both get the object through getChildObject, which builds it
 * once from the controller's package and then returns the same one. A found hands the object to
 * the controller; a lost hands over a copy for the front view. The readers at the end build the
 * components from template fields, once registerARComponents has put them in the registry.
 */
#include "ar/SelfImageTargetController.h"

#include <nlohmann/json.hpp>

#include "ar/ARController.h"
#include "ar/ARObjectEvent.h"
#include "platform/animation/animation_players.h"
#include "platform/assets/asset_package.h"
#include "platform/host_channel.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/tracking/tracking_components.h"

namespace velmo {
namespace {

constexpr float kObjectScale = 0.4f;
const glm::vec3 kObjectEuler{-90.0f, 0.0f, 0.0f};

// Without c in the text, find gives npos and substr returns the whole text: with '_', "cat_1"
// gives "cat" and "cat" stays "cat".
std::string upToFirst(const std::string& text, char c) { return text.substr(0, text.find(c)); }

}  // namespace

void SelfImageTargetController::start() {
    startTracking();
    targetFound.connect([this] { onTargetFound(); });
    targetLost.connect([this] { onTargetLost(); });
    // isFounded begins false, so the children stay hidden until the first found event.
    if (hideChildrenWhileLost) showChildren(isFounded);
}

void SelfImageTargetController::update() {
    stepTracking();
}

// childObject belongs to this class, so the base class cannot remap it and it is done here.
void SelfImageTargetController::remapRefs(const RefRemapper& remapper) {
    TrackedImageTarget::remapRefs(remapper);
    remapper.remap(childObject);
}

void SelfImageTargetController::showChildren(bool show) {
    if (destroyed()) return;
    for (SceneObject* child : object().children()) child->setActive(show);
}

// On failure it returns an empty reference, which the handlers store in childObject, so the next
// event tries again. For the target "cat_1" and a package stored as "zoo.pkg" the template path is
// "Assets/Models/zoo/Models/cat/cat.objt".
Ref<SceneObject> SelfImageTargetController::getChildObject() {
    if (childObject) return childObject;
    Ref<ARController> controller = ARController::Instance();
    const std::shared_ptr<AssetPackage> package = controller ? controller->arPackage : nullptr;
    if (!package) {
        logLine("arpackage is null");
        return {};
    }
    const std::string objectName = upToFirst(object().name(), '_');
    const std::string storedName = upToFirst(package->name(), '.');
    const Ref<SceneObject> objectTemplate =
        package->objectTemplate("Assets/Models/" + storedName + "/Models/" + objectName + "/" + objectName + ".objt");
    if (!objectTemplate) return {};
    SceneObject& copy = scene().instantiate(*objectTemplate, &object());
    copy.setName(objectName);
    copy.setPosition(glm::vec3(0.0f));
    // The copy is already a child of the target, so this scale and the rotation below are relative
    // to the target.
    copy.setLocalScale(glm::vec3(kObjectScale));
    copy.setLocalEulerAngles(kObjectEuler);
    attachAnimationPlayers(copy);
    // The clips must be bound before the copy is returned, because onTargetFound plays the
    // information clip straight away.
    ARObjectEvent::bindClips(copy, *package);
    return copy.ref();
}

void SelfImageTargetController::onTargetFound() {
    isFounded = true;
    if (hideChildrenWhileLost) showChildren(true);
    Ref<ARController> controller = ARController::Instance();
    // This has to come before playInfoSound: clearing the front model stops the effect channel,
    // which would cut off the clip just started.
    if (controller) controller->hideViewModel();
    childObject = getChildObject();
    if (childObject) {
        // From here the controller's play commands go to this object instead of the front model.
        if (controller) controller->currentARObject = childObject;
        if (auto* event = childObject->getComponent<ARObjectEvent>()) event->playInfoSound();
    }
    host::sendMessage(msgARReg + object().name());
}

void SelfImageTargetController::onTargetLost() {
    // A lost event with no found before it is dropped, so the host gets no lost message for a
    // target it was not told about.
    if (!isFounded) return;
    isFounded = false;
    Ref<ARController> controller = ARController::Instance();
    // With this cleared, the play commands fall back to the front model, which is set below.
    if (controller) controller->currentARObject.reset();
    childObject = getChildObject();
    if (childObject) {
        // The reset comes before the copying, so the copy starts from the stored placement and not
        // from wherever the model was moved.
        if (auto* event = childObject->getComponent<ARObjectEvent>()) event->resetPosition();
        SceneObject* first = object().child(0);
        if (first && controller) {
            // The front view destroys its model when it is cleared, so it gets a copy and the
            // target keeps its own object for the next found.
            SceneObject& copy = scene().instantiate(*first);
            copy.setActive(true);
            controller->showViewModel(copy);
        }
    }
    if (hideChildrenWhileLost) showChildren(false);
    host::sendMessage(msgARLost);
}

// --- component types for templates --------------------------------------------------------------

namespace {

using json = nlohmann::json;

Result<std::unique_ptr<Component>> readSelfImageTarget(const json& fields, const ComponentReadContext&) {
    auto target = std::make_unique<SelfImageTargetController>();
    // The flag is read here and erased from this copy, so the tracker's reader receives only the
    // remaining fields.
    json base = fields;
    if (auto it = fields.find("hideChildrenWhileLost"); it != fields.end()) {
        if (!it->is_boolean()) return fail("SelfImageTargetController \"hideChildrenWhileLost\" must be true or false");
        target->hideChildrenWhileLost = it->get<bool>();
        base.erase("hideChildrenWhileLost");
    }
    if (const Status read = tracking::readTrackedImageTargetFields(base, *target); !read) return read.error();
    return std::unique_ptr<Component>(std::move(target));
}

Result<std::unique_ptr<Component>> readARObjectEvent(const json& fields, const ComponentReadContext&) {
    auto event = std::make_unique<ARObjectEvent>();
    // Only the entry names are stored here; bindClips loads the clips later, when the package is
    // known. A missing field leaves its entry empty, which bindClips skips.
    for (const auto& [name, field] : {std::pair{"infoClip", &event->infoClipEntry}, std::pair{"voiceClip", &event->voiceClipEntry}}) {
        if (auto it = fields.find(name); it != fields.end()) {
            if (!it->is_string()) return fail("ARObjectEvent \"", name, "\" must be the entry name of a sound clip");
            *field = it->get<std::string>();
        }
    }
    return std::unique_ptr<Component>(std::move(event));
}

}  // namespace

Status registerARComponents(ComponentRegistry& registry) {
    // ImageTracker stands for the tracker's whole set: if it is present, none of that set is
    // registered here. The checks are separate, so a call after a partial failure adds only what
    // is still absent.
    if (!registry.find("ImageTracker")) {
        if (const Status added = tracking::registerTrackingComponents(registry); !added) return added;
    }
    if (!registry.find("SelfImageTargetController")) {
        const Status added = registry.add(
            {"SelfImageTargetController",
             {"sourceKind", "sourcePath", "targetName", "physicalWidth", "hideChildrenWhileLost"},
             readSelfImageTarget,
             "The AR view's image target (the templates MessageImageTarget and MessageDataTarget): when its picture is "
             "recognised its AR object stands on it and \"MSG_AR_Reg_\" + its name goes to the host; when lost, "
             "\"MSG_AR_Lost\" and a copy of the object in the front model view.",
             {{"sourceKind", "\"pictureFile\" or \"targetDataFile\" (.etd, from velmo-targetc compile)"},
              {"sourcePath", "the picture or target data file (the AR controller sets it)"},
              {"targetName", "the name it is reported by (the AR controller sets it)"},
              {"physicalWidth", "the printed picture's width in world units, more than 0"},
              {"hideChildrenWhileLost", "true: its children are inactive while the picture is not recognised"}}});
        if (!added) return added;
    }
    if (!registry.find("ARObjectEvent")) {
        return registry.add({"ARObjectEvent",
                             {"infoClip", "voiceClip"},
                             readARObjectEvent,
                             "The root of an AR object: its clips, its model's action, a touch released on it (action, then voice).",
                             {{"infoClip", "the information clip's entry in the AR package, played when the picture is recognised"},
                              {"voiceClip", "the voice clip's entry in the AR package (playVoice)"}}});
    }
    return {};
}

}  // namespace velmo

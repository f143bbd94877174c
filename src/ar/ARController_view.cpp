// The front model view and the commands for the object in view.
#include "ar/ARController.h"
#include "ar/ARObjectEvent.h"
#include "audio/SoundPlayer.h"
#include "camera/RotateByCamera.h"
#include "platform/assets/resources.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace velmo {

// With no front model this returns before StopFX, so a call on an empty view leaves the effect
// channel playing.
void ARController::clearFrontModel() {
    if (!currentFrontModelObject) return;
    SoundPlayer::StopFX();
    scene().destroy(*currentFrontModelObject);
    currentFrontModelObject.reset();
}

void ARController::hideViewModel() {
    if (ARViewCamera) ARViewCamera->setActive(false);
    clearFrontModel();
}

void ARController::resetCameraPos() {
    if (!ARViewCamera) return;
    ARViewCamera->setRotation(quatFromEulerDegrees(orgCameraRotation));
    ARViewCamera->setPosition(orgCameraPos);
}

// Both showViewModel overloads start here, so a new model meets an active camera at its stored
// pose and an empty container. The view camera and the orbit component may each be missing; the
// other steps still run.
void ARController::initModelView() {
    if (ARViewCamera) ARViewCamera->setActive(true);
    resetCameraPos();
    Ref<RotateByCamera> orbit = RotateByCamera::Instance();
    if (orbit) orbit->cameraObject = ARViewCamera;
    clearFrontModel();
    if (orbit) orbit->resetRotation();
    // A scale left on the container would otherwise carry over to the next model placed under it.
    if (modelContainer) modelContainer->setLocalScale(glm::vec3(1.0f));
}

void ARController::resetModelObjectPos() {
    SceneObject* model = currentFrontModelObject.get();
    if (!model) return;
    // The parent comes first because the local scale set below is relative to it.
    model->setParent(modelContainer.get());
    model->setSiblingIndex(0);
    model->setPosition(glm::vec3(0.0f));
    model->setLocalScale(glm::vec3(1.0f));
    model->setEulerAngles(glm::vec3(0.0f));
}

void ARController::showViewModel(SceneObject& obj) {
    // Taken before initModelView, which destroys the current front model, so the check after it
    // can tell whether obj still exists.
    const Ref<SceneObject> shown = obj.ref();
    initModelView();
    // Clearing the previous front model may have been this very object.
    if (!shown) return;
    obj.setActive(true);
    changeLayer(obj, "ViewModel");
    currentFrontModelObject = shown;
    resetModelObjectPos();
}

// The old model goes before the template is looked up, so a name that is not found leaves the view
// empty. The copy keeps its template's layers; only the other overload calls changeLayer.
void ARController::showViewModel(const std::string& modelName) {
    initModelView();
    const Ref<SceneObject> modelTemplate = resources ? resources->objectTemplate("Models/" + modelName) : Ref<SceneObject>();
    if (!modelTemplate) {
        logLine("Init model failed:", modelName);
        return;
    }
    currentFrontModelObject = scene().instantiate(*modelTemplate).ref();
    resetModelObjectPos();
}

void ARController::changeLayer(SceneObject& trans, const std::string& targetLayer) {
    const int layer = scene().layerFromName(targetLayer);
    if (layer < 0) {
        logLine("Layer ", targetLayer, " is not exist !");
        return;
    }
    // A lambda cannot name itself, so it receives itself as an argument to recurse through the
    // children.
    auto move = [layer](auto& self, SceneObject& object) -> void {
        object.setLayer(layer);
        for (SceneObject* child : object.children()) self(self, *child);
    };
    move(move, trans);
}

// --- commands for the object in view -----------------------------------------------------------

ARObjectEvent* ARController::objectInView() const {
    // A tracked object wins over the front model. If it has no ARObjectEvent the result is null,
    // without falling back to the front model.
    SceneObject* object = currentARObject ? currentARObject.get() : currentFrontModelObject.get();
    return object ? object->getComponent<ARObjectEvent>() : nullptr;
}

void ARController::playSound() {
    if (ARObjectEvent* event = objectInView()) event->playInfoSound();
}

void ARController::playVoice() {
    if (ARObjectEvent* event = objectInView()) event->playVoiceSound();
}

void ARController::playAction() {
    if (ARObjectEvent* event = objectInView()) event->playAction();
}

void ARController::doubleTap() {
    playAction();
    playVoice();
}

}  // namespace velmo

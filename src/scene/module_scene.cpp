#include "scene/module_scene.h"

#include "audio/SoundPlayer.h"
#include "platform/audio/audio_backend.h"
#include "viewer/ModelController.h"

namespace velmo {

ModuleScene buildModuleScene(Scene& scene) {
    ModuleScene built;

    SceneObject& bridgeObject = scene.createObject(kBridgeObjectName);
    JavaAPI& bridge = bridgeObject.addComponent<JavaAPI>();
    built.javaApi = refTo(bridge);

    SceneObject& modelObject = scene.createObject("ModelObject");
    SceneObject& modelCamera = scene.createObject("ModelCamera", &modelObject);
    built.modelObject = modelObject.ref();
    built.modelCamera = modelCamera.ref();

    SceneObject& arObject = scene.createObject("ARObject");
    SceneObject& arCamera = scene.createObject("ARCamera", &arObject);
    built.arObject = arObject.ref();
    built.arViewCamera = arCamera.ref();

    built.mainObjectContainer = scene.createObject("mainObjectContainer").ref();

    SceneObject& canvas = scene.createObject("Canvas");
    SceneObject& errorPanel = scene.createObject("ErrorPanel", &canvas);
    SceneObject& errorTextObject = scene.createObject("ErrorText", &errorPanel);
    built.errorPanel = errorPanel.ref();
    built.errorText = refTo(errorTextObject.addComponent<UiText>());

    bridge.ARViewCamera = built.arViewCamera;
    bridge.ARObject = built.arObject;
    bridge.ModelObject = built.modelObject;
    bridge.errorPanel = built.errorPanel;
    bridge.errorText = built.errorText;
    bridge.mainObjectContainer = built.mainObjectContainer;

    // Controllers, one line each. Each publishes its class-level Instance when its object
    // is created; one under ARObject does so when the AR view is first entered.
    scene.createObject("ModelController", &modelObject).addComponent<ModelController>().mainCamera = built.modelCamera;
    scene.createObject("SoundPlayer").addComponent<SoundPlayer>();

    // Audio follows module time: the current backend catches up once per frame.
    scene.addRenderPass([&scene] { audioBackend()->update(scene.clock().monotonicNanos()); });

    arObject.setActive(false);
    return built;
}

}  // namespace velmo

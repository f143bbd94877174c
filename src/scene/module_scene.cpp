#include "scene/module_scene.h"

#include "platform/render/components.h"
#include "viewer/ModelController.h"

namespace velmo {

ModuleScene buildModuleScene(Scene& scene) {
    ModuleScene built;

    SceneObject& bridgeObject = scene.createObject(kBridgeObjectName);
    JavaAPI& bridge = bridgeObject.addComponent<JavaAPI>();
    built.javaApi = refTo(bridge);

    // The global sky material and the one light.
    scene.createObject("RenderSettings").addComponent<RenderSettings>();
    SceneObject& light = scene.createObject("Directional Light");
    light.setLocalEulerAngles({50.0f, -30.0f, 0.0f});
    light.addComponent<Light>();

    SceneObject& modelObject = scene.createObject("ModelObject");
    SceneObject& modelCamera = scene.createObject("ModelCamera", &modelObject);
    built.modelObject = modelObject.ref();
    built.modelCamera = modelCamera.ref();
    // 3D mode at start: the model view's camera clears to the sky, looking at the model holder.
    modelCamera.setLocalPosition({0.0f, 1.0f, -5.0f});
    modelCamera.addComponent<Camera>().clearFlags = CameraClear::sky;

    SceneObject& arObject = scene.createObject("ARObject");
    SceneObject& arCamera = scene.createObject("ARCamera", &arObject);
    arCamera.addComponent<Camera>().clearFlags = CameraClear::solidColor;
    built.arObject = arObject.ref();
    built.arViewCamera = arCamera.ref();

    built.mainObjectContainer = scene.createObject("mainObjectContainer").ref();

    SceneObject& canvas = scene.createObject("Canvas");
    canvas.setLayer(scene.layerFromName("UI"));
    canvas.addComponent<UiCanvas>();
    SceneObject& errorPanel = scene.createObject("ErrorPanel", &canvas);
    // A dark band across the middle of the screen with the error text in white.
    auto& panelRect = errorPanel.addComponent<UiRect>();
    panelRect.anchorMin = {0.1f, 0.35f};
    panelRect.anchorMax = {0.9f, 0.65f};
    errorPanel.addComponent<UiImage>().color = {0.08f, 0.08f, 0.1f, 0.85f};
    SceneObject& errorTextObject = scene.createObject("ErrorText", &errorPanel);
    built.errorPanel = errorPanel.ref();
    auto& errorText = errorTextObject.addComponent<UiText>();
    errorText.fontSize = 56.0f;
    built.errorText = refTo(errorText);

    bridge.ARViewCamera = built.arViewCamera;
    bridge.ARObject = built.arObject;
    bridge.ModelObject = built.modelObject;
    bridge.errorPanel = built.errorPanel;
    bridge.errorText = built.errorText;
    bridge.mainObjectContainer = built.mainObjectContainer;

    // Controllers, one line each. Each publishes its class-level Instance when its object
    // is created; one under ARObject does so when the AR view is first entered.
    scene.createObject("ModelController", &modelObject).addComponent<ModelController>().mainCamera = built.modelCamera;

    arObject.setActive(false);
    return built;
}

}  // namespace velmo

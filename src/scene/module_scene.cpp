#include "scene/module_scene.h"

#include "audio/SoundPlayer.h"
#include "camera/RotateByCamera.h"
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
    // The camera looks along +Z at the holder from 6 units behind and 1 above, the placement
    // the orbit camera keeps it at.
    modelCamera.setPosition({0.0f, 1.0f, -6.0f});
    SceneObject& modelHolder = scene.createObject("ModelHolder", &modelObject);
    // The holder's own first child: a plain load puts the model after it (and the view
    // commands then act on it), a scrambled load before it; with it a shown model makes
    // two children, so resetView resets the model's scale and the orbit.
    scene.createObject("ModelStage", &modelHolder);
    built.modelObject = modelObject.ref();
    built.modelCamera = modelCamera.ref();
    built.modelHolder = modelHolder.ref();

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
    // The wiring goes in before the component is attached: creation reads it.
    auto viewer = std::make_unique<ModelController>();
    viewer->mainCamera = built.modelCamera;
    viewer->mainObject = built.modelHolder;
    scene.createObject("ModelController", &modelObject).attach(std::move(viewer));
    // The orbit camera sits on the bridge's object, whose only "doubleTap" receiver is the
    // bridge: a double tap plays voice and action once, in the active view.
    auto orbit = std::make_unique<RotateByCamera>();
    orbit->mainObject = built.modelHolder;
    orbit->cameraObject = built.modelCamera;
    bridgeObject.attach(std::move(orbit));
    scene.createObject("SoundPlayer").addComponent<SoundPlayer>();

    // Audio follows module time: the current backend catches up once per frame.
    scene.addRenderPass([&scene] { audioBackend()->update(scene.clock().monotonicNanos()); });

    arObject.setActive(false);
    return built;
}

}  // namespace velmo

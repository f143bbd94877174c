#include "module/module_scene.h"

#include "ar/SelfImageTargetController.h"
#include "ar/camera_background.h"
#include "audio/SoundPlayer.h"
#include "camera/RotateByCamera.h"
#include "module/module_components.h"
#include "platform/assets/resources.h"
#include "platform/audio/audio_backend.h"
#include "platform/log.h"
#include "platform/render/components.h"
#include "platform/tracking/frame_source.h"
#include "viewer/EnvironmentParts.h"
#include "viewer/ModelController.h"

namespace velmo {

namespace {

uint32_t layerBit(const Scene& scene, std::string_view name) {
    const int layer = scene.layerFromName(name);
    return layer >= 0 && layer < 32 ? 1u << layer : 0u;
}

// The AR view: the tracker's camera with the camera frame behind it, the front model view's
// camera over it, the tracker, the containers and the controller (its Instance is published
// here, while the root is still active; it starts when the view is first entered).
void buildARView(Scene& scene, SceneObject& arObject, ModuleScene& built) {
    SceneObject& trackerObject = scene.createObject("ImageTracker", &arObject);
    auto& tracker = trackerObject.addComponent<tracking::ImageTracker>();
    tracker.setFrameSource(std::make_shared<tracking::PushedFrameSource>());
    built.arTracker = refTo(tracker);

    SceneObject& arCamera = scene.createObject("ARCamera", &arObject);
    auto& camera = arCamera.addComponent<Camera>();
    camera.clearFlags = CameraClear::solidColor;
    camera.backgroundColor = {0.0f, 0.0f, 0.0f, 1.0f};
    camera.nearClipPlane = 0.05f;
    camera.cullingMask = ~(layerBit(scene, "ViewModel") | layerBit(scene, "UI"));
    tracker.arCamera = arCamera.ref();
    arCamera.addComponent<ARCameraView>().tracker = refTo(tracker);
    built.arCamera = arCamera.ref();

    // The front model view: the orbit camera's placement (6 behind and 1 above the centre,
    // looking along +Z), drawing only the front model over the AR camera's picture.
    SceneObject& viewCamera = scene.createObject("ARViewCamera", &arObject);
    viewCamera.setPosition({0.0f, 1.0f, -6.0f});
    auto& frontCamera = viewCamera.addComponent<Camera>();
    frontCamera.clearFlags = CameraClear::depthOnly;
    frontCamera.depth = 1.0f;
    frontCamera.cullingMask = layerBit(scene, "ViewModel");
    built.arViewCamera = viewCamera.ref();

    SceneObject& targets = scene.createObject("ImageTargets", &arObject);
    SceneObject& modelContainer = scene.createObject("ModelContainer", &arObject);

    auto controller = std::make_unique<ARController>();
    controller->tracker = refTo(tracker);
    controller->messageImageTargetContainer = targets.ref();
    controller->modelContainer = modelContainer.ref();
    controller->ARViewCamera = viewCamera.ref();
    Result<std::shared_ptr<BuiltInResources>> resources = BuiltInResources::openDefault();
    if (resources) {
        controller->resources = std::move(resources).value();
    } else {
        logLine("built-in resources unavailable:", resources.message());
    }
    built.arController = refTo(static_cast<ARController&>(scene.createObject("ARController", &arObject).attach(std::move(controller))));
}

}  // namespace

ModuleScene buildModuleScene(Scene& scene) {
    scene.defineLayer("ViewModel", kViewModelLayer);
    ModuleScene built;
    // Environment and AR templates name these component types.
    registerModuleComponents();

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
    // The camera looks along +Z at the holder from 6 units behind and 1 above, the placement
    // the orbit camera keeps it at.
    modelCamera.setPosition({0.0f, 1.0f, -6.0f});
    SceneObject& modelHolder = scene.createObject("ModelHolder", &modelObject);
    // The holder's own first child: a plain load puts the model after it (and the view
    // commands then act on it), a scrambled load before it; with it a shown model makes
    // two children, so resetView resets the model's scale and the orbit.
    scene.createObject("ModelStage", &modelHolder);
    // A soft shadow under the model, drawn while no environment is around it.
    modelHolder.addComponent<ContactShadow>();
    built.modelObject = modelObject.ref();
    built.modelCamera = modelCamera.ref();
    built.modelHolder = modelHolder.ref();
    // 3D mode at start: the model view's camera clears to the sky.
    modelCamera.addComponent<Camera>().clearFlags = CameraClear::sky;
    // The flat background: a camera of its own with a full-screen image, active only in flat
    // background mode (off in the 3D mode the viewer starts in). It draws before the model
    // camera and only its canvas (nothing 3D is on the UI layer); the model camera then
    // clears depth only and draws the model over the picture.
    SceneObject& bgCamera = scene.createObject("BGCamera", &modelObject);
    auto& bgCameraComponent = bgCamera.addComponent<Camera>();
    bgCameraComponent.clearFlags = CameraClear::solidColor;
    bgCameraComponent.depth = -1.0f;
    const int uiLayer = scene.layerFromName("UI");
    bgCameraComponent.cullingMask = uiLayer >= 0 && uiLayer < 32 ? 1u << uiLayer : 0u;
    SceneObject& bgCanvas = scene.createObject("BGCanvas", &bgCamera);
    bgCanvas.setLayer(scene.layerFromName("UI"));
    auto& bgCanvasComponent = bgCanvas.addComponent<UiCanvas>();
    bgCanvasComponent.sortingOrder = -1;
    bgCanvasComponent.renderMode = UiCanvasMode::camera;
    bgCanvasComponent.worldCamera = refTo(bgCameraComponent);
    SceneObject& bgImageObject = scene.createObject("BGImage", &bgCanvas);
    bgImageObject.setLayer(scene.layerFromName("UI"));
    auto& bgImage = bgImageObject.addComponent<UiImage>();
    bgImage.fit = UiImageFit::cover;
    bgCamera.setActive(false);

    SceneObject& arObject = scene.createObject("ARObject");
    built.arObject = arObject.ref();
    buildARView(scene, arObject, built);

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
    // The wiring goes in before the component is attached: creation reads it.
    auto viewer = std::make_unique<ModelController>();
    viewer->mainCamera = built.modelCamera;
    viewer->mainObject = built.modelHolder;
    viewer->bgImage = refTo(bgImage);
    viewer->bgCameraObject = bgCamera.ref();
    // The built-in resources, opened once: environments and panels come from there.
    Result<std::shared_ptr<BuiltInResources>> resources = BuiltInResources::openDefault();
    if (!resources) logLine("built-in resources unavailable:", resources.message());
    // The terrain, the environment root and the sky and ground textures.
    addEnvironmentParts(scene, &modelObject, *viewer, resources ? resources.value() : nullptr);
    scene.createObject("ModelController", &modelObject).attach(std::move(viewer));
    // The orbit camera sits on the bridge's object, whose only "doubleTap" receiver is the
    // bridge: a double tap plays voice and action once, in the active view.
    auto orbit = std::make_unique<RotateByCamera>();
    orbit->mainObject = built.modelHolder;
    orbit->cameraObject = built.modelCamera;
    bridgeObject.attach(std::move(orbit));
    scene.createObject("SoundPlayer").addComponent<SoundPlayer>();

    // The on-screen panels; the developer load buttons' loaders sit on the bridge's object,
    // so their commands take the host's route.
    built.panels = addPanels(scene, bridgeObject, resources ? resources.value() : nullptr);

    // Audio follows module time: the current backend catches up once per frame.
    scene.addRenderPass([&scene] { audioBackend()->update(scene.clock().monotonicNanos()); });

    arObject.setActive(false);
    return built;
}

}  // namespace velmo

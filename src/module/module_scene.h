// The module's scene, built in code: the objects the subsystems need and the wiring of
// their public fields.
//
//   JavaAPI                 the host bridge (the host addresses its commands to this name)
//                           and the orbit camera (RotateByCamera)
//   RenderSettings          the global sky material (texture property "_Tex")
//   Directional Light       the one light
//   ModelObject             root of the model view, active at start
//     ModelCamera           the model view's camera object (clears to the sky)
//     ModelHolder           the model holder (ModelController.mainObject, the orbit centre)
//       ModelStage          an empty first child (see module_scene.cpp)
//     BGCamera              the flat background's camera, inactive in 3D mode
//       BGCanvas
//         BGImage           ModelController.bgImage
//     Terrain               the outdoor ground (ModelController.terrain), hidden at start
//     EnviromentObject      the environment root (ModelController.enviromentObject)
//     ModelController       the model viewer
//   ARObject                root of the AR view, inactive at start
//     ARCamera              the tracker's camera, placed from the target's pose: the camera
//                           frame behind (ARCameraView), then the AR objects
//     ARViewCamera          the front model view's camera (JavaAPI.ARViewCamera and
//                           ARController.ARViewCamera): only the layer "ViewModel", over
//                           the AR camera's picture
//     ImageTracker          the image-target tracker, fed by the host's camera frames
//                           (Velmo.pushCameraFrame) unless a tool sets another source
//     ImageTargets          ARController.messageImageTargetContainer
//     ModelContainer        ARController.modelContainer: parent of the front model
//     ARController          the AR view's controller
//   mainObjectContainer     wired into the bridge; nothing uses it
//   SoundPlayer             the sound player and its three audio sources
//   Canvas                  the screen-space UI
//     ErrorPanel            the error panel (hidden by the bridge at start): a dark band
//       ErrorText           its text element, white
//   PanelCanvas             the message toast, the model icon bar and the developer load
//                           buttons, under the error panel (panels/panel_scene.h); the
//                           loaders (RuntimeModelLoader, RuntimeARLoader) sit on JavaAPI
//
// Controllers are added in one place, one line each (see module_scene.cpp).
//
// Ownership: the scene owns every object; ModuleScene holds handles only.
// Thread safety: main thread only (the thread that steps the scene).
#pragma once

#include <string>

#include "bridge/JavaAPI.h"
#include "bridge/bridge_identity.h"
#include "ar/ARController.h"
#include "panels/panel_scene.h"
#include "platform/ref.h"
#include "platform/scene.h"
#include "platform/tracking/image_tracker.h"
#include "platform/ui_text.h"

namespace velmo {

struct ModuleScene {
    Ref<JavaAPI> javaApi;
    Ref<SceneObject> modelObject;
    Ref<SceneObject> modelCamera;
    Ref<SceneObject> modelHolder;
    Ref<SceneObject> arObject;
    Ref<SceneObject> arViewCamera;
    Ref<SceneObject> arCamera;
    Ref<tracking::ImageTracker> arTracker;
    Ref<ARController> arController;
    Ref<SceneObject> mainObjectContainer;
    Ref<SceneObject> errorPanel;
    Ref<UiText> errorText;
    PanelObjects panels;
};

// The layer of the front model view.
inline constexpr int kViewModelLayer = 8;

// Builds the objects above in `scene`, and registers the component types the module's
// templates name (once per process).
ModuleScene buildModuleScene(Scene& scene);

}  // namespace velmo

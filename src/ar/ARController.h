// ARController: the controller of the AR view. The host bridge empties the view with
// clearAll, hands it the host's AR list (setARScanImage), asks for photos (takePhoto) and
// forwards the action, sound and voice commands for the object in view.
//
// The AR list is one text of entries separated by "," and taken exactly as they stand (no
// blank trimmed; an empty entry is an entry). An entry ending in ".dat" (exact case) names
// an AR package; only the first such entry of a list is loaded. Every other entry is a
// picture file and becomes a picture target: a copy of the resource template
// "MessageImageTarget" named after the file (getNameFromPath), under
// `messageImageTargetContainer` at the world origin, its source path set to the entry and
// then its tracker to `tracker`. The AR package P (its file name up to the first ".") is a
// scrambled package whose "Config.txt" lists package targets N; each one's target data is
// the package entry "Assets/Models/" + P + "/Data/" + N + ".bytes", extracted once into the
// target data cache FileUtils::getCacheFolder() + "ARData/" + P + "/" + N + ".etd" and
// reused on later loads, and becomes a copy of "MessageDataTarget" named N. Everything is
// made, and "MSG_Load_AR_Complete" is sent, inside the setARScanImage call.
//
// Failures (each loses only its own part; the completion message is always sent):
//   AR package missing, unreadable, under 1024 bytes or not a package
//                                     "加载AR文件失败" on the error panel, no package targets
//   package without "Config.txt"      silently no package targets; the package stays loaded
//   a Config entry without data       skipped silently
//   a Config entry or package name that could leave the cache folder ("/", "\", "..",
//   NUL or another control character) skipped with the log line
//                                     "AR target name not safe for the cache:" + name
//   a cached ".etd" the tracker cannot read
//                                     extracted again from the package, once
//   target data that cannot be written
//                                     "save AR target data error:" + reason, no target
//   a resource template missing       "AR target template missing:" + name; no target of
//                                     that kind
//
// The front model view (ARController_view.cpp): when a target is lost, a copy of its AR
// object is shown to `ARViewCamera` under `modelContainer` on the layer "ViewModel" and the
// orbit camera turns that camera round it; a found target hides it again. playSound,
// playVoice, playAction and doubleTap act on the ARObjectEvent of `currentARObject`, or
// else of the front model.
//
// Photos (ARController_photo.cpp): takePhoto(path) captures the finished picture of the
// frame in which it was asked for, the middle three quarters of the screen's width at full
// height (columns W / 8 to W / 8 + 3W / 4 - 1), as a JPEG of quality 80 written to exactly
// that path through a temporary file renamed over it, and then sends
// "MSG_Save_Photo_Complete". One capture at a time: a request during one is dropped. A
// capture that fails (no renderer, a screen under 4 x 1 pixels, a failed read, encode or
// write, the AR view closed before the end of the frame) logs "take photo error:" + reason,
// sends nothing, leaves no file behind and ends the capture state.
//
// Ownership: the controller owns the AR package (`arPackage`), the targets under the target
// container with their AR objects, and the front model; clearAll releases all of them.
// Instance: set when the controller's scene object is created, cleared when it is
// destroyed. The bridge's operations are virtual so the bridge's tests can watch them.
//
// Thread safety: main thread only.
#pragma once

#include <glm/vec3.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/class_instance.h"
#include "platform/clock.h"
#include "platform/component.h"
#include "platform/ref.h"
#include "platform/routine.h"
#include "platform/scene_object.h"

namespace velmo {

class AssetPackage;
class BuiltInResources;
namespace tracking {
class ImageTracker;
}

class ARController : public CopyableComponent<ARController> {
public:
    static Ref<ARController> Instance() { return instance_.get(); }

    // Scene wiring.
    Ref<tracking::ImageTracker> tracker;       // every target made here is attached to it
    Ref<SceneObject> messageImageTargetContainer;  // parent of every target
    Ref<SceneObject> modelContainer;           // parent of the front model
    Ref<SceneObject> ARViewCamera;             // the front model view's camera; hidden at start
    // Set at run time.
    Ref<SceneObject> currentARObject;          // the AR object of the target recognised last
    std::shared_ptr<AssetPackage> arPackage;   // the loaded AR package, if any
    // Where the two target templates come from (the module's built-in resources).
    std::shared_ptr<BuiltInResources> resources;

    // --- AR list and package (the bridge's calls) -----------------------------------------
    virtual void setARScanImage(const std::string& fileStr);
    virtual void clearAll();
    static std::string getNameFromPath(const std::string& filePath);
    void loadAREncryAssetHandle(const std::string& resUrl);
    std::shared_ptr<AssetPackage> getEncryAssetFromFile(const std::string& resUrl);

    // --- front model view -----------------------------------------------------------------
    void clearFrontModel();
    void hideViewModel();
    void resetCameraPos();
    void initModelView();
    void resetModelObjectPos();
    void showViewModel(SceneObject& obj);
    void showViewModel(const std::string& modelName);
    void changeLayer(SceneObject& trans, const std::string& targetLayer);
    virtual void playSound();
    virtual void playVoice();
    virtual void playAction();
    void doubleTap();

    // --- photos ---------------------------------------------------------------------------
    virtual void takePhoto(const std::string& savePath);
    void takePhotoToCache();
    void setSavePhotoPath(const std::string& path);
    // The file name takePhotoToCache uses at local time `local`: "photo_" + T + ".jpg", T the
    // 100-ns ticks since 0001-01-01 00:00 (proleptic Gregorian) of that local time, whose
    // part below a second is `ticksInSecond` (0..9999999; the milliseconds of `local` are
    // not used).
    static std::string photoName(const DateTime& local, int64_t ticksInSecond);

    // --- state, for tools and tests --------------------------------------------------------
    Ref<SceneObject> frontModel() const { return currentFrontModelObject; }
    bool takingPhoto() const { return isTakingPhoto; }
    const std::string& photoFolder() const { return savePhotoPath; }

    // --- component hooks --------------------------------------------------------------------
    void onCreate() override;
    void onEnable() override;
    void start() override;
    void onDisable() override;
    void onDestroy() override;
    bool receive(std::string_view method, const std::optional<std::string>& argument) override;
    void remapRefs(const RefRemapper& remapper) override;

private:
    Routine loadARHandle(std::string fileStr);
    Routine takePhotoHandle(std::string savePath);
    // Makes a target from a template copy: name, parent, origin, source path, tracker.
    void makeTarget(const SceneObject& targetTemplate, const std::string& name, const std::string& sourcePath);
    // The target data file of package target `name`, extracted when missing or unreadable;
    // empty when there is none to be had.
    std::string targetDataFile(const std::string& folder, const std::string& packageName, const std::string& name);
    Ref<SceneObject> resourceTemplate(const std::string& name);
    // The ARObjectEvent of the object in view (current AR object, else the front model).
    class ARObjectEvent* objectInView() const;

    static inline ClassInstance<ARController> instance_;

    Ref<SceneObject> currentFrontModelObject;
    bool isTakingPhoto = false;
    std::string savePhotoPath;
    glm::vec3 orgCameraPos{0.0f};
    glm::vec3 orgCameraRotation{0.0f};
    std::string msgSavePhotoComplete = "MSG_Save_Photo_Complete";
    std::string msgLoadARComplete = "MSG_Load_AR_Complete";
};

}  // namespace velmo

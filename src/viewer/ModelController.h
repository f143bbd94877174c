// ModelController: the controller of the model view. The host bridge hands it the model
// view's commands; it loads a model package and places its model, shows the package's
// background picture, keeps the model's information and voice clips, turns and scales the
// view and plays the model's action, sound and voice.
//
// Loading. loadAsset(path) clears the previous model, puts the camera back and starts one of
// two frame routines on the path: a path containing ".dat" anywhere (exact case, tested
// first) is a scrambled package, one containing ".asset" a plain one. The model's name M is
// the file name up to its first "." ("Cat.hd.dat" gives "Cat"). Each routine opens the
// package (the open finishes within the call: the file is mapped and its directory read),
// hands the rest of the loading to worker threads (model_preparation.h: glTF files,
// pictures, clips), resumes on the first frame after they finished, copies the template
// M + ".objt" under `mainObject` at the origin (scrambled: as its first child, plain: as its
// last), shows "BGImage.png" on `bgImage`, starts M + ".mp3" on the main effect channel and
// keeps M + "_voice.mp3"; no frame meanwhile waits for the workers. A scrambled load
// reports "MSG_Load_Model_Complete" or "MSG_Load_Model_Error" to the host; a plain load
// reports nothing and logs how long it took ("load normal file time is:" + milliseconds).
//
// Failures (error panel text, host message):
//   no file at the path                         "文件不存在", "MSG_Load_Model_Error"
//   neither ".dat" nor ".asset" in the path     "文件路径错误", none
//   scrambled file under 1024 bytes             "加载文件失败(文件空)", "MSG_Load_Model_Error"
//   scrambled file unreadable or not a package  "加载文件失败", "MSG_Load_Model_Error"
//   plain file that does not open               "加载文件失败", none
//   package without M + ".objt"                 "加载文件失败", and "MSG_Load_Model_Error"
//                                               when scrambled; the package stays open
//                                               until the next clear
// Every failure is a value; nothing here throws or crashes on a file's bytes.
//
// Overlapping loads. Each load routine carries a generation number; clearAsset and every
// new loadAsset start a new generation and cancel the jobs of the load they supersede that
// have not started. A routine that resumes into a newer generation has been superseded: it
// unloads what it opened and sends nothing.
//
// Ownership. The controller owns at most one open package (`modelPackage`), one model copy
// (`showObject`), the two clips, the flat background sprite and the package picture's
// sprite on `bgImage`; clearAsset releases all of them, the package last. It also owns the
// environment copy under `enviromentObject` (clearEnviroment destroys it; so does clearAsset
// in 3D mode); the sky and ground textures belong to the sky material and the terrain once
// set, and the environment's loop to the sound player.
//
// Workers: the controller's own pool (Workers::defaultThreads threads), made at the first
// load; useWorkers() puts another one in its place (tests hand in a manual one).
//
// Instance: set when the controller's scene object is created, cleared when it is destroyed.
// The command operations are virtual so the bridge's tests can watch where commands go.
//
// Thread safety: main thread only.
#pragma once

#include <glm/vec3.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/class_instance.h"
#include "platform/component.h"
#include "platform/ref.h"
#include "platform/routine.h"
#include "platform/scene_object.h"
#include "viewer/model_preparation.h"
#include "viewer/TextureSource.h"

namespace velmo {

class AssetPackage;
class BuiltInResources;
class SoundClip;
class Terrain;
class UiImage;
struct Sprite;

class ModelController : public CopyableComponent<ModelController> {
public:
    static Ref<ModelController> Instance() { return instance_.get(); }

    // Scene wiring.
    Ref<SceneObject> canvasTransform;  // wired; nothing uses it
    Ref<SceneObject> mainCamera;       // the model view's camera object
    Ref<UiImage> bgImage;              // full-screen image: flat background, package picture
    Ref<SceneObject> bgCameraObject;   // the camera that renders the flat background
    Ref<SceneObject> mainObject;       // the model holder: parent of the model copy
    Ref<SceneObject> enviromentObject; // parent of the environment copies

    // --- loading (host commands) ------------------------------------------------------------
    virtual void loadAsset(const std::string& url);
    virtual void loadLocalAsset(const std::string& localFile);
    virtual void clearAsset();
    void unloadAsset() { clearAsset(); }
    void downloadCallBack() { loadLocalAsset(currentAssetLocalFile); }

    // --- view transforms and actions --------------------------------------------------------
    virtual void resetView();
    virtual void rotate(const std::string& angleStr);
    virtual void rotateUpDown(const std::string& angleStr);
    virtual void scale(const std::string& sStr);
    virtual void setRotation(const std::string& roStr);
    virtual void setScale(const std::string& sStr);
    void setCameraHeight(const std::string& mStr);
    void setCameraPosition(const std::string& str);
    virtual void playAction();
    virtual void playSound();
    virtual void playVoice();
    void doubleTap();
    void enableSound(const std::string& flag);
    void stopSound();

    // --- backgrounds and environments (ModelController_environments.cpp) --------------------
    // Two modes. Flat: a picture file fills the screen behind the model (bgCameraObject
    // draws bgImage, the model camera clears depth only, the environment root is off). 3D
    // (the initial mode): the model camera clears to the sky, the environment root is on
    // and holds at most one environment copy from the built-in resources
    // ("Enviroments/" + name), with the sky and, outdoors, the terrain ground set for it.
    //
    // setEnviromentType(type): 3D mode; heights (type containing "Sea" or "Bird": terrain
    // at y -1.5 and root at -1.5; else "Table": terrain at -3.1; else 0); then the first
    // catalogue keyword that `type` contains (exact case, catalogue order, so "CityFarm"
    // is the city) picks the environment, its sky (skyboxTextures) and, outdoors, its
    // ground (terrainTextures) or, when `type` contains "Lite", its variant without
    // ground. A type without a keyword changes only mode and heights. An index outside its
    // array skips that texture (logged); a missing template shows nothing (silently).
    // "Bird" is a height keyword only.
    //
    // Flat mode with the picture file at `url` (PNG or JPEG): the background camera on, the
    // terrain hidden, the environment off and cleared, the model camera clearing depth only
    // so the picture stays behind the model. A picture that cannot be read or decoded
    // leaves bgImage as it was (after the mode switch); the previous picture is released
    // only once its successor decoded. Music keeps playing: an environment's loop goes on
    // behind the flat picture.
    virtual void setBgImage(const std::string& url);
    virtual void setEnviromentType(const std::string& type);
    // Destroys the environment copies and hides the terrain; mode, sky, camera setting,
    // environment root and the music channel stay.
    virtual void clearEnviroment();

    // Environment wiring (set by the module scene; tests set their own).
    Ref<Terrain> terrain;                         // the outdoor ground; its object is shown per environment
    std::vector<TextureSource> terrainTextures;   // ground textures, indices 0, 2, 3, 4, 5 used
    std::vector<TextureSource> skyboxTextures;    // sky panoramas, indices 0, 1, 2, 4, 5 used
    std::shared_ptr<BuiltInResources> resources;  // where environment templates come from

    // --- state, for tools and tests ---------------------------------------------------------
    Ref<SceneObject> shownObject() const { return showObject; }
    const std::shared_ptr<AssetPackage>& openPackage() const { return modelPackage; }
    const std::shared_ptr<SoundClip>& infoClip() const { return infoAudioClip; }
    const std::shared_ptr<SoundClip>& voiceClip() const { return modelVoiceClip; }
    const std::shared_ptr<const Sprite>& packagePicture() const { return packageSprite_; }
    const std::shared_ptr<const Sprite>& flatPicture() const { return bgImageSprite; }
    const std::vector<Ref<SceneObject>>& environments() const { return enviromentObjList; }
    bool threeDBackground() const { return is3DBg; }
    bool loading() const { return pendingLoads_ > 0; }
    // What the last load that placed a model cost (model_preparation.h).
    const ModelLoadReport& lastLoad() const { return lastLoad_; }
    void useWorkers(std::shared_ptr<Workers> workers) { workers_ = std::move(workers); }
    // Runs or waits for the load jobs queued or running, so that the next frame finds them
    // done: for drivers on a manual clock (velmo-preview's scripts, tests), whose module time
    // does not pass while the workers work.
    void finishLoadJobs();
    const glm::vec3& storedCameraPosition() const { return orgCameraPos; }
    const glm::vec3& storedCameraRotation() const { return orgCameraRotation; }

    // --- component hooks --------------------------------------------------------------------
    void onCreate() override;
    void onDestroy() override;
    bool receive(std::string_view method, const std::optional<std::string>& argument) override;
    void remapRefs(const RefRemapper& remapper) override;

private:
    Routine loadEncryAssetHandle(std::string resUrl, uint64_t generation);
    Routine loadNormalAssetHandle(std::string resUrl, uint64_t generation);
    // Starts loading the package's content on the workers.
    Operation<std::shared_ptr<const PreparedModel>> prepare(const std::shared_ptr<AssetPackage>& package,
                                                            const std::string& modelName);
    // Copies the template and takes picture and clips (from `prepared`); false when the
    // template is missing.
    bool placeModel(const std::string& modelName, bool firstSibling, const PreparedModel& prepared);
    // A new generation: waiting loads are superseded, their jobs not started are cancelled.
    void supersedeLoads();
    // Superseded routines release what they opened; true when `generation` is stale.
    bool superseded(uint64_t generation, const std::shared_ptr<AssetPackage>& opened) const;
    void failLoad(const std::string& text, bool sendError);

    // The parts that reach the audio and picture layers (ModelController_media.cpp).
    static std::shared_ptr<SoundClip> takeClip(const std::string& entry, const PreparedClip& prepared);
    static void playClip(const std::shared_ptr<SoundClip>& clip);
    static void releaseClip(std::shared_ptr<SoundClip>& clip);
    static void stopModelSounds();
    void showPackagePicture(const PreparedModel& prepared);
    void releasePackagePicture();
    void releaseFlatBackground();
    // Reads and decodes a picture file into a sprite (whole picture, centred pivot, 100
    // pixels per unit) kept in bgImageSprite; null (logged) when the file does not decode.
    std::shared_ptr<const Sprite> loadLocalImage(const std::string& filePath);
    // Replaces the environment copy under `parent` with one of "Enviroments/" + type
    // (ModelController_environments.cpp).
    void loadEnviroment(SceneObject* parent, const std::string& type);
    void setSky(size_t index);
    void setGround(size_t index);
    void showTerrain(bool shown);

    static inline ClassInstance<ModelController> instance_;

    Ref<SceneObject> showObject;
    std::string appDownLoadFolder;
    std::string currentAssetLocalFile;
    std::shared_ptr<AssetPackage> modelPackage;
    std::shared_ptr<SoundClip> infoAudioClip;
    std::shared_ptr<SoundClip> modelVoiceClip;
    std::shared_ptr<const Sprite> bgImageSprite;  // a flat background picture's sprite
    glm::vec3 orgCameraPos{0.0f};
    glm::vec3 orgCameraRotation{0.0f};
    bool is3DBg = true;
    std::string msgLoadModelComplete = "MSG_Load_Model_Complete";
    std::string msgLoadModelError = "MSG_Load_Model_Error";
    std::vector<Ref<SceneObject>> enviromentObjList;

    // The sprite made from the package's "BGImage.png", kept so clearAsset can take it off
    // bgImage before the package goes.
    std::shared_ptr<const Sprite> packageSprite_;
    uint64_t generation_ = 0;
    int pendingLoads_ = 0;
    std::shared_ptr<Workers> workers_;
    std::optional<JobGroup> loadJobs_;  // of the load now waiting for its jobs
    ModelLoadReport lastLoad_;
};

// The plain record of load parameters; nothing in the module creates or reads it.
struct LoadAssetPar {
    std::string modelFile;
    std::string bgImage;
    std::string rotation;
    std::string cameraHeight;
    std::string scale;
    std::string enviromentType;
    std::string enableSound;
};

// The environment catalogue's keywords, in the order setEnviromentType tests them.
std::span<const std::string_view> enviromentKeywords();

// "(x, y, z)": the text form of a vector in log lines, two decimals each.
std::string vectorText(const glm::vec3& v);

}  // namespace velmo

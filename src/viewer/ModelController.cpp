/*
 * Carries out the model viewer's operations, which can arrive by name through receive() and the
 * kCalls table. A load runs from loadAsset() through loadLocalAsset() into one of two routines,
 * which open the package, wait for the content that prepare() has loaded on workers, and then let
 * placeModel() put a copy into the scene. The number generation_ ties a waiting routine to the
 * request that started it: supersedeLoads() raises it, and a routine that resumes with an older
 * number gives up. modelPackage, showObject and the clips belong to the model in view and are
 * released together by clearAsset().
 */
#include "viewer/ModelController.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "audio/SoundPlayer.h"
#include "camera/RotateByCamera.h"
#include "files/TimeUtils.h"
#include "platform/animation/action_clip.h"
#include "platform/animation/animation_players.h"
#include "platform/animation/value_animation.h"
#include "platform/assets/asset_package.h"
#include "platform/assets/scrambled_package.h"
#include "platform/files.h"
#include "platform/host_channel.h"
#include "platform/host_number.h"
#include "platform/log.h"
#include "platform/named_calls.h"
#include "platform/render/components.h"
#include "platform/scene.h"
#include "platform/workers.h"

namespace velmo {
namespace {

// scale() applies these limits to mainObject's first child and setScale() to mainObject itself, so
// the two scales multiply: 2 on both shows the model at 4.
constexpr float kMinScale = 0.5f;
constexpr float kMaxScale = 2.0f;
constexpr float kScaleSeconds = 0.2f;

bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The model's name: the file name (after the last "/") up to its first ".".
std::string modelNameOf(const std::string& path) {
    // Without a slash the whole path is the file name, and without a dot the whole file name is
    // kept: "a/cat.v2.asset" gives "cat".
    const size_t slash = path.rfind('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    return file.substr(0, file.find('.'));
}

}  // namespace

std::string vectorText(const glm::vec3& v) {
    // The buffer holds the longest finite case: a float takes at most 43 characters here (sign, 39
    // digits, point, two decimals), so three with brackets and separators need 135 and the closing
    // zero.
    std::array<char, 160> text{};
    // x + 0 turns a negative zero (from the Euler read-back) into the 0 people expect.
    std::snprintf(text.data(), text.size(), "(%.2f, %.2f, %.2f)", static_cast<double>(v.x + 0.0f),
                  static_cast<double>(v.y + 0.0f), static_cast<double>(v.z + 0.0f));
    return text.data();
}

// --- lifecycle ---------------------------------------------------------------------------------

void ModelController::onCreate() {
    instance_.publish(*this);
    // resetView() returns to the pose recorded here; if mainCamera is not set yet, both fields
    // keep the values they had.
    if (mainCamera) {
        orgCameraPos = mainCamera->position();
        orgCameraRotation = mainCamera->localEulerAngles();
    }
    logLine("orgCameraPos:", vectorText(orgCameraPos), "   orgCameraRotation:", vectorText(orgCameraRotation));
}

void ModelController::onDestroy() {
    supersedeLoads();
    instance_.withdraw(*this);
}

void ModelController::remapRefs(const RefRemapper& remapper) {
    remapper.remap(canvasTransform);
    remapper.remap(mainCamera);
    remapper.remap(bgImage);
    remapper.remap(bgCameraObject);
    remapper.remap(mainObject);
    remapper.remap(enviromentObject);
    remapper.remap(showObject);
    remapper.remap(terrain);
    // The remapper is given one reference at a time, so the list is walked; a new reference field
    // needs a line of its own here.
    for (Ref<SceneObject>& copy : enviromentObjList) remapper.remap(copy);
}

// --- loading -----------------------------------------------------------------------------------

void ModelController::loadAsset(const std::string& url) {
    logLine("load url is:", url);
    // Touch gestures move the model view's camera from now on.
    if (Ref<RotateByCamera> orbit = RotateByCamera::Instance()) orbit->cameraObject = mainCamera;
    object().setActive(true);
    // A load in progress has not set modelPackage yet, so this test misses it; that is why the
    // loads are superseded again below even though clearAsset() does so itself.
    if (modelPackage) clearAsset();
    // A load still waiting for its package is superseded by this one.
    supersedeLoads();
    resetView();
    loadLocalAsset(url);
}

void ModelController::loadLocalAsset(const std::string& localFile) {
    if (!exists(localFile)) {
        host::showError("文件不存在");
        host::sendMessage(msgLoadModelError);
        return;
    }
    // The route is chosen by text found anywhere in the path, with ".dat" tested first, so
    // "a.dat.asset" opens as a scrambled package. The current generation_ is handed over by value,
    // which lets the routine notice later that it has been overtaken.
    if (localFile.find(".dat") != std::string::npos) {
        startRoutine(loadEncryAssetHandle(localFile, generation_));
    } else if (localFile.find(".asset") != std::string::npos) {
        startRoutine(loadNormalAssetHandle(localFile, generation_));
    } else {
        host::showError("文件路径错误");
    }
}

void ModelController::failLoad(const std::string& text, bool sendError) {
    host::showError(text);
    if (sendError) host::sendMessage(msgLoadModelError);
}

bool ModelController::superseded(uint64_t generation, const std::shared_ptr<AssetPackage>& opened) const {
    // Called after a wait, with the number the routine was started with. When a newer request has
    // raised generation_, the package just opened has not become modelPackage, so clearAsset()
    // would not reach it and it is unloaded here; a null package is accepted.
    if (generation == generation_) return false;
    if (opened) opened->unload();
    return true;
}

namespace {

using Wall = std::chrono::steady_clock;

// The steady clock does not run backwards, so a change of the device's time cannot distort the
// measured load times.
double secondsSince(Wall::time_point start) { return std::chrono::duration<double>(Wall::now() - start).count(); }

}  // namespace

Operation<std::shared_ptr<const PreparedModel>> ModelController::prepare(const std::shared_ptr<AssetPackage>& package,
                                                                         const std::string& modelName) {
    // The workers are made at the first load and kept for later ones. The jobs are remembered in
    // loadJobs_ so that supersedeLoads() can cancel them while the routine waits.
    if (!workers_) workers_ = std::make_shared<Workers>();
    Preparation preparation = prepareModel(package, modelName, *workers_);
    loadJobs_ = preparation.jobs;
    return preparation.done;
}

void ModelController::finishLoadJobs() {
    if (workers_) workers_->finish();
}

Routine ModelController::loadEncryAssetHandle(std::string resUrl, uint64_t generation) {
    ++pendingLoads_;
    // The destructor lowers the count on every way out: an early co_return, the normal end, or the
    // destruction of the routine while it waits. It refers to a member, so the controller has to
    // outlive the routine.
    struct Pending {
        int& count;
        ~Pending() { --count; }
    } pending{pendingLoads_};
    const std::string modelName = modelNameOf(resUrl);

    // The file is mapped whole (64-bit sizes), unscrambled in place and opened from memory;
    // the request is complete on return, so its outcome is known at once.
    const auto opening = Wall::now();
    Operation<scrambled::Opened> open = scrambled::openScrambledPackageAsync(resUrl);
    const scrambled::Opened& outcome = open.value();
    if (!outcome) {
        logLine("load package error:", outcome.error);
        failLoad(outcome.failure == scrambled::Failure::tooShort ? "加载文件失败(文件空)" : "加载文件失败", true);
        co_return;
    }
    const double openSeconds = secondsSince(opening);
    // The rest of the open: the content the model needs, loaded on the workers.
    std::shared_ptr<const PreparedModel> prepared = co_await prepare(outcome.package, modelName);
    // This check has to come before any member is touched: after a newer request, loadJobs_ and
    // modelPackage may already belong to that one.
    if (superseded(generation, prepared->package)) co_return;
    loadJobs_.reset();
    // Set before placeModel(), which looks the template up in it. If placing fails it stays set,
    // and the next loadAsset() then clears it.
    modelPackage = prepared->package;
    if (!placeModel(modelName, true, *prepared)) {
        failLoad("加载文件失败", true);
        co_return;
    }
    // Written after placeModel(), which replaces lastLoad_ whole with the prepared report and
    // would wipe an earlier value.
    lastLoad_.open = openSeconds;
    host::sendMessage(msgLoadModelComplete);
}

// Follows the same steps as the scrambled route, but reports failures on screen without
// msgLoadModelError, sends no message on success, and does not move the copy to the front of its
// siblings.
Routine ModelController::loadNormalAssetHandle(std::string resUrl, uint64_t generation) {
    ++pendingLoads_;
    struct Pending {
        int& count;
        ~Pending() { --count; }
    } pending{pendingLoads_};
    const int64_t start = TimeUtils::GetTimeStamp(false);
    logLine("load file:", resUrl);
    const std::string modelName = modelNameOf(resUrl);

    const auto opening = Wall::now();
    Operation<AssetPackage::Opened> open = AssetPackage::openFileAsync(resUrl);
    if (!open.value()) {
        logLine("load package error:", open.value().message());
        failLoad("加载文件失败", false);
        co_return;
    }
    const double openSeconds = secondsSince(opening);
    std::shared_ptr<const PreparedModel> prepared = co_await prepare(open.value().value(), modelName);
    if (superseded(generation, prepared->package)) co_return;
    loadJobs_.reset();
    modelPackage = prepared->package;
    if (!placeModel(modelName, false, *prepared)) {
        failLoad("加载文件失败", false);
        co_return;
    }
    lastLoad_.open = openSeconds;
    logLine("load normal file time is:", std::to_string(TimeUtils::GetTimeStamp(false) - start));
}

bool ModelController::placeModel(const std::string& modelName, bool firstSibling, const PreparedModel& prepared) {
    const auto placing = Wall::now();
    // The template is named after the file: "cat" looks for "cat.objt". Without it the scene is
    // left as it was.
    Ref<SceneObject> modelTemplate = modelPackage->objectTemplate(modelName + ".objt");
    if (!modelTemplate) {
        logLine("load package error:", "no model template ", modelName, ".objt");
        return false;
    }
    SceneObject& copy = scene().instantiate(*modelTemplate, mainObject.get());
    showObject = copy.ref();
    // Index 0 makes the copy mainObject's child(0), the child that scale(), resetView() and
    // playAction() work on.
    if (firstSibling) copy.setSiblingIndex(0);
    copy.setPosition(glm::vec3(0.0f));
    copy.setLocalScale(glm::vec3(1.0f));
    copy.setLocalEulerAngles(glm::vec3(0.0f));
    attachAnimationPlayers(copy);

    showPackagePicture(prepared);
    infoAudioClip = takeClip(modelName + ".mp3", prepared.infoClip);
    if (infoAudioClip) playClip(infoAudioClip);
    modelVoiceClip = takeClip(modelName + "_voice.mp3", prepared.voiceClip);
    lastLoad_ = prepared.report;
    lastLoad_.placement = secondsSince(placing);
    return true;
}

void ModelController::supersedeLoads() {
    // Two steps stop a load: the raised number makes its routine give up when it resumes (started
    // with 4, it now finds 5), and the cancel tells its jobs that their result is no longer
    // wanted.
    ++generation_;
    if (loadJobs_) loadJobs_->cancel();
    loadJobs_.reset();
}

void ModelController::clearAsset() {
    // A load still waiting for its package must not place a model after this.
    supersedeLoads();
    if (showObject) {
        scene().destroy(*showObject);
        showObject.reset();
    }
    // The sounds stop before their clips are released, and the package is unloaded last because
    // the object, clips and picture came from it.
    stopModelSounds();
    releaseClip(infoAudioClip);
    releaseClip(modelVoiceClip);
    if (is3DBg) {
        clearEnviroment();
    } else {
        releaseFlatBackground();
    }
    // The package's picture dies with the package: take it off the screen first.
    releasePackagePicture();
    if (modelPackage) {
        modelPackage->unload();
        modelPackage.reset();
    }
}

// --- view transforms ---------------------------------------------------------------------------

void ModelController::resetView() {
    if (mainCamera) {
        mainCamera->setRotation(quatFromEulerDegrees(orgCameraRotation));
        mainCamera->setPosition(orgCameraPos);
    }
    // The first child's scale and the orbit are reset only when mainObject has at least two
    // children; the camera above is reset regardless.
    if (mainObject && mainObject->childCount() >= 2) {
        mainObject->child(0)->setLocalScale(glm::vec3(1.0f));
        if (Ref<RotateByCamera> orbit = RotateByCamera::Instance()) orbit->resetRotation();
    }
}

void ModelController::rotate(const std::string& angleStr) {
    if (angleStr.empty()) return;
    const float value = parseHostNumber(angleStr);
    // The sign is flipped on the way to the orbit, so a positive number from the host arrives as a
    // negative one; rotateUpDown() does the same for the other axis.
    if (Ref<RotateByCamera> orbit = RotateByCamera::Instance()) orbit->setVX(-value);
}

void ModelController::rotateUpDown(const std::string& angleStr) {
    if (angleStr.empty()) return;
    const float value = parseHostNumber(angleStr);
    if (Ref<RotateByCamera> orbit = RotateByCamera::Instance()) orbit->setVY(-value);
}

void ModelController::scale(const std::string& sStr) {
    if (sStr.empty()) return;
    const float f = parseHostNumber(sStr);
    SceneObject* target = mainObject ? mainObject->child(0) : nullptr;
    if (!target) return;
    const glm::vec3 c = target->localScale();
    // The number is a factor on the present scale, and x alone decides the limits. From 1.5, a
    // factor of 1.5 gives 2.25 and is held at 2 on all axes; from 1, a factor of 1.2 gives 1.2,
    // with y and z multiplied alike so that the proportions stay.
    const float b = f * c.x;
    glm::vec3 goal;
    if (b > kMaxScale) {
        goal = glm::vec3(kMaxScale);
    } else if (b < kMinScale) {
        goal = glm::vec3(kMinScale);
    } else {
        goal = glm::vec3(b, f * c.y, f * c.z);
    }
    // A scale that is already broken (NaN from elsewhere) is not spread further.
    if (!finite(goal)) return;
    animateLocalScale(*target, goal, kScaleSeconds);
}

void ModelController::setScale(const std::string& sStr) {
    if (sStr.empty()) return;
    const float s = parseHostNumber(sStr);
    // Unlike scale(), this sets an absolute value at once: 5 becomes 2 and 0.1 becomes 0.5. NaN
    // would pass both comparisons below unchanged, so it is turned away first.
    if (!std::isfinite(s) || !mainObject) return;
    const float clamped = s > kMaxScale ? kMaxScale : (s < kMinScale ? kMinScale : s);
    mainObject->setLocalScale(glm::vec3(clamped));
}

void ModelController::setRotation(const std::string& roStr) {
    if (roStr.empty()) return;
    const float a = parseHostNumber(roStr);
    if (!std::isfinite(a) || !mainObject) return;
    // The angle replaces the y part only; x and z are read back and written again so that an
    // existing tilt is kept.
    const glm::vec3 euler = mainObject->eulerAngles();
    mainObject->setEulerAngles(glm::vec3(euler.x, a, euler.z));
}

void ModelController::setCameraHeight(const std::string& mStr) {
    if (mStr.empty()) return;
    const float y = parseHostNumber(mStr);
    if (!mainCamera) return;
    glm::vec3 p = mainCamera->position();
    p.y = y;
    mainCamera->setPosition(p);
}

void ModelController::setCameraPosition(const std::string& str) {
    // No empty check: an empty text reads as 0 (with its log line).
    const float z = parseHostNumber(str);
    if (!mainCamera) return;
    glm::vec3 p = mainCamera->position();
    p.z = z;
    mainCamera->setPosition(p);
}

// --- actions -------------------------------------------------------------------------------------

void ModelController::playAction() {
    // The clip is played on the first child of mainObject's first child; if any step of that chain
    // is absent, the call does nothing.
    SceneObject* model = mainObject ? mainObject->child(0) : nullptr;
    SceneObject* animated = model ? model->child(0) : nullptr;
    if (animated) playActionClip(*animated);
}

void ModelController::playSound() {
    if (infoAudioClip) playClip(infoAudioClip);
}

void ModelController::playVoice() {
    if (modelVoiceClip) playClip(modelVoiceClip);
}

void ModelController::doubleTap() {
    playVoice();
    playAction();
}

void ModelController::enableSound(const std::string& flag) { SoundPlayer::enableSound(flag); }

void ModelController::stopSound() {
    if (infoAudioClip) SoundPlayer::StopFX();
}

// --- calls by name -------------------------------------------------------------------------------

namespace {

using Calls = NamedCalls<ModelController>;

// Every operation reachable by a message to the model viewer's object, by its exact name.
constexpr std::array kCalls{
    Calls::call<&ModelController::loadAsset>("loadAsset"),
    Calls::call<&ModelController::loadLocalAsset>("loadLocalAsset"),
    Calls::call<&ModelController::clearAsset>("clearAsset"),
    Calls::call<&ModelController::unloadAsset>("unloadAsset"),
    Calls::call<&ModelController::downloadCallBack>("downloadCallBack"),
    Calls::call<&ModelController::resetView>("resetView"),
    Calls::call<&ModelController::rotate>("rotate"),
    Calls::call<&ModelController::rotateUpDown>("rotateUpDown"),
    Calls::call<&ModelController::scale>("scale"),
    Calls::call<&ModelController::setScale>("setScale"),
    Calls::call<&ModelController::setRotation>("setRotation"),
    Calls::call<&ModelController::setCameraHeight>("setCameraHeight"),
    Calls::call<&ModelController::setCameraPosition>("setCameraPosition"),
    Calls::call<&ModelController::playAction>("playAction"),
    Calls::call<&ModelController::playSound>("playSound"),
    Calls::call<&ModelController::playVoice>("playVoice"),
    Calls::call<&ModelController::doubleTap>("doubleTap"),
    Calls::call<&ModelController::enableSound>("enableSound"),
    Calls::call<&ModelController::stopSound>("stopSound"),
    Calls::call<&ModelController::setBgImage>("setBgImage"),
    Calls::call<&ModelController::setEnviromentType>("setEnviromentType"),
    Calls::call<&ModelController::clearEnviroment>("clearEnviroment"),
};
// A name entered twice stops the build, since a message could then stand for two operations.
static_assert(namesAreUnique(kCalls));

}  // namespace

bool ModelController::receive(std::string_view method, const std::optional<std::string>& argument) {
    // The result of the table lookup is passed on to the caller. A new operation is reachable by
    // message only once it has an entry in kCalls.
    return runNamed(kCalls, *this, method, argument);
}

}  // namespace velmo

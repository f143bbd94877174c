/*
 * Turns the host's AR list into targets in the scene and keeps the controller's scene wiring in
 * step with the component hooks. A list runs through a routine that makes picture targets directly
 * and sends the first package through opening, its target list and the on-disk data cache; both
 * paths end in makeTarget, which copies a template and hands it the tracker. The open package is
 * shared state: targetDataFile reads from it, so it must be loaded first, and clearAll releases
 * it. Calls by name arrive through receive and a table checked at compile time.
 */
#include "ar/ARController.h"

#include <array>
#include <vector>

#include "ar/ARObjectEvent.h"
#include "ar/ar_list.h"
#include "ar/SelfImageTargetController.h"
#include "files/FileUtils.h"
#include "platform/assets/asset_package.h"
#include "platform/assets/resources.h"
#include "platform/assets/scrambled_package.h"
#include "platform/files.h"
#include "platform/host_channel.h"
#include "platform/log.h"
#include "platform/named_calls.h"
#include "platform/paths.h"
#include "platform/scene.h"
#include "platform/tracking/frame_source.h"
#include "platform/tracking/image_tracker.h"
#include "platform/tracking/target_data.h"

namespace velmo {
namespace {

constexpr const char* kImageTargetTemplate = "MessageImageTarget";
constexpr const char* kDataTargetTemplate = "MessageDataTarget";

}  // namespace

// --- lifecycle ---------------------------------------------------------------------------------

void ARController::onCreate() { instance_.publish(*this); }

void ARController::onDestroy() { instance_.withdraw(*this); }

void ARController::start() {
    if (ARViewCamera) {
        // The camera's starting pose is recorded here, once, before the camera is hidden.
        orgCameraPos = ARViewCamera->position();
        orgCameraRotation = ARViewCamera->localEulerAngles();
        ARViewCamera->setActive(false);
    }
    // The trailing slash lets a file name be appended directly.
    savePhotoPath = appPaths().persistentDataPath + "/";
    logLine("default save path is:", savePhotoPath);
}

// The host's camera frames reach the tracker while the AR view is open.
void ARController::onEnable() {
    if (!tracker) return;
    // The cast gives null for any other kind of frame source, and the host source is then left as
    // it was.
    if (auto pushed = std::dynamic_pointer_cast<tracking::PushedFrameSource>(tracker->frameSource())) {
        tracking::PushedFrameSource::setHostSource(std::move(pushed));
    }
}

void ARController::onDisable() {
    if (!tracker) return;
    const auto& source = tracker->frameSource();
    // Withdraws the host source only while it is still this tracker's own, so closing this view
    // does not cut off a source that another one has set since.
    if (source && tracking::PushedFrameSource::hostSource() == source) tracking::PushedFrameSource::setHostSource(nullptr);
}

// Covers the scene references only; a new Ref field belongs in this list too. The package and the
// resources are shared pointers and stay as they are.
void ARController::remapRefs(const RefRemapper& remapper) {
    remapper.remap(tracker);
    remapper.remap(messageImageTargetContainer);
    remapper.remap(modelContainer);
    remapper.remap(ARViewCamera);
    remapper.remap(currentARObject);
    remapper.remap(currentFrontModelObject);
}

// --- the AR list -------------------------------------------------------------------------------

std::string ARController::getNameFromPath(const std::string& filePath) { return nameFromPath(filePath); }

void ARController::setARScanImage(const std::string& fileStr) {
    // An empty list starts no routine, so it sends no completion message either.
    if (fileStr.empty()) return;
    startRoutine(loadARHandle(fileStr));
}

// The text is taken by value so that the coroutine keeps its own copy instead of a reference to
// the caller's string.
Routine ARController::loadARHandle(std::string fileStr) {
    const Ref<SceneObject> imageTemplate = resourceTemplate(kImageTargetTemplate);
    bool packageSeen = false;
    // For "/a/Cat.jpg,/a/Set.dat,/a/Dog.dat" this makes the picture target "Cat", loads Set.dat
    // and ignores Dog.dat.
    for (const std::string& entry : splitEntries(fileStr)) {
        if (entry.ends_with(".dat")) {
            if (!packageSeen) loadAREncryAssetHandle(entry);
            // Set even when the load failed, so a later package in the list is not tried in its
            // place.
            packageSeen = true;
        } else if (imageTemplate) {
            makeTarget(*imageTemplate, getNameFromPath(entry), entry);
        }
    }
    host::sendMessage(msgLoadARComplete);
    // The only suspension point: everything above has run by the time the routine first yields.
    co_await nextFrame();
}

// Null resources and an unknown name end the same way, with a log line and an empty reference that
// callers must test.
Ref<SceneObject> ARController::resourceTemplate(const std::string& name) {
    Ref<SceneObject> found = resources ? resources->objectTemplate(name) : Ref<SceneObject>();
    if (!found) logLine("AR target template missing:", name);
    return found;
}

void ARController::makeTarget(const SceneObject& targetTemplate, const std::string& name, const std::string& sourcePath) {
    SceneObject& target = scene().instantiate(targetTemplate, messageImageTargetContainer.get());
    target.setName(name);
    target.setPosition(glm::vec3(0.0f));
    auto* controller = target.getComponent<SelfImageTargetController>();
    if (!controller) {
        // The copy is already in the scene at this point and stays under the container, without a
        // source path or tracker, until clearAll.
        logLine("AR target template without SelfImageTargetController:", name);
        return;
    }
    controller->sourcePath = sourcePath;
    controller->setTracker(tracker);
}

// --- the AR package ----------------------------------------------------------------------------

std::shared_ptr<AssetPackage> ARController::getEncryAssetFromFile(const std::string& resUrl) {
    scrambled::Opened opened = scrambled::openScrambledPackage(resUrl);
    if (!opened) {
        logLine("load AR package error:", opened.error);
        return nullptr;
    }
    return opened.package;
}

void ARController::loadAREncryAssetHandle(const std::string& resUrl) {
    const std::string packageName = getNameFromPath(resUrl);
    // Assigned before the check, so a failed open also drops the package held until now.
    arPackage = getEncryAssetFromFile(resUrl);
    if (!arPackage) {
        host::showError("加载AR文件失败");
        return;
    }
    const std::shared_ptr<const TextAsset> config = arPackage->textAsset("Config.txt");
    if (!config) return;
    // The name becomes a folder in the cache path, so it is checked before any path is built from
    // it.
    if (!safeForCache(packageName)) {
        logLine("AR target name not safe for the cache:", packageName);
        return;
    }
    const std::string arData = FileUtils::getCacheFolder() + "ARData/";
    const std::string folder = arData + packageName + "/";
    // The parent comes first. If either folder cannot be made, the package gives no targets at all
    // but stays loaded.
    for (const std::string& made : {arData, folder}) {
        if (isDirectory(made)) continue;
        if (const Status created = createDirectories(made); !created) {
            logLine("create AR data folder error:", created.message());
            return;
        }
    }
    const Ref<SceneObject> dataTemplate = resourceTemplate(kDataTargetTemplate);
    if (!dataTemplate) return;
    for (const std::string& name : splitEntries(config->text())) {
        // A refused entry costs only itself; the loop goes on with the next one.
        if (!safeForCache(name)) {
            logLine("AR target name not safe for the cache:", name);
            continue;
        }
        const std::string file = targetDataFile(folder, packageName, name);
        if (!file.empty()) makeTarget(*dataTemplate, name, file);
    }
}

// Needs an open arPackage, an existing folder ending in "/" and names that passed safeForCache.
// For package "Cat" and target "Paw", the entry "Assets/Models/Cat/Data/Paw.bytes" becomes
// "Paw.etd" in that folder.
std::string ARController::targetDataFile(const std::string& folder, const std::string& packageName,
                                         const std::string& name) {
    const std::string path = folder + name + ".etd";
    bool cachedButBroken = false;
    if (exists(path)) {
        // A file cut short by a crash or a full disk must not stand for the target for good.
        Result<std::vector<uint8_t>> cached = readAll(path);
        // A failed read is carried over as a failed decode, so both cases share the log line and
        // the new extraction below.
        Result<tracking::ImageTarget> decoded =
            cached ? tracking::decodeTargetData(*cached) : Result<tracking::ImageTarget>(cached.error());
        // A cached file that decodes is used without looking into the package, so its content is
        // not compared with the package's.
        if (decoded) return path;
        logLine("AR target data unreadable, extracting again:", path, " (", decoded.message(), ")");
        cachedButBroken = true;
    }
    const std::shared_ptr<const TextAsset> data =
        arPackage->textAsset("Assets/Models/" + packageName + "/Data/" + name + ".bytes");
    if (!data) {
        // With no replacement to be had, the unreadable file is removed rather than left in the
        // cache.
        if (cachedButBroken) (void)removeFile(path);
        return {};
    }
    // The extracted bytes are written without being decoded here; the check above sees them on the
    // next load.
    if (const Status saved = writeAllAtomic(path, std::span<const uint8_t>(data->bytes)); !saved) {
        logLine("save AR target data error:", saved.message());
        if (cachedButBroken) (void)removeFile(path);
        return {};
    }
    return path;
}

void ARController::clearAll() {
    clearFrontModel();
    if (SceneObject* container = messageImageTargetContainer.get()) {
        // Counting down keeps the remaining indices valid even if destroying a child takes it out
        // of the container at once.
        for (size_t i = container->childCount(); i-- > 0;) scene().destroy(*container->child(i));
    }
    if (arPackage) {
        // Unloaded explicitly because the pointer is shared: reset alone would leave the package
        // loaded while another holder remains.
        arPackage->unload();
        arPackage.reset();
    }
}

// --- calls by name ----------------------------------------------------------------------------

namespace {

using Calls = NamedCalls<ARController>;
// Every operation reachable by name on the controller's object (scripts, messages).
constexpr std::array kCalls{
    Calls::call<&ARController::setARScanImage>("setARScanImage"),
    Calls::call<&ARController::clearAll>("clearAll"),
    Calls::call<&ARController::takePhoto>("takePhoto"),
    Calls::call<&ARController::takePhotoToCache>("takePhotoToCache"),
    Calls::call<&ARController::setSavePhotoPath>("setSavePhotoPath"),
    Calls::call<&ARController::playSound>("playSound"),
    Calls::call<&ARController::playVoice>("playVoice"),
    Calls::call<&ARController::playAction>("playAction"),
    Calls::call<&ARController::doubleTap>("doubleTap"),
    Calls::Row{"showViewModel", [](ARController& c, const std::string& name) { c.showViewModel(name); }},
    Calls::call<&ARController::hideViewModel>("hideViewModel"),
    Calls::call<&ARController::clearFrontModel>("clearFrontModel"),
    Calls::call<&ARController::resetCameraPos>("resetCameraPos"),
};
// A name used twice stops the build. showViewModel has a row written out by hand because it is
// overloaded, and the lambda picks the version that takes a name.
static_assert(namesAreUnique(kCalls));

}  // namespace

bool ARController::receive(std::string_view method, const std::optional<std::string>& argument) {
    return runNamed(kCalls, *this, method, argument);
}

}  // namespace velmo

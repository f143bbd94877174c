/*
 * Shows a download's progress as a number and a bar, then removes its own scene object. downLoad
 * starts a worker whose callback does nothing but set a shared completion flag. update does the
 * scene work by polling: it paints the progress or the error text, and once the flag is set it
 * drops the downloader, runs the caller's callback and starts the delayed removal.
 */
#include "files/DownloadingPanel.h"

#include <cstdio>
#include <utility>

#include "files/HttpDownLoad.h"
#include "platform/files.h"
#include "platform/log.h"

namespace velmo {

Ref<DownloadingPanel> DownloadingPanel::instance_;

// The downloader, the pending callback and the completion flag are not copied, so a copy does not
// take over a download in progress.
DownloadingPanel::DownloadingPanel(const DownloadingPanel& other)
    : CopyableComponent<DownloadingPanel>(other),
      progressBar(other.progressBar),
      txtProgress(other.txtProgress),
      makeDownloader(other.makeDownloader) {}

void DownloadingPanel::onCreate() { instance_ = refTo(*this); }

void DownloadingPanel::onDestroy() {
    if (http) http->Close();
    http.reset();
    if (instance_.address() == this) instance_.reset();
}

void DownloadingPanel::remapRefs(const RefRemapper& remapper) {
    remapper.remap(progressBar);
    remapper.remap(txtProgress);
}

std::string DownloadingPanel::progressText(float progress) {
    const float percent = progress * 100.0f;
    char text[32];
    // Up to seven significant digits without trailing zeros: 0.5 gives "50", 0.125 gives "12.5".
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(percent));
    return text;
}

void DownloadingPanel::httpDownloadState(std::atomic<bool>& isComplete) {
    isComplete.store(true, std::memory_order_release);
}

void DownloadingPanel::downLoad(const std::string& url, const std::string& savePath, const std::string& fileName,
                                std::function<void()> callback) {
    downLoadCallBack = std::move(callback);
    const std::string existing = savePath + fileName;
    if (exists(existing)) logLine("download file exists, checking it: ", existing);
    if (http) http->Close();
    http = makeDownloader ? makeDownloader() : std::make_unique<HttpDownLoad>();
    // The worker's callback shares ownership of the flag and does not hold the panel, so it may
    // still fire after the panel is gone.
    std::shared_ptr<std::atomic<bool>> flag = isComplete_;
    http->DownLoad(url, savePath, fileName, [flag] { httpDownloadState(*flag); }, ThreadPriority::normal);
}

void DownloadingPanel::update() {
    if (isComplete()) {
        if (txtProgress) txtProgress->text = "100";
        if (progressBar) progressBar->setLocalScale(glm::vec3(1.0f, 1.0f, 1.0f));
        if (http) {
            http->Close();
            http.reset();
        }
        if (downLoadCallBack) {
            // Moved out and cleared before the call: later frames still enter this branch, find it
            // empty and do not run it again.
            std::function<void()> callback = std::move(downLoadCallBack);
            downLoadCallBack = nullptr;
            callback();
        }
        // The callback may have destroyed this panel, and removalStarted_ keeps later frames from
        // starting a second routine.
        if (!removalStarted_ && !destroyed()) {
            removalStarted_ = true;
            startRoutine(removeLater());
        }
        return;
    }
    if (!http) return;
    // The failed downloader is kept, so the error text stays up; the callback does not run and no
    // removal starts.
    if (http->isFailed()) {
        if (txtProgress) txtProgress->text = http->error();
        return;
    }
    const float progress = http->progress();
    if (txtProgress) txtProgress->text = progressText(progress);
    if (progressBar) progressBar->setLocalScale(glm::vec3(progress, 1.0f, 1.0f));
}

Routine DownloadingPanel::removeLater() {
    co_await seconds(0.1);
    scene().destroy(object());
}

DownloadingPanel& addDownloadingPanel(Scene& scene, SceneObject* parent) {
    SceneObject& panelObject = scene.createObject("DownloadingPanel", parent);
    SceneObject& bar = scene.createObject("ProgressBar", &panelObject);
    SceneObject& textObject = scene.createObject("ProgressText", &panelObject);
    UiText& text = textObject.addComponent<UiText>();
    DownloadingPanel& panel = panelObject.addComponent<DownloadingPanel>();
    panel.progressBar = bar.ref();
    panel.txtProgress = refTo(text);
    return panel;
}

}  // namespace velmo

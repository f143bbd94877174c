/*
 * Starts a download, polls it once per frame and shows its state as text and a bar. The worker's
 * completion callback sets only a shared flag; a later update() sees it, drops the downloader,
 * runs the caller's callback and starts the timed removal. A failed download never sets the flag,
 * so the panel stays up with the error text and the callback does not run.
 */
#include "downloads/DownloadingPanel.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "downloads/HttpDownLoad.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/render/components.h"

namespace velmo {

// isComplete_ is left out on purpose: the copy makes its own flag, so the source's worker cannot
// complete it.
DownloadingPanel::DownloadingPanel(const DownloadingPanel& other)
    : CopyableComponent<DownloadingPanel>(other),
      progressBar(other.progressBar),
      txtProgress(other.txtProgress),
      makeDownloader(other.makeDownloader) {}

void DownloadingPanel::onCreate() { instance_.publish(*this); }

void DownloadingPanel::onDestroy() {
    // Close() only asks the worker to stop, so it may still be running after the reset.
    if (http) http->Close();
    http.reset();
    instance_.withdraw(*this);
}

void DownloadingPanel::remapRefs(const RefRemapper& remapper) {
    remapper.remap(progressBar);
    remapper.remap(txtProgress);
}

// %.7g drops trailing zeros: 0.5 gives "50", 0.125 gives "12.5".
std::string DownloadingPanel::progressText(float progress) {
    const float percent = progress * 100.0f;
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(percent));
    return text;
}

// The release store pairs with the acquire load in isComplete(): once update() sees true, it also
// sees what the worker wrote before.
void DownloadingPanel::httpDownloadState(std::atomic<bool>& isComplete) {
    isComplete.store(true, std::memory_order_release);
}

void DownloadingPanel::downLoad(const std::string& url, const std::string& savePath, const std::string& fileName,
                                std::function<void()> callback) {
    downLoadCallBack = std::move(callback);
    const std::string existing = savePath + fileName;
    // Only logged: the download starts the same way whether or not the file exists.
    if (exists(existing)) logLine("download file exists, checking it: ", existing);
    if (http) http->Close();
    http = makeDownloader ? makeDownloader() : std::make_unique<HttpDownLoad>();
    // The lambda holds its own share of the flag, not the panel, so a worker that outlives the
    // panel still writes to live memory.
    std::shared_ptr<std::atomic<bool>> flag = isComplete_;
    http->DownLoad(url, savePath, fileName, [flag] { httpDownloadState(*flag); }, ThreadPriority::normal);
}

void DownloadingPanel::update() {
    if (isComplete()) {
        if (txtProgress) txtProgress->text = "100";
        if (progressBar) setBarScale(glm::vec3(1.0f, 1.0f, 1.0f));
        if (http) {
            http->Close();
            http.reset();
        }
        if (downLoadCallBack) {
            // Moved out and cleared before the call, so later frames, which enter this branch
            // again, find nothing to run.
            std::function<void()> callback = std::move(downLoadCallBack);
            downLoadCallBack = nullptr;
            callback();
        }
        // The flag stays true until the object is gone; without removalStarted_ each frame would
        // start another routine. destroyed() is read after the callback, which may have destroyed
        // the panel itself.
        if (!removalStarted_ && !destroyed()) {
            removalStarted_ = true;
            startRoutine(removeLater());
        }
        return;
    }
    if (!http) return;
    if (http->isFailed()) {
        if (txtProgress) txtProgress->text = http->error();
        return;
    }
    const float progress = http->progress();
    if (txtProgress) txtProgress->text = progressText(progress);
    if (progressBar) setBarScale(glm::vec3(progress, 1.0f, 1.0f));
}

Routine DownloadingPanel::removeLater() {
    co_await seconds(0.1);
    scene().destroy(object());
}

void DownloadingPanel::setBarScale(const glm::vec3& scale) {
    progressBar->setLocalScale(scale);
    // The UI lays elements out by their rectangles: a bar with one is drawn as wide as its
    // scale by moving its right edge.
    if (auto* rect = progressBar->getComponent<UiRect>()) {
        // Fills the span from the left anchor to the parent's right edge: anchorMin.x 0.2 at scale
        // 0.5 gives 0.2 + 0.5 × 0.8 = 0.6.
        rect->anchorMax.x = rect->anchorMin.x + std::clamp(scale.x, 0.0f, 1.0f) * (1.0f - rect->anchorMin.x);
    }
}

DownloadingPanel& addDownloadingPanel(Scene& scene, SceneObject* parent) {
    // A dark band across the lower part of the screen; inside it the bar, filling from the
    // left, and the number over it.
    SceneObject& panelObject = scene.createObject("DownloadingPanel", parent);
    panelObject.setLayer(scene.layerFromName("UI"));
    auto& panelRect = panelObject.addComponent<UiRect>();
    panelRect.anchorMin = {0.2f, 0.08f};
    panelRect.anchorMax = {0.8f, 0.18f};
    panelObject.addComponent<UiImage>().color = {0.08f, 0.08f, 0.1f, 0.85f};
    SceneObject& bar = scene.createObject("ProgressBar", &panelObject);
    auto& barRect = bar.addComponent<UiRect>();
    barRect.anchorMin = {0.0f, 0.0f};
    // Both x anchors start at 0, an empty bar; setBarScale later moves only the right one.
    barRect.anchorMax = {0.0f, 1.0f};
    barRect.offsetMin = {6.0f, 6.0f};
    barRect.offsetMax = {0.0f, -6.0f};
    bar.addComponent<UiImage>().color = {0.22f, 0.62f, 0.95f, 1.0f};
    bar.setLocalScale({0.0f, 1.0f, 1.0f});
    SceneObject& textObject = scene.createObject("ProgressText", &panelObject);
    UiText& text = textObject.addComponent<UiText>();
    text.fontSize = 36.0f;
    DownloadingPanel& panel = panelObject.addComponent<DownloadingPanel>();
    panel.progressBar = bar.ref();
    panel.txtProgress = refTo(text);
    return panel;
}

}  // namespace velmo

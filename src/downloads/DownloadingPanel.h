// DownloadingPanel: an on-screen panel that runs one download (HttpDownLoad), shows its
// progress as a number and as a bar whose horizontal scale follows it, and, once the file
// is complete, calls its caller back on the main thread and removes itself from the scene.
//
//   panel.downLoad(url, appPaths().persistentDataPath + "/DownLoads/", "Cat.dat", [] { ... });
//
// Per frame (update): while downloading, txtProgress shows progress x 100 in the general
// number format with up to 7 significant digits and no percent sign ("34.13333" for 1024
// of 3000 bytes) and progressBar's local scale is (progress, 1, 1) (a bar with a UI
// rectangle also gets its right edge at that fraction, since UI layout ignores scale);
// each is skipped when absent. A failed download shows its error text instead. Once
// complete: "100" and a full bar (each where present), the download is closed and dropped,
// the caller's callback runs once, and 0.1 s of game time later the panel's object is
// destroyed (started once).
//
// The downloader decides completeness: a file already at the path is handed to it, which
// resumes it or confirms it complete with one length query (a partial file never counts
// as done). The downloader writes savePath + "/" + fileName; the existence check of the
// panel looks at savePath + fileName (no separator), which names the same file when
// savePath ends in "/", as the module's download folder does.
//
// Threads: the completion callback handed to the downloader runs on its worker and only
// sets an atomic flag shared with the panel (httpDownloadState); everything else runs on
// the main thread. Destroying the panel closes its download; the worker never touches
// the panel.
//
// Instance: the panel whose object was created last; cleared when that one is destroyed.
// Ownership: the panel owns its downloader; the scene owns the bar and the text.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "downloads/Downloader.h"
#include "platform/class_instance.h"
#include "platform/component.h"
#include "platform/ref.h"
#include "platform/scene.h"
#include "platform/scene_object.h"
#include "platform/ui_text.h"

namespace velmo {

class DownloadingPanel : public CopyableComponent<DownloadingPanel> {
public:
    static Ref<DownloadingPanel> Instance() { return instance_.get(); }

    // Scene wiring.
    Ref<SceneObject> progressBar;  // its local scale x is the progress
    Ref<UiText> txtProgress;       // the progress number
    // Makes the downloader for downLoad; empty means an HttpDownLoad.
    std::function<std::unique_ptr<Downloader>()> makeDownloader;

    DownloadingPanel() = default;
    // A copy has the wiring and no download.
    DownloadingPanel(const DownloadingPanel& other);

    void downLoad(const std::string& url, const std::string& savePath, const std::string& fileName,
                  std::function<void()> callback);

    // The running download (none before downLoad and after completion), for tools that
    // report its outcome.
    const Downloader* download() const { return http.get(); }
    bool isComplete() const { return isComplete_->load(std::memory_order_acquire); }

    void onCreate() override;
    void update() override;
    void onDestroy() override;
    void remapRefs(const RefRemapper& remapper) override;

    // progress x 100 as the panel writes it.
    static std::string progressText(float progress);

private:
    static void httpDownloadState(std::atomic<bool>& isComplete);
    void setBarScale(const glm::vec3& scale);
    Routine removeLater();

    std::unique_ptr<Downloader> http;
    std::shared_ptr<std::atomic<bool>> isComplete_ = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> downLoadCallBack;
    bool removalStarted_ = false;

    static inline ClassInstance<DownloadingPanel> instance_;
};

// A panel object named "DownloadingPanel" under `parent` (a UI canvas, to be drawn) with
// its bar ("ProgressBar", a UI image whose rectangle follows its scale) and its text
// ("ProgressText", a UiText) wired.
DownloadingPanel& addDownloadingPanel(Scene& scene, SceneObject* parent = nullptr);

}  // namespace velmo

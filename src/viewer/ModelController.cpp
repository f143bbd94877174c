#include "viewer/ModelController.h"

#include "camera/RotateByCamera.h"
#include "platform/files.h"
#include "platform/host_channel.h"
#include "platform/log.h"

namespace velmo {

void ModelController::onCreate() { instance_.publish(*this); }

void ModelController::onDestroy() { instance_.withdraw(*this); }

void ModelController::loadAsset(const std::string& url) {
    logLine("load url is:", url);
    // Touch gestures move the model view's camera from now on.
    if (Ref<RotateByCamera> orbit = RotateByCamera::Instance()) orbit->cameraObject = mainCamera;
    loadLocalAsset(url);
}

void ModelController::loadLocalAsset(const std::string& localFile) {
    if (!exists(localFile)) {
        host::showError("文件不存在");
        host::sendMessage(msgLoadModelError);
        return;
    }
    // Opening and placing the package belongs to the model viewer's loading work.
}

}  // namespace velmo

// ModelController: the controller of the model view. The host bridge hands it the model
// view's commands; it loads a model package and places its model, shows backgrounds and
// environments, turns and scales the view and plays the model's action, sound and voice.
//
// This first form carries the class-level Instance and the operations the bridge calls,
// and the first step of a load: a path that names no existing file shows "文件不存在" on
// the error panel and sends "MSG_Load_Model_Error". Package loading, backgrounds,
// environments, transforms and actions are filled in by the model viewer's own work; until
// then those operations do nothing.
//
// Instance: set when the controller's scene object is created, cleared when it is
// destroyed (so a stopped module leaves no stale controller behind). The operations are
// virtual so the bridge's tests can watch where commands go.
//
// Thread safety: main thread only.
#pragma once

#include <string>

#include "platform/class_instance.h"
#include "platform/component.h"
#include "platform/ref.h"
#include "platform/scene_object.h"

namespace velmo {

class ModelController : public CopyableComponent<ModelController> {
public:
    static Ref<ModelController> Instance() { return instance_.get(); }

    // Scene wiring.
    Ref<SceneObject> mainCamera;  // the model view's camera object

    virtual void loadAsset(const std::string& url);
    virtual void loadLocalAsset(const std::string& localFile);
    virtual void clearAsset() {}
    virtual void resetView() {}
    virtual void rotate(const std::string& /*angleStr*/) {}
    virtual void rotateUpDown(const std::string& /*angleStr*/) {}
    virtual void scale(const std::string& /*sStr*/) {}
    virtual void setRotation(const std::string& /*roStr*/) {}
    virtual void setScale(const std::string& /*sStr*/) {}
    virtual void setBgImage(const std::string& /*url*/) {}
    virtual void setEnviromentType(const std::string& /*type*/) {}
    virtual void clearEnviroment() {}
    virtual void playAction() {}
    virtual void playSound() {}
    virtual void playVoice() {}

    void onCreate() override;
    void onDestroy() override;
    void remapRefs(const RefRemapper& remapper) override { remapper.remap(mainCamera); }

private:
    static inline ClassInstance<ModelController> instance_;
    std::string msgLoadModelComplete = "MSG_Load_Model_Complete";
    std::string msgLoadModelError = "MSG_Load_Model_Error";
};

}  // namespace velmo

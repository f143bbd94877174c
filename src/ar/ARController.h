// ARController: the controller of the AR view. The host bridge empties the AR view with
// clearAll, hands it the host's AR list (setARScanImage), asks for photos (takePhoto) and
// forwards the action, sound and voice commands for the object in view.
//
// This first form carries the class-level Instance and the operations the bridge calls;
// they do nothing until the AR work fills them. The module's scene gains the controller
// with that work; until then the bridge finds no AR controller and skips its calls.
//
// Instance: set when the controller's scene object is created, cleared when it is
// destroyed. The operations are virtual so the bridge's tests can watch where commands go.
//
// Thread safety: main thread only.
#pragma once

#include <string>

#include "platform/class_instance.h"
#include "platform/component.h"
#include "platform/ref.h"

namespace velmo {

class ARController : public CopyableComponent<ARController> {
public:
    static Ref<ARController> Instance() { return instance_.get(); }

    virtual void clearAll() {}
    virtual void setARScanImage(const std::string& /*fileStr*/) {}
    virtual void takePhoto(const std::string& /*savePath*/) {}
    virtual void playAction() {}
    virtual void playSound() {}
    virtual void playVoice() {}

    void onCreate() override { instance_.publish(*this); }
    void onDestroy() override { instance_.withdraw(*this); }

private:
    static inline ClassInstance<ARController> instance_;
};

}  // namespace velmo

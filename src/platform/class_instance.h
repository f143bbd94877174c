// ClassInstance<T>: the class-level `Instance` of a controller: the one component of its type
// that the rest of the module reaches without a stored reference. The controller publishes
// itself when its scene object is created and withdraws when it is destroyed; a withdrawal
// by another component of the type (a second copy being destroyed) leaves the published
// one in place, so a stopped module leaves no stale Instance behind and a copy cannot
// clear its original's.
//
//   class Foo : public CopyableComponent<Foo> {
//   public:
//       static Ref<Foo> Instance() { return instance_.get(); }
//       void onCreate() override { instance_.publish(*this); }
//       void onDestroy() override { instance_.withdraw(*this); }
//   private:
//       static inline ClassInstance<Foo> instance_;
//   };
//
// Holds a Ref only: the scene owns the component, and the Ref tests false once it is gone.
// Thread safety: main thread only.
#pragma once

#include "platform/component.h"
#include "platform/ref.h"

namespace velmo {

template <class T>
class ClassInstance {
public:
    Ref<T> get() const { return current_; }
    void publish(T& component) { current_ = refTo(component); }
    void withdraw(const T& component) {
        if (current_.address() == &component) current_.reset();
    }

private:
    Ref<T> current_;
};

}  // namespace velmo

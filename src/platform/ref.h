// Ref<T>: a handle to a scene object or a component that tests false once its target is
// destroyed. Destroyed means absent at once: the handle goes false in the same call that
// destroys the target, although the memory is released only at the end of the frame.
//
// Code that keeps a scene object or component across frames keeps a Ref, never a raw
// pointer. A raw pointer taken from a live Ref stays valid until the end of the current
// frame (nothing is freed earlier), which is what makes "if (ref) ref->x()" safe.
//
// Thread safety: main thread only, like the scene itself.
#pragma once

#include <cassert>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace velmo {

// Shared between a target and every handle to it; the target clears `alive` when it is
// destroyed. Handles keep the flag alive, not the target.
struct Liveness {
    bool alive = true;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target, std::shared_ptr<const Liveness> liveness) : target_(target), liveness_(std::move(liveness)) {}

    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& other) : target_(other.get()), liveness_(other.liveness()) {}

    explicit operator bool() const { return target_ != nullptr && liveness_ && liveness_->alive; }
    T* get() const { return *this ? target_ : nullptr; }
    T* operator->() const {
        assert(*this && "dereferencing a destroyed or empty Ref");
        return target_;
    }
    T& operator*() const { return *operator->(); }

    void reset() { *this = Ref(); }

    // Same target (both absent counts as equal: a destroyed target is absent).
    template <class U>
    bool operator==(const Ref<U>& other) const {
        return static_cast<const void*>(get()) == static_cast<const void*>(other.get());
    }
    bool operator==(std::nullptr_t) const { return !*this; }

    // The target as a more derived type, or an empty Ref when it is not one.
    template <class U>
    Ref<U> as() const {
        U* cast = dynamic_cast<U*>(get());
        return cast ? Ref<U>(cast, liveness_) : Ref<U>();
    }

    const std::shared_ptr<const Liveness>& liveness() const { return liveness_; }
    // The stored pointer even when the target is gone; for identity only, never dereference.
    const T* address() const { return target_; }

private:
    T* target_ = nullptr;
    std::shared_ptr<const Liveness> liveness_;
};

}  // namespace velmo

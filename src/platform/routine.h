// Frame routines: C++20 coroutines that run their first step inside the call that starts
// them and resume on later frames after a wait.
//
//   Routine Loader::load(std::string path) {
//       Operation<Package> open = openPackage(path);
//       co_await nextFrame();
//       Package package = co_await open;       // resumes on a later frame once complete
//       co_await seconds(0.5);                 // game time
//       co_await endOfFrame();                 // after this frame's rendering
//   }
//   startRoutine(load(path));                  // from a component
//
// Ownership: a routine belongs to the component that started it (Component::startRoutine)
// and the scene keeps its coroutine frame. It ends, and its frame with its locals is
// released, when it returns, when it is stopped, or when its component's object is
// destroyed or deactivated; a routine of a destroyed object is never resumed. A routine
// whose body throws is ended and the exception is logged; it never reaches the caller.
//
// When a wait ends (each resumption happens in one phase of Scene::step, see scene.h):
//   nextFrame()    in the routine phase of the next frame
//   seconds(s)     in the routine phase of the first later frame whose game time has
//                  reached start + s (at least one frame later, even for s <= 0)
//   endOfFrame()   in the end-of-frame phase of the current frame (of the next frame when
//                  awaited during or after that phase, or between frames)
//   an Operation   in the routine phase of the first later frame in which it is complete;
//                  co_await yields its value
//   until(pred)    in the routine phase of the first later frame in which pred() is true
//
// Thread safety: routines run on the main thread. Operation::complete may be called from
// any thread (a worker finishing a download); the value is published with release order.
#pragma once

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace velmo {

class Scene;

enum class WaitKind : uint8_t { none, nextFrame, endOfFrame, seconds, condition };

struct RoutineWait {
    WaitKind kind = WaitKind::none;
    int64_t frame = 0;       // earliest frame in which the routine may resume
    double untilTime = 0.0;  // game time (seconds)
    std::function<bool()> condition;
};

class [[nodiscard]] Routine {
public:
    struct promise_type {
        Scene* scene = nullptr;
        RoutineWait wait;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { reset(); }

    // Hands the coroutine frame over to the scheduler.
    Handle release() { return std::exchange(handle_, {}); }

private:
    explicit Routine(Handle handle) : handle_(handle) {}
    void reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

// The result of work that completes later (a package opening, a web request). The
// producer keeps one copy and calls complete(); consumers poll done() or co_await it.
// Copies share one state.
template <class T>
class Operation {
public:
    Operation() : state_(std::make_shared<State>()) {}

    bool done() const { return state_->done.load(std::memory_order_acquire); }
    // Valid once done().
    const T& value() const { return *state_->value; }

    // Publishes the value; later calls are ignored.
    void complete(T value) const {
        bool expected = false;
        if (!state_->claimed.compare_exchange_strong(expected, true)) return;
        state_->value.emplace(std::move(value));
        state_->done.store(true, std::memory_order_release);
    }

    // Awaiting from a routine.
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle routine) const;
    T await_resume() const { return *state_->value; }

private:
    struct State {
        std::atomic<bool> claimed{false};
        std::atomic<bool> done{false};
        std::optional<T> value;
    };
    std::shared_ptr<State> state_;
};

// Awaitables. Each records its wait in the routine's promise; the scene resumes it.
struct WaitAwaiter {
    WaitKind kind;
    double seconds = 0.0;
    std::function<bool()> condition;

    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle routine);
    void await_resume() const noexcept {}
};

inline WaitAwaiter nextFrame() { return {WaitKind::nextFrame, 0.0, {}}; }
inline WaitAwaiter endOfFrame() { return {WaitKind::endOfFrame, 0.0, {}}; }
inline WaitAwaiter seconds(double s) { return {WaitKind::seconds, s, {}}; }
inline WaitAwaiter until(std::function<bool()> condition) { return {WaitKind::condition, 0.0, std::move(condition)}; }

template <class T>
void Operation<T>::await_suspend(Routine::Handle routine) const {
    auto state = state_;
    WaitAwaiter{WaitKind::condition, 0.0, [state] { return state->done.load(std::memory_order_acquire); }}.await_suspend(
        routine);
}

}  // namespace velmo

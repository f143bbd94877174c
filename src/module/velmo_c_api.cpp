// The C interface of include/velmo/velmo.h, on the runtime the Java facade uses
// (hostRuntime()). Every entry point is guarded: no C++ exception reaches the caller; a
// failure is -1 and a log line.
#include <velmo/velmo.h>

#include <cmath>
#include <exception>
#include <mutex>
#include <string>

#include "bridge/bridge_identity.h"
#include "module/module_runtime.h"
#include "platform/host/host_link.h"
#include "platform/log.h"

namespace {

using velmo::hostRuntime;

// Returns whatever the body returns, or -1 once an exception has been logged, so each body has to
// return an int. Entry points declared void drop that number, and a caller of those learns of a
// failure only from the log. An exception must stop here because a C caller has no way to catch
// it.
template <class Body>
int guarded(const char* name, Body body) {
    try {
        return body();
    } catch (const std::exception& error) {
        velmo::logLine(name, " failed: ", error.what());
    } catch (...) {
        velmo::logLine(name, " failed");
    }
    return -1;
}

// Building a std::string from a null pointer is undefined behaviour, so null becomes an empty
// string and the runtime can't tell the two apart.
std::string text(const char* value) { return value == nullptr ? std::string() : std::string(value); }

}  // namespace

extern "C" {

const char* velmo_version(void) { return velmo::kVersion.data(); }

void velmo_set_message_receiver(velmo_message_receiver receive, void* user) {
    guarded("velmo_set_message_receiver", [&] {
        // A null receiver unregisters: the empty sink replaces the earlier one.
        if (receive == nullptr) {
            velmo::setHostMessageSink({});
            return 0;
        }
        // The sink keeps the bare function and user pointers, so whatever user points to must
        // outlive the sink's use.
        velmo::setHostMessageSink([receive, user](std::string_view receiver, std::string_view message) -> velmo::Status {
            // A string_view need not end in a zero byte, so both texts are copied before c_str().
            // The copies die when the sink returns; a receiver that wants to keep a text must copy
            // it.
            const std::string r(receiver), m(message);
            receive(r.c_str(), m.c_str(), user);
            return {};
        });
        return 0;
    });
}

int velmo_start(const char* data_dir, int width, int height) {
    return guarded("velmo_start", [&] {
        if (width <= 0 || height <= 0) {
            velmo::logLine("velmo_start refused:", "width and height must be positive");
            return -1;
        }
        velmo::ModuleOptions options;
        options.dataDir = text(data_dir);
        options.width = width;
        options.height = height;
        const velmo::Status started = hostRuntime().start(std::move(options));
        if (!started) velmo::logLine("velmo_start refused:", started.message());
        return started ? 0 : -1;
    });
}

void velmo_send_message(const char* object, const char* method, const char* argument) {
    guarded("velmo_send_message", [&] {
        // A null argument leaves the optional unset, while "" becomes an empty string, so "no
        // argument" and "empty argument" stay distinct. Object and method have no such
        // distinction.
        velmo::HostCommand command{text(object), text(method), std::nullopt};
        if (argument != nullptr) command.argument = argument;
        hostRuntime().post(std::move(command));
        return 0;
    });
}

void velmo_stop(void) {
    guarded("velmo_stop", [] {
        hostRuntime().stop();
        return 0;
    });
}

int velmo_set_surface(void* android_window, unsigned long x11_window, const char* x11_display, int width, int height) {
    return guarded("velmo_set_surface", [&] {
        velmo::NativeWindow window;
        // The Android window wins when both handles are given, and the X11 values are then
        // ignored. An X11 window is an integer id rather than a pointer, hence the different cast.
        if (android_window != nullptr) {
            window.system = velmo::NativeWindow::System::android;
            window.handle = reinterpret_cast<uintptr_t>(android_window);
        } else if (x11_window != 0) {
            window.system = velmo::NativeWindow::System::x11;
            window.handle = static_cast<uintptr_t>(x11_window);
            window.display = text(x11_display);
        }
        // With neither handle given, the window is still empty and is refused here. A size of 0 is
        // accepted, unlike in velmo_start.
        if (!window || width < 0 || height < 0) {
            velmo::logLine("velmo_set_surface refused:", "no window, or a negative size");
            return -1;
        }
        hostRuntime().setSurface(std::move(window), width, height);
        return 0;
    });
}

void velmo_surface_changed(int width, int height) {
    guarded("velmo_surface_changed", [&] {
        hostRuntime().surfaceChanged(width, height);
        return 0;
    });
}

void velmo_surface_destroyed(void) {
    guarded("velmo_surface_destroyed", [] { return hostRuntime().surfaceDestroyed() ? 0 : -1; });
}

int velmo_touch(int id, int phase, float x, float y) {
    return guarded("velmo_touch", [&] {
        // The range is tested on the plain int, before the cast to TouchPhase: 4 passes, 5 is
        // refused. NaN and the infinities fail isfinite.
        if (phase < VELMO_TOUCH_BEGAN || phase > VELMO_TOUCH_CANCELED || !std::isfinite(x) || !std::isfinite(y)) {
            velmo::logLine("velmo_touch refused:", "a phase outside 0..4 or a position that is not finite");
            return -1;
        }
        hostRuntime().touch(velmo::HostTouch{id, static_cast<velmo::TouchPhase>(phase), x, y});
        return 0;
    });
}

void velmo_pause(void) {
    guarded("velmo_pause", [] {
        hostRuntime().pause();
        return 0;
    });
}

void velmo_resume(void) {
    guarded("velmo_resume", [] {
        hostRuntime().resume();
        return 0;
    });
}

int velmo_screenshot(const char* path) {
    return guarded("velmo_screenshot", [&] {
        const velmo::Status written = hostRuntime().screenshot(text(path));
        if (!written) velmo::logLine("screenshot failed:", written.message());
        return written ? 0 : -1;
    });
}

}  // extern "C"

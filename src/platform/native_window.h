// NativeWindow: a window of the host's window system that the module may draw into through
// an EGL window surface (render/device.h, createEglSurfaceDevice). The host link makes one
// from the host's Java object (host/java_surface.h): on Android the view's ANativeWindow, on
// the desktop the X11 window of an AWT canvas.
//
// Ownership: `hold` keeps the window referenced for as long as any copy lives (Android: the
// ANativeWindow reference that ANativeWindow_fromSurface took, released with the last copy;
// X11: nothing, the window belongs to the toolkit that made it). Whoever draws into the
// window must stop before the host destroys it (the runtime's surfaceDestroyed waits for
// that).
//
// Thread safety: a plain value; copies may travel between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace velmo {

struct NativeWindow {
    enum class System { none, x11, android };
    System system = System::none;
    // X11: the Window id; Android: the ANativeWindow pointer.
    uintptr_t handle = 0;
    // X11: the display the window lives on ("" = the one $DISPLAY names).
    std::string display;
    std::shared_ptr<void> hold;

    explicit operator bool() const { return system != System::none && handle != 0; }
};

}  // namespace velmo

// The EGL displays that window surfaces live on; internal to the EGL backend (egl_device.cpp).
//
//   X11      a connection of our own to the window's X server, one per display name, with
//            its EGL display (EGL_PLATFORM_X11_KHR). The toolkit that made the window (AWT)
//            keeps its own connection on its own thread; ours is used by the drawing thread
//            only. X errors on our connection (a window the toolkit destroyed before the
//            host said so) are logged instead of ending the process; errors on any other
//            connection go to the handler that was installed before ours.
//   Android  EGL_DEFAULT_DISPLAY.
//
// Each display is initialised once and kept for the life of the process: eglTerminate would
// end it for every device on it (and Mesa unloads its driver then), and a host makes a new
// surface every time its view comes back.
//
// Thread safety: any thread.
#pragma once

#include <EGL/egl.h>

#include <string>

#include "platform/native_window.h"
#include "platform/result.h"

namespace velmo::render {

struct WindowDisplay {
    EGLDisplay egl = EGL_NO_DISPLAY;
    // The native visual the window was made with (X11), for a config that matches it; 0 = any.
    EGLint nativeVisual = 0;
};

Result<WindowDisplay> windowDisplay(const NativeWindow& window);

// "<what> failed (EGL error 0x....)", with the calling thread's last EGL error.
std::string eglErrorText(const char* what);

}  // namespace velmo::render

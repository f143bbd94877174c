/*
 * Finds the initialised EGL display for a native window, opening it on first use and handing out
 * the cached one afterwards. windowDisplay() picks the platform path; the X11 path opens a
 * connection, registers it for the error handler, adds the EGL display and then reads the window's
 * visual. One mutex guards the cached displays. A failed step returns an error, and a later call
 * tries that step again.
 */
#include "platform/render/egl_window_display.h"

#include <EGL/eglext.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/log.h"

// After our own headers: Xlib's macros (Status, Bool, None, ...) must not reach them.
#if !defined(__ANDROID__)
#include <X11/Xlib.h>
#endif

namespace velmo::render {
namespace {

std::mutex g_mutex;

#if !defined(__ANDROID__)

struct X11Connection {
    Display* x = nullptr;
    EGLDisplay egl = EGL_NO_DISPLAY;
};
std::map<std::string, X11Connection> g_x11;  // by display name, under g_mutex
int (*g_previousHandler)(Display*, XErrorEvent*) = nullptr;
// Our connections, for the error handler (which may run on any thread, with or without
// g_mutex held by it).
std::array<std::atomic<Display*>, 8> g_ours{};

// Takes no lock: x11Display() holds g_mutex across X calls that can land in onXError() on the same
// thread, and a std::mutex must not be locked again by its holder.
bool isOurs(Display* display) {
    for (const auto& ours : g_ours) {
        if (ours.load() == display) return true;
    }
    return false;
}

void markOurs(Display* display) {
    for (auto& ours : g_ours) {
        Display* expected = nullptr;
        if (ours.compare_exchange_strong(expected, display)) return;
    }
}

int onXError(Display* display, XErrorEvent* event) {
    if (isOurs(display)) {
        char text[256] = {};
        XGetErrorText(display, event->error_code, text, sizeof text);
        logLine("X error on the module's window surface:", text);
        return 0;
    }
    return g_previousHandler != nullptr ? g_previousHandler(display, event) : 0;
}

Result<WindowDisplay> x11Display(const NativeWindow& window) {
    std::lock_guard lock(g_mutex);
    X11Connection& connection = g_x11[window.display];
    if (connection.x == nullptr) {
        connection.x = XOpenDisplay(window.display.empty() ? nullptr : window.display.c_str());
        if (connection.x == nullptr) {
            g_x11.erase(window.display);
            return fail("cannot open the X display \"", window.display, "\"");
        }
        markOurs(connection.x);
        // Installed once: a second XSetErrorHandler() could return onXError itself, and forwarding
        // to that would recurse.
        if (g_previousHandler == nullptr) g_previousHandler = XSetErrorHandler(onXError);
    }
    if (connection.egl == EGL_NO_DISPLAY) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay == nullptr) return fail("EGL has no eglGetPlatformDisplayEXT");
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_X11_KHR, connection.x, nullptr);
        if (display == EGL_NO_DISPLAY) return fail(eglErrorText("X11 eglGetPlatformDisplay"));
        if (!eglInitialize(display, nullptr, nullptr)) return fail(eglErrorText("eglInitialize (X11)"));
        // Stored only after eglInitialize() succeeds, so a failed attempt is repeated on the next
        // call while the X connection is reused.
        connection.egl = display;
    }
    XWindowAttributes attributes{};
    // Asked on each call, because only the connection is cached and the window may differ. For a
    // window that is gone the X error goes to onXError() and the call returns 0, so the handler
    // has to be in place by now.
    if (XGetWindowAttributes(connection.x, static_cast<Window>(window.handle), &attributes) == 0 ||
        attributes.visual == nullptr) {
        return fail("the X window ", std::to_string(window.handle), " does not exist");
    }
    return WindowDisplay{connection.egl, static_cast<EGLint>(XVisualIDFromVisual(attributes.visual))};
}

#endif  // !__ANDROID__

Result<WindowDisplay> defaultDisplay() {
    std::lock_guard lock(g_mutex);
    static EGLDisplay display = EGL_NO_DISPLAY;
    if (display == EGL_NO_DISPLAY) {
        EGLDisplay made = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (made == EGL_NO_DISPLAY) return fail(eglErrorText("eglGetDisplay"));
        if (!eglInitialize(made, nullptr, nullptr)) return fail(eglErrorText("eglInitialize"));
        display = made;
    }
    return WindowDisplay{display, 0};
}

}  // namespace

// eglGetError() also clears the thread's error, so call this once, straight after the failing
// call. Error 0x3003 from eglInitialize gives "eglInitialize failed (EGL error 0x3003)".
std::string eglErrorText(const char* what) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
    return std::string(what) + " failed (EGL error " + code + ")";
}

Result<WindowDisplay> windowDisplay(const NativeWindow& window) {
    if (!window) return fail("no native window");
    switch (window.system) {
        case NativeWindow::System::android: return defaultDisplay();
        case NativeWindow::System::x11:
#if !defined(__ANDROID__)
            return x11Display(window);
#else
            return fail("X11 windows are not drawn on Android");
#endif
        case NativeWindow::System::none: break;
    }
    return fail("no native window");
}

}  // namespace velmo::render

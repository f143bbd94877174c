// RenderDevice: where the renderer's frames go. One small interface with four backends:
//
//   createHeadlessDevice()   OpenGL ES 3 through EGL on the Mesa surfaceless platform
//                            (EGL_PLATFORM_SURFACELESS_MESA): no display, no GPU needed
//                            (llvmpipe), as on CI and in velmo-preview's default mode.
//   createWindowDevice()     an SDL2 window with a GLES 3 context (velmo-preview --window).
//   createEglSurfaceDevice() EGL on a host's native window (platform/native_window.h): on
//                            Android the view's ANativeWindow, on the desktop the X11 window
//                            of an AWT canvas (the Java host's surface). Presents wait for the
//                            display's refresh where the window system paces them (swap
//                            interval 1); the frame follows the window's size.
//   createNullDevice()       draws nothing; the renderer still walks the scene, culls and sorts
//                            (logic tests, CPU benchmarks).
//
// Every GL backend renders a frame into the device's own frame target: a 4x multisampled
// colour + depth framebuffer where the context offers it, resolved into a single-sample
// framebuffer at endFrame(). The resolved frame is what readFrame() copies and what a window
// backend blits to its surface before swapping, so reading the frame works the same on
// every backend and never depends on the window's pixel format or on what a swap leaves in
// the back buffer.
//
// Frames: beginFrame(size) makes the context current and sizes the frame target;
// frameBuffer() is the framebuffer to draw into until endFrame(). readFrame() reads the last
// finished frame (rows top-down, rectangle origin at the top-left).
//
// Ownership: the device owns its context, surface and frame target; destroy GL resources made
// in its context before the device (the Renderer does). Thread safety: one thread at a time:
// the one that created the device, or another it was handed to after releaseContext() (EGL
// backends; so a device can be made on a thread of its own while the module starts). Failures (no EGL, no ES 3 context, no display) are Results from the
// create functions; nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/assets/picture.h"
#include "platform/native_window.h"
#include "platform/result.h"

namespace velmo::render {

enum class DeviceKind { null, headless, window, eglSurface };

// A mouse event of a window backend, in window pixels from the bottom-left corner (as
// touches count them). `modifier`: Ctrl or Shift held; `clicks`: 2 for a double click.
struct PointerEvent {
    enum class Kind { press, move, release, wheel };
    Kind kind = Kind::move;
    float x = 0.0f, y = 0.0f;
    float wheel = 0.0f;  // wheel steps, positive away from the user
    bool modifier = false;
    int clicks = 1;
};
using PointerListener = std::function<void(const PointerEvent&)>;
// A key pressed in a window backend, by the platform's name for it ("R", "Space", "F12",
// "Escape"); held keys do not repeat.
using KeyListener = std::function<void(std::string_view key)>;

struct FrameRect {
    int x = 0, y = 0;           // from the top-left corner of the frame, pixels
    int width = 0, height = 0;  // 0 = to the frame's edge
};

class RenderDevice {
public:
    virtual ~RenderDevice() = default;
    virtual DeviceKind kind() const = 0;
    bool drawsPixels() const { return kind() != DeviceKind::null; }

    // Starts a frame of `width` x `height` pixels (a window backend uses its window's size and
    // ignores these). False: nothing can be drawn this frame (window closed, context lost).
    virtual bool beginFrame(int width, int height) = 0;
    virtual void endFrame() = 0;
    // The framebuffer the frame is drawn into, and its size.
    virtual unsigned frameBuffer() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Samples per pixel of the frame target (1 = no multisampling).
    virtual int samples() const = 0;

    // The last finished frame, or a rectangle of it, as RGBA (4) or RGB (3) pixels, rows
    // top-down. Fails when no frame was drawn yet or the rectangle leaves the frame.
    virtual Result<PixelImage> readFrame(FrameRect rect = {}, int channels = 4) = 0;

    // Window backends: handles window events; false once the user closed the window.
    virtual bool pollEvents() { return true; }
    // Window backends: where pollEvents hands the left mouse button, the wheel (a touchpad's
    // pinch comes as wheel steps) and the keys.
    void setPointerListener(PointerListener listener) { pointerListener_ = std::move(listener); }
    void setKeyListener(KeyListener listener) { keyListener_ = std::move(listener); }
    // GL_RENDERER and GL_VERSION, for logs ("" on the null device).
    virtual std::string description() const = 0;
    // Makes the device's context current on no thread, so that another thread may take the
    // device over (its beginFrame makes the context current there). EGL backends; the SDL
    // window stays on the thread that made it.
    virtual void releaseContext() {}

protected:
    PointerListener pointerListener_;
    KeyListener keyListener_;
};

struct DeviceOptions {
    int width = 1280;
    int height = 720;
    int samples = 4;  // asked for; the frame target falls back to what the context allows
    std::string title = "velmo";
    // How a multisampled frame is resolved: automatic takes a program of the renderer's own
    // where the driver's blit resolve is slow to start (llvmpipe, shader_resolve.h), else
    // the blit; blit always takes glBlitFramebuffer (for comparisons).
    enum class Resolve { automatic, blit } resolve = Resolve::automatic;
};

Result<std::unique_ptr<RenderDevice>> createHeadlessDevice(const DeviceOptions& options = {});
Result<std::unique_ptr<RenderDevice>> createWindowDevice(const DeviceOptions& options = {});
std::unique_ptr<RenderDevice> createNullDevice(int width = 1280, int height = 720);
// The device holds `window` (its `hold`) until it is destroyed; the surface's size is
// queried each frame. Fails when the window's display cannot be reached, the window is gone
// or no ES 3 context fits it.
Result<std::unique_ptr<RenderDevice>> createEglSurfaceDevice(const NativeWindow& window, const DeviceOptions& options = {});

}  // namespace velmo::render

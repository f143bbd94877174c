// The EGL backends: headless (Mesa surfaceless platform) and a native window surface (its
// displays in egl_window_display.cpp).
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/log.h"
#include "platform/render/device.h"
#include "platform/render/frame_target.h"
#include "platform/render/egl_window_display.h"
#include "platform/render/gl.h"

#if defined(__ANDROID__)
#include <android/native_window.h>
#endif

namespace velmo::render {
namespace {

// eglTerminate ends a display for every user in the process, and Mesa unloads its driver
// then (losing what the driver still holds). Headless devices share the one surfaceless
// display, initialised once and kept for the life of the process; window devices share
// theirs the same way (egl_window_display.h). A device destroys only its own context and
// surface.
struct SharedDisplay {
    // Held across both the check and the initialisation of display, so devices created on two
    // threads at once do not both set it up.
    std::mutex mutex;
    EGLDisplay display = EGL_NO_DISPLAY;
};
SharedDisplay& surfacelessDisplay() {
    // A function-local static is built on first use, and C++ makes that construction thread-safe.
    static SharedDisplay shared;
    return shared;
}

std::string glDescription() {
    // glGetString returns null without a current context, and a std::string must not be built from
    // null, hence the fallback text.
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return std::string(renderer ? renderer : "?") + ", " + (version ? version : "?");
}

// One class serves both EGL backends. The static factories build it in steps, and surface_ tells
// the two apart afterwards: without a surface, beginFrame takes the caller's size and endFrame
// stops after the resolve.
class EglDevice final : public RenderDevice {
public:
    // Also runs on devices abandoned halfway by a factory's error return, so each handle is tested
    // before it is released.
    ~EglDevice() override {
        if (display_ == EGL_NO_DISPLAY) return;
        if (context_ != EGL_NO_CONTEXT) {
            // GL deletes act on the current context, which may be another device's or none on this
            // thread, so this one is made current before the target goes.
            eglMakeCurrent(display_, surface_, surface_, context_);
            target_.reset();  // its GL objects belong to this context
            // EGL defers destroying a context that is still current, so it is unbound first.
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display_, context_);
        }
        // Members are destroyed after this body, so the surface is gone before window_ lets go of
        // the host's window.
        if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
        eglReleaseThread();
    }

    static Result<std::unique_ptr<RenderDevice>> headless(const DeviceOptions& options) {
        // The constructor is private, which std::make_unique cannot reach, hence the plain new.
        auto device = std::unique_ptr<EglDevice>(new EglDevice(DeviceKind::headless));
        {
            SharedDisplay& shared = surfacelessDisplay();
            std::lock_guard lock(shared.mutex);
            if (shared.display == EGL_NO_DISPLAY) {
                auto getPlatformDisplay =
                    reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
                if (getPlatformDisplay == nullptr) return fail("EGL has no eglGetPlatformDisplayEXT");
                EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
                if (display == EGL_NO_DISPLAY) return fail(eglErrorText("surfaceless eglGetPlatformDisplay"));
                if (!eglInitialize(display, nullptr, nullptr)) return fail(eglErrorText("eglInitialize"));
                // Stored only once eglInitialize has succeeded; after a failure the next headless
                // device tries again from the start.
                shared.display = display;
            }
            device->display_ = shared.display;
        }
        // No pbuffer is ever created. The bit is passed because eglChooseConfig otherwise asks for
        // window support by default, which a display without windows need not offer.
        if (Status made = device->makeContext(EGL_PBUFFER_BIT); !made) return made.error();
        if (!eglMakeCurrent(device->display_, EGL_NO_SURFACE, EGL_NO_SURFACE, device->context_)) {
            return fail(eglErrorText("eglMakeCurrent without a surface"));
        }
        // Needs the context current: it queries GL strings and sets up the frame target.
        device->finishSetup(options);
        return std::unique_ptr<RenderDevice>(std::move(device));
    }

    static Result<std::unique_ptr<RenderDevice>> onWindow(const NativeWindow& window, const DeviceOptions& options) {
        auto device = std::unique_ptr<EglDevice>(new EglDevice(DeviceKind::eglSurface));
        Result<WindowDisplay> display = windowDisplay(window);
        if (!display) return display.error();
        device->display_ = display->egl;
        device->window_ = window;
        // The config is chosen before the surface exists and has to suit the window's visual, or
        // eglCreateWindowSurface can fail with a mismatch.
        if (Status made = device->makeContext(EGL_WINDOW_BIT, display->nativeVisual); !made) return made.error();
#if defined(__ANDROID__)
        // The window's buffers take the config's pixel format (the NDK's documented step).
        EGLint format = 0;
        eglGetConfigAttrib(device->display_, device->config_, EGL_NATIVE_VISUAL_ID, &format);
        // Zero width and height keep the window's own size; only the pixel format is set.
        ANativeWindow_setBuffersGeometry(reinterpret_cast<ANativeWindow*>(window.handle), 0, 0, format);
#endif
        // EGLNativeWindowType is a pointer on some platforms and an integer on others, so a
        // C-style cast covers both.
        device->surface_ = eglCreateWindowSurface(device->display_, device->config_,
                                                  (EGLNativeWindowType)(window.handle), nullptr);
        if (device->surface_ == EGL_NO_SURFACE) return fail(eglErrorText("eglCreateWindowSurface"));
        if (!eglMakeCurrent(device->display_, device->surface_, device->surface_, device->context_)) {
            return fail(eglErrorText("eglMakeCurrent"));
        }
        // Presents wait for the display's refresh where the window system paces them.
        eglSwapInterval(device->display_, 1);
        device->finishSetup(options);
        return std::unique_ptr<RenderDevice>(std::move(device));
    }

    DeviceKind kind() const override { return kind_; }

    bool beginFrame(int width, int height) override {
        // Binding on each frame is what lets another thread take the device over after
        // releaseContext.
        if (!eglMakeCurrent(display_, surface_, surface_, context_)) return false;
        if (surface_ != EGL_NO_SURFACE) {
            // The surface's current size replaces the arguments, so the target follows window
            // resizes. Both start at 0, so a failed query ends in the size check below and the
            // frame is skipped.
            EGLint w = 0, h = 0;
            eglQuerySurface(display_, surface_, EGL_WIDTH, &w);
            eglQuerySurface(display_, surface_, EGL_HEIGHT, &h);
            width = w;
            height = h;
        }
        if (width <= 0 || height <= 0) return false;
        return target_->resize(width, height);
    }

    void endFrame() override {
        // Resolving comes first, since both the blit below and readFrame use the single-sample
        // result. A headless frame is finished at this point.
        target_->resolve();
        if (surface_ == EGL_NO_SURFACE) return;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target_->resolvedFramebuffer());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // Source and destination rectangles are equal, so pixels are copied one to one without
        // scaling. The draw binding is left at framebuffer 0 afterwards.
        glBlitFramebuffer(0, 0, target_->width(), target_->height(), 0, 0, target_->width(), target_->height(),
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        eglSwapBuffers(display_, surface_);
    }

    unsigned frameBuffer() const override { return target_->drawFramebuffer(); }
    int width() const override { return target_->width(); }
    int height() const override { return target_->height(); }
    int samples() const override { return target_->samples(); }
    Result<PixelImage> readFrame(FrameRect rect, int channels) override {
        eglMakeCurrent(display_, surface_, surface_, context_);
        return target_->read(rect, channels);
    }
    std::string description() const override { return description_; }
    void releaseContext() override {
        // A context can be current on only one thread at a time; until it is unbound here,
        // eglMakeCurrent in another thread's beginFrame would fail.
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglReleaseThread();
    }

private:
    explicit EglDevice(DeviceKind kind) : kind_(kind) {}

    // `nativeVisual`: the window's visual, which the config must match (0 = any).
    Status makeContext(EGLint surfaceType, EGLint nativeVisual = 0) {
        // The bound API is per-thread state that eglCreateContext reads, so it is set before the
        // context is made.
        if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail(eglErrorText("eglBindAPI(OpenGL ES)"));
        // No depth or multisampling is requested, because drawing goes to the FrameTarget and the
        // surface only receives the finished colour. The channel sizes are minimums.
        const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, surfaceType,
                                           EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
        EGLConfig configs[64];
        EGLint count = 0;
        if (!eglChooseConfig(display_, configAttributes, configs, 64, &count) || count < 1) {
            return fail(eglErrorText("eglChooseConfig (OpenGL ES 3, 8 bits per channel)"));
        }
        config_ = configs[0];
        // The first config with the wanted visual wins: for visual 33 among configs with visuals
        // 32, 33, 33, the second is taken. With no match, or nativeVisual 0, configs[0] stays.
        for (EGLint i = 0; i < count && nativeVisual != 0; ++i) {
            EGLint visual = 0;
            if (eglGetConfigAttrib(display_, configs[i], EGL_NATIVE_VISUAL_ID, &visual) && visual == nativeVisual) {
                config_ = configs[i];
                break;
            }
        }
        const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
        context_ = eglCreateContext(display_, config_, EGL_NO_CONTEXT, contextAttributes);
        if (context_ == EGL_NO_CONTEXT) return fail(eglErrorText("eglCreateContext (OpenGL ES 3.0)"));
        return {};
    }

    void finishSetup(const DeviceOptions& options) {
        description_ = glDescription();
        target_ = std::make_unique<FrameTarget>(options.samples, options.resolve);
        // Gives the target a starting size from the options; beginFrame resizes it for each frame.
        target_->resize(options.width, options.height);
    }

    DeviceKind kind_;
    // Shared with other devices and not owned, so the destructor leaves it initialised.
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLConfig config_ = nullptr;
    EGLContext context_ = EGL_NO_CONTEXT;
    EGLSurface surface_ = EGL_NO_SURFACE;
    NativeWindow window_;  // holds the host's window while the surface is on it
    std::unique_ptr<FrameTarget> target_;
    std::string description_;
};

// Keeps only the frame size and makes no GL or EGL calls, so it works without a context.
class NullDevice final : public RenderDevice {
public:
    NullDevice(int width, int height) : width_(width), height_(height) {}
    DeviceKind kind() const override { return DeviceKind::null; }
    // Accepts every size, including zero, where EglDevice would refuse the frame.
    bool beginFrame(int width, int height) override {
        width_ = width;
        height_ = height;
        return true;
    }
    void endFrame() override { finished_ = true; }
    unsigned frameBuffer() const override { return 0; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    int samples() const override { return 1; }
    Result<PixelImage> readFrame(FrameRect, int) override { return fail("the null render device keeps no pixels"); }
    std::string description() const override { return "null device"; }

private:
    int width_, height_;
    bool finished_ = false;
};

}  // namespace

Result<std::unique_ptr<RenderDevice>> createHeadlessDevice(const DeviceOptions& options) {
    return EglDevice::headless(options);
}

Result<std::unique_ptr<RenderDevice>> createEglSurfaceDevice(const NativeWindow& window, const DeviceOptions& options) {
    return EglDevice::onWindow(window, options);
}

// Creation has no step that reports failure, so this returns a plain pointer where the EGL
// factories return a Result.
std::unique_ptr<RenderDevice> createNullDevice(int width, int height) {
    return std::make_unique<NullDevice>(width, height);
}

}  // namespace velmo::render

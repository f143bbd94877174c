// The SDL2 window backend: a window with an OpenGL ES 3 context, for velmo-preview --window.
#include <SDL.h>

#include <memory>
#include <string>

#include "platform/render/device.h"
#include "platform/render/frame_target.h"
#include "platform/render/gl.h"

namespace velmo::render {
namespace {

// Shows frames in an SDL window and turns SDL's events into key and pointer callbacks. open()
// builds the window, the context and the offscreen target in that order, and the destructor takes
// them down in reverse. A frame runs from beginFrame(), which fits the target to the window,
// through drawing into frameBuffer(), to endFrame(), which copies the result to the window and
// swaps. pollEvents() feeds the listeners and records a quit in closed_, after which beginFrame()
// refuses further frames.
class SdlWindowDevice final : public RenderDevice {
public:
    ~SdlWindowDevice() override {
        // A failed open() also ends here, possibly with no context or no window, hence the null
        // checks. The target goes while its context is current and still exists; context_ itself
        // must be deleted before the window.
        if (context_ != nullptr) {
            SDL_GL_MakeCurrent(window_, context_);
            target_.reset();
            SDL_GL_DeleteContext(context_);
        }
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    static Result<std::unique_ptr<RenderDevice>> open(const DeviceOptions& options) {
        // The click that focuses the window starts a drag too. Without this SDL drops a
        // press that it reads within 10 ms of the focus change, which is every first press
        // when a busy frame lets both events queue up.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // Nothing has been constructed yet, so this failure leaves no subsystem reference to give
        // back. From the next line on, the destructor's SDL_QuitSubSystem balances this call on
        // every return.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("SDL video: ", SDL_GetError());
        auto device = std::unique_ptr<SdlWindowDevice>(new SdlWindowDevice());
        // SDL reads these attributes when it creates the window and the context, so they have to
        // be set before both.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        // The frame is drawn offscreen (multisampled there) and blitted: the window needs
        // neither depth nor samples of its own.
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        device->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                           options.width, options.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
        if (device->window_ == nullptr) return fail("SDL window: ", SDL_GetError());
        device->context_ = SDL_GL_CreateContext(device->window_);
        if (device->context_ == nullptr) return fail("OpenGL ES 3 context for the window: ", SDL_GetError());
        SDL_GL_MakeCurrent(device->window_, device->context_);
        SDL_GL_SetSwapInterval(0);  // the preview runs frames as fast as they come
        // glGetString needs a current context and may return null, which the description shows as
        // "?".
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        device->description_ = std::string(renderer ? renderer : "?") + ", " + (version ? version : "?");
        device->target_ = std::make_unique<FrameTarget>(options.samples, options.resolve);
        return std::unique_ptr<RenderDevice>(std::move(device));
    }

    DeviceKind kind() const override { return DeviceKind::window; }
    // The requested size is ignored: the window's drawable size in pixels decides, read anew each
    // frame so that a resize takes effect on the next one. False means there is nothing to draw
    // into, because the window was closed or has no area.
    bool beginFrame(int, int) override {
        if (closed_) return false;
        SDL_GL_MakeCurrent(window_, context_);
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        if (w <= 0 || h <= 0) return false;
        return target_->resize(w, h);
    }
    void endFrame() override {
        target_->resolve();
        // Framebuffer 0 is the window's own. Source and destination rectangles have the same size,
        // so GL_NEAREST copies pixel for pixel without scaling.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target_->resolvedFramebuffer());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, target_->width(), target_->height(), 0, 0, target_->width(), target_->height(),
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        SDL_GL_SwapWindow(window_);
    }
    unsigned frameBuffer() const override { return target_->drawFramebuffer(); }
    int width() const override { return target_->width(); }
    int height() const override { return target_->height(); }
    int samples() const override { return target_->samples(); }
    Result<PixelImage> readFrame(FrameRect rect, int channels) override {
        SDL_GL_MakeCurrent(window_, context_);
        return target_->read(rect, channels);
    }
    // Empties the whole queue in one call, running the listeners synchronously. Events queued
    // behind a quit are still delivered. Auto-repeated key presses are dropped, so a held key
    // reports once.
    bool pollEvents() override {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) closed_ = true;
            if (event.type == SDL_KEYDOWN && event.key.repeat == 0 && keyListener_) {
                keyListener_(SDL_GetKeyName(event.key.keysym.sym));
            }
            if (pointerListener_) forwardPointer(event);
        }
        return !closed_;
    }
    std::string description() const override { return description_; }

private:
    SdlWindowDevice() = default;
    // SDL counts y downwards from the top; listeners get it upwards from the bottom, in window
    // coordinates. In a window 600 high, y = 150 becomes 450.
    void forwardPointer(const SDL_Event& event) {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        const bool modifier = (SDL_GetModState() & (KMOD_CTRL | KMOD_SHIFT)) != 0;
        PointerEvent pointer;
        pointer.modifier = modifier;
        switch (event.type) {
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (event.button.button != SDL_BUTTON_LEFT) return;
                pointer.kind = event.type == SDL_MOUSEBUTTONDOWN ? PointerEvent::Kind::press : PointerEvent::Kind::release;
                pointer.x = static_cast<float>(event.button.x);
                pointer.y = static_cast<float>(h - event.button.y);
                pointer.clicks = event.button.clicks;
                break;
            case SDL_MOUSEMOTION:
                // Motion counts only as a drag with the left button held; plain hovering is not
                // forwarded.
                if ((event.motion.state & SDL_BUTTON_LMASK) == 0) return;
                pointer.kind = PointerEvent::Kind::move;
                pointer.x = static_cast<float>(event.motion.x);
                pointer.y = static_cast<float>(h - event.motion.y);
                break;
            case SDL_MOUSEWHEEL: {
                int mx = 0, my = 0;
                // The position comes from the mouse state, since the wheel event is read here only
                // for its scroll amount. preciseY keeps fractions of a step.
                SDL_GetMouseState(&mx, &my);
                pointer.kind = PointerEvent::Kind::wheel;
                pointer.x = static_cast<float>(mx);
                pointer.y = static_cast<float>(h - my);
                pointer.wheel = event.wheel.preciseY;
                break;
            }
            case SDL_MULTIGESTURE: {
                // A touchpad's two-finger pinch: its change of spread as wheel steps at the
                // pinch's centre (dDist is a fraction of the pad's size).
                if (event.mgesture.numFingers != 2 || event.mgesture.dDist == 0.0f) return;
                pointer.kind = PointerEvent::Kind::wheel;
                // The centre is also a fraction, scaled here to the window: (0.25, 0.25) in 800 x
                // 600 gives x = 200, y = 450. A dDist of 0.05 makes one wheel step, and a negative
                // one scrolls the other way.
                pointer.x = event.mgesture.x * static_cast<float>(w);
                pointer.y = (1.0f - event.mgesture.y) * static_cast<float>(h);
                pointer.wheel = event.mgesture.dDist * 20.0f;
                break;
            }
            default: return;
        }
        pointerListener_(pointer);
    }
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    std::unique_ptr<FrameTarget> target_;
    std::string description_;
    bool closed_ = false;
};

}  // namespace

Result<std::unique_ptr<RenderDevice>> createWindowDevice(const DeviceOptions& options) {
    return SdlWindowDevice::open(options);
}

}  // namespace velmo::render

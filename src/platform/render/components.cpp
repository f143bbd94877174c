#include "platform/render/components.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/log.h"
#include "platform/scene.h"
#include "platform/scene_object.h"
#include "platform/ui_text.h"

namespace velmo {

void SkyMaterial::setTexture(std::string_view property, std::shared_ptr<const Texture> texture) {
    if (property == "_Tex") tex_ = std::move(texture);
}

std::shared_ptr<const Texture> SkyMaterial::texture(std::string_view property) const {
    return property == "_Tex" ? tex_ : nullptr;
}

glm::mat4 Camera::projection(float aspect) const {
    if (projectionOverride) return *projectionOverride;
    const float nearPlane = std::max(nearClipPlane, 1e-4f);
    return glm::perspectiveLH_NO(glm::radians(std::clamp(fieldOfView, 1.0f, 179.0f)), aspect, nearPlane,
                                 std::max(farClipPlane, nearPlane + 1e-3f));
}

glm::mat4 projectionFromIntrinsics(const CameraIntrinsics& k, int viewportWidth, int viewportHeight, float near, float far,
                                   BackgroundFit fit) {
    const float pw = static_cast<float>(std::max(k.width, 1)), ph = static_cast<float>(std::max(k.height, 1));
    const float vw = static_cast<float>(std::max(viewportWidth, 1)), vh = static_cast<float>(std::max(viewportHeight, 1));
    // Picture pixels to viewport pixels: scaled by (sx, sy) about the centres, as the
    // background shows the picture.
    float sx = vw / pw, sy = vh / ph;
    if (fit == BackgroundFit::cover) sx = sy = std::max(sx, sy);
    if (fit == BackgroundFit::contain) sx = sy = std::min(sx, sy);
    near = std::max(near, 1e-4f);
    far = std::max(far, near + 1e-3f);
    // A point (X, Y, Z) in front of the camera (y up) lands on picture pixel
    // u = cx + fx X / Z, v = cy - fy Y / Z (v down); clip w = Z.
    glm::mat4 p(0.0f);
    p[0][0] = 2.0f * sx * k.fx / vw;
    p[2][0] = 2.0f * sx * (k.cx - pw * 0.5f) / vw;
    p[1][1] = 2.0f * sy * k.fy / vh;
    p[2][1] = -2.0f * sy * (k.cy - ph * 0.5f) / vh;
    p[2][2] = (far + near) / (far - near);
    p[3][2] = -2.0f * far * near / (far - near);
    p[2][3] = 1.0f;
    return p;
}

namespace {
RenderSettings* findSettings(const SceneObject& object) {
    if (!object.activeInHierarchy()) return nullptr;
    if (auto* own = object.getComponent<RenderSettings>(); own != nullptr && own->enabled()) return own;
    for (SceneObject* child : object.children()) {
        if (RenderSettings* found = findSettings(*child)) return found;
    }
    return nullptr;
}
}  // namespace

RenderSettings* RenderSettings::find(const Scene& scene) {
    for (SceneObject* root : scene.roots()) {
        if (root->destroyed()) continue;
        if (RenderSettings* found = findSettings(*root)) return found;
    }
    return nullptr;
}

std::shared_ptr<const Sprite> Sprite::make(std::shared_ptr<const Texture> texture, glm::vec2 pivot, float pixelsPerUnit) {
    auto sprite = std::make_shared<Sprite>();
    sprite->texture = std::move(texture);
    sprite->pivot = pivot;
    sprite->pixelsPerUnit = pixelsPerUnit;
    return sprite;
}

glm::vec2 Sprite::pixelSize() const {
    if (rect.z > 0.0f && rect.w > 0.0f) return {rect.z, rect.w};
    if (texture) return {static_cast<float>(texture->width()), static_cast<float>(texture->height())};
    return {0.0f, 0.0f};
}

float UiCanvas::scaleFor(int screenWidth, int screenHeight) const {
    if (referenceResolution.x <= 0.0f || referenceResolution.y <= 0.0f) return 1.0f;
    const float w = std::log2(static_cast<float>(std::max(screenWidth, 1)) / referenceResolution.x);
    const float h = std::log2(static_cast<float>(std::max(screenHeight, 1)) / referenceResolution.y);
    const float t = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
    return std::exp2(w + (h - w) * t);
}

bool uiLayout(const SceneObject& object, int screenWidth, int screenHeight, UiBox& box) {
    // The chain from the canvas down to the object.
    std::vector<const SceneObject*> chain;
    const UiCanvas* canvas = nullptr;
    for (const SceneObject* o = &object; o != nullptr; o = o->parent()) {
        if (auto* c = o->getComponent<UiCanvas>(); c != nullptr && c->enabled()) {
            canvas = c;
            break;
        }
        chain.push_back(o);
    }
    if (canvas == nullptr) return false;
    box.scale = canvas->scaleFor(screenWidth, screenHeight);
    box.min = {0.0f, 0.0f};
    box.max = {static_cast<float>(screenWidth), static_cast<float>(screenHeight)};
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const UiRect* rect = (*it)->getComponent<UiRect>();
        if (rect == nullptr) continue;  // an element without a rectangle fills its parent
        const glm::vec2 size = box.max - box.min;
        const glm::vec2 lo = box.min + size * rect->anchorMin + rect->offsetMin * box.scale;
        const glm::vec2 hi = box.min + size * rect->anchorMax + rect->offsetMax * box.scale;
        box.min = lo;
        box.max = hi;
    }
    return true;
}

bool uiScreenLayout(const SceneObject& object, int screenWidth, int screenHeight, UiBox& box) {
    const UiCanvas* canvas = nullptr;
    for (const SceneObject* o = &object; o != nullptr && canvas == nullptr; o = o->parent()) {
        if (auto* c = o->getComponent<UiCanvas>(); c != nullptr && c->enabled()) canvas = c;
    }
    if (canvas == nullptr || !canvas->object().activeInHierarchy()) return false;
    if (canvas->renderMode == UiCanvasMode::screenOverlay) return uiLayout(object, screenWidth, screenHeight, box);
    const Camera* camera = canvas->worldCamera.get();
    if (camera == nullptr || !camera->isActiveAndEnabled() || camera->targetTexture) return false;
    // The viewport in pixels, rounded as the renderer rounds it.
    const float w = static_cast<float>(screenWidth), h = static_cast<float>(screenHeight);
    const long vx = std::lround(camera->viewport.x * w), vy = std::lround(camera->viewport.y * h);
    const long vw = std::lround(camera->viewport.z * w), vh = std::lround(camera->viewport.w * h);
    if (vw <= 0 || vh <= 0 || !uiLayout(object, static_cast<int>(vw), static_cast<int>(vh), box)) return false;
    const glm::vec2 origin(static_cast<float>(vx), static_cast<float>(vy));
    box.min += origin;
    box.max += origin;
    return true;
}

void UiClickEvent::addListener(Handler handler) {
    if (handler) handlers_.push_back(std::move(handler));
}

void UiClickEvent::removeListener(const Handler& handler) {
    const auto found = std::find(handlers_.rbegin(), handlers_.rend(), handler);
    if (found != handlers_.rend()) handlers_.erase(std::next(found).base());
}

void UiClickEvent::invoke() const {
    const std::vector<Handler> present = handlers_;
    for (const Handler& handler : present) {
        try {
            if (*handler) (*handler)();
        } catch (const std::exception& error) {
            logLine("click handler error:", error.what());
        } catch (...) {
            logLine("click handler error:", "unknown exception");
        }
    }
}

void UiButton::update() {
    Scene& s = scene();
    UiBox box;
    const bool laidOut = uiScreenLayout(object(), s.screen().width, s.screen().height, box);
    for (const Touch& touch : s.input().touches()) {
        auto pressed = std::find(pressedFingers_.begin(), pressedFingers_.end(), touch.fingerId);
        const bool inside = laidOut && box.contains(touch.position);
        switch (touch.phase) {
            case TouchPhase::began:
                if (inside && interactable && pressed == pressedFingers_.end()) pressedFingers_.push_back(touch.fingerId);
                break;
            case TouchPhase::ended:
                if (pressed != pressedFingers_.end()) {
                    pressedFingers_.erase(pressed);
                    if (inside && interactable) onClick.invoke();
                }
                break;
            case TouchPhase::canceled:
                if (pressed != pressedFingers_.end()) pressedFingers_.erase(pressed);
                break;
            case TouchPhase::moved:
            case TouchPhase::stationary: break;
        }
    }
}

}  // namespace velmo

// The renderer's scene components, as data: cameras (with their background pictures and
// projections), the directional light and its shadows, the global sky material
// (RenderSettings), terrain, the contact shadow, and the screen-space UI (canvas,
// rectangles, images, buttons; text is the engine's UiText). Nothing here draws: the
// Renderer (renderer.h) reads them every frame, and UiButton handles its touches in its own
// update.
//
// Meshes are drawn from the data components MeshFilter and SkinnedMesh (assets/
// model_components.h) on every active object; the object's layer decides which cameras see
// them (Camera::cullingMask).
//
// Coordinates: the world's axes (platform/world_axes.h): left-handed, Y up, +Z forward; a
// camera looks along its object's +Z, a light shines along it. UI positions are pixels from
// the bottom-left corner of the screen (as touches are), computed from reference pixels
// scaled by the canvas (see UiCanvas).
//
// Ownership: textures, sprites and render textures are shared_ptrs; the GPU copy lives as
// long as the last of them. Thread safety: main thread only, like every component.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <optional>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "platform/component.h"
#include "platform/render/streaming_texture.h"
#include "platform/render/texture.h"

namespace velmo {

class Scene;
class SceneObject;

// --- cameras -------------------------------------------------------------------------------

// An offscreen colour + depth target that a camera draws into instead of the screen; it is
// also a texture that sprites and materials can show (the renderer binds its colour).
class RenderTexture {
public:
    RenderTexture(int w, int h) : width(w), height(h) {}
    const int width, height;
};

enum class CameraClear {
    sky,         // depth cleared, the sky drawn behind everything (solid colour without a sky)
    solidColor,  // colour and depth cleared to backgroundColor
    depthOnly,   // depth cleared only: this camera draws over the cameras before it
    nothing,     // nothing cleared
};

// What a camera shows behind its content: a picture over the whole viewport, drawn right
// after the clear (and the sky) and before the camera's canvases and meshes. The AR view
// shows the device camera's picture this way, from a StreamingTexture updated each frame.
enum class BackgroundFit {
    cover,    // fills the viewport keeping the picture's aspect (cropped): a camera preview
    contain,  // inside the viewport keeping the aspect; the bars stay as cleared
    stretch,  // fills the viewport
};
struct CameraBackground {
    std::shared_ptr<const StreamingTexture> texture;  // null: no background picture
    BackgroundFit fit = BackgroundFit::cover;
};

// A pinhole camera's intrinsics, in pixels of its picture (origin at the picture's top-left,
// y down, as camera calibrations give them).
struct CameraIntrinsics {
    float fx = 0.0f, fy = 0.0f;  // focal lengths
    float cx = 0.0f, cy = 0.0f;  // principal point
    int width = 0, height = 0;   // the picture they refer to
};

// The projection matrix of a camera with these intrinsics drawn into a viewport of
// `viewportWidth` x `viewportHeight` pixels, for this world's cameras (looking along +Z,
// y up; clip space as OpenGL's, depth -1..1 from `near` to `far`), with the picture placed
// as a CameraBackground of that `fit` shows it, so that 3D content lands on the picture's
// pixels.
glm::mat4 projectionFromIntrinsics(const CameraIntrinsics& intrinsics, int viewportWidth, int viewportHeight,
                                   float near, float far, BackgroundFit fit = BackgroundFit::cover);

class Camera : public CopyableComponent<Camera> {
public:
    CameraClear clearFlags = CameraClear::sky;
    glm::vec4 backgroundColor{0.19f, 0.30f, 0.47f, 1.0f};  // as shown on screen (sRGB)
    uint32_t cullingMask = 0xffffffffu;                   // bit n: layer n is drawn
    float depth = 0.0f;                                   // cameras draw in rising depth order
    float fieldOfView = 60.0f;                            // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    glm::vec4 viewport{0.0f, 0.0f, 1.0f, 1.0f};  // x, y (from bottom-left), width, height; 0..1 of the target
    std::shared_ptr<RenderTexture> targetTexture;  // null: the screen
    CameraBackground background;
    // Set: replaces the projection made from fieldOfView and the clip planes (an AR
    // tracker's intrinsics, projectionFromIntrinsics). nearClipPlane / farClipPlane still
    // bound what the shadows cover.
    std::optional<glm::mat4> projectionOverride;

    // The projection this camera draws with into a viewport of that aspect (width / height).
    glm::mat4 projection(float aspect) const;
};

enum class LightShadows { none, soft };
enum class LightType { directional, point, spot };
inline constexpr int kMaxPunctualLights = 8;

// A light. The first directional one in the scene's order is the main light, shining along
// its object's +Z. With shadows, every opaque and alpha-tested mesh casts and every lit mesh
// and terrain receives: a shadow map fitted each frame to what the camera sees, split into
// up to four cascades when what it sees reaches far (a terrain), edges softened by filtered
// taps (PCF). Up to kMaxPunctualLights others (points, spots, further directional ones,
// in the scene's order; without shadows) light every mesh as well: a point or spot light
// at its object's position falls off with the inverse square of the distance, cut smoothly
// to nothing at `range` when it has one (glTF's KHR_lights_punctual falloff); a spot's
// cone points along +Z, full inside `innerConeAngle` and fading to nothing at
// `outerConeAngle` (radians from its axis). `intensity` scales `color` (glTF: candela for
// points and spots, lux for directional lights).
class Light : public CopyableComponent<Light> {
public:
    LightType type = LightType::directional;
    glm::vec3 color{1.0f};
    float intensity = 1.0f;
    float range = 0.0f;  // 0: no range
    float innerConeAngle = 0.0f;
    float outerConeAngle = 0.78539816339744831f;
    LightShadows shadows = LightShadows::soft;
    float shadowStrength = 0.85f;  // 0: no darkening, 1: no direct light in the shadow
    float shadowDistance = 80.0f;  // world units from the camera; beyond, nothing is shadowed
    int shadowResolution = 2048;   // texels a side of a one-cascade map (several get half each)
};

// --- sky --------------------------------------------------------------------------------

// The sky material. Its one texture property, "_Tex", is an equirectangular panorama
// (longitude across, latitude down: the top row is straight up, the middle row the horizon,
// u = 0.5 looks along +Z, u = 0.75 along +X; platform/world_axes.h has the whole layout).
// A 2:1 picture (PNG/JPEG in sRGB, or a Radiance .hdr) is best.
// Changing the texture re-lights every lit model (image-based lighting from the sky).
class SkyMaterial {
public:
    void setTexture(std::string_view property, std::shared_ptr<const Texture> texture);
    std::shared_ptr<const Texture> texture(std::string_view property) const;
    float exposure = 1.0f;      // multiplies the sky's light, for drawing and lighting
    float rotation = 0.0f;      // degrees about Y: +90 brings what faced +X to +Z
private:
    std::shared_ptr<const Texture> tex_;
};

// The scene's global render settings: the sky material every camera that clears to the sky
// shows, and how strongly the sky lights models. The renderer uses the first active one it
// finds (RenderSettings::find); without one, sky cameras clear to their background colour.
class RenderSettings : public CopyableComponent<RenderSettings> {
public:
    std::shared_ptr<SkyMaterial> skybox = std::make_shared<SkyMaterial>();
    float ambientIntensity = 1.0f;  // image-based light strength
    static RenderSettings* find(const Scene& scene);
};

// --- terrain ----------------------------------------------------------------------------

struct TerrainLayer {
    std::shared_ptr<const Texture> diffuseTexture;
    glm::vec2 tileSize{10.0f, 10.0f};  // world units one repeat of the texture covers
};

// A heightfield ground. It starts at its object's position and extends size.x along +X and
// size.z along +Z; heights (resolution x resolution samples, row by row along +Z, 0..1) are
// scaled by size.y. Layers: the first covers everything; layer i > 0 is blended over it by
// weights[i - 1] of each sample (up to four layers, weights in 0..1; empty = no blending).
class Terrain : public CopyableComponent<Terrain> {
public:
    int resolution = 2;
    std::vector<float> heights;                // empty = flat
    std::vector<glm::vec3> weights;            // per sample: layers 1..3
    glm::vec3 size{100.0f, 10.0f, 100.0f};
    std::vector<TerrainLayer> layers{TerrainLayer{}};

    // Sets the diffuse texture of layer 0 (adding it when missing).
    void setFirstLayerTexture(std::shared_ptr<const Texture> texture) {
        if (layers.empty()) layers.emplace_back();
        layers[0].diffuseTexture = std::move(texture);
        ++revision;
    }
    // Bump after changing heights, weights or size so the GPU mesh is rebuilt.
    uint64_t revision = 0;
};

// --- contact shadow ---------------------------------------------------------------------

// A soft contact shadow on the ground under the meshes below this object, so that a model
// shown on its own does not float: the meshes are drawn from below into a small darkness
// map (dark where they touch the ground, fading with height), blurred, and laid on a
// horizontal quad at their lowest point. A camera draws it only while it sees nothing else
// (no other mesh, no terrain): the plain model view. An environment around the model gives
// it a real shadow from the light instead.
class ContactShadow : public CopyableComponent<ContactShadow> {
public:
    float opacity = 0.7f;     // darkness where the model touches the ground
    float fadeHeight = 1.0f;  // of the model's height: parts higher than this cast nothing
    float spread = 0.35f;     // of the model's footprint: how far past it the map reaches
    float blur = 0.12f;       // of the footprint's shorter side: the edges' softness (a Gaussian's sigma)
};

// --- UI ---------------------------------------------------------------------------------

// A sprite: a rectangle of a texture with a pivot (0..1 of the rectangle, from its
// bottom-left) and a size in world units of `pixelsPerUnit`.
struct Sprite {
    std::shared_ptr<const Texture> texture;
    glm::vec4 rect{0.0f};        // x, y (from the texture's top-left), width, height in pixels; 0 = whole texture
    glm::vec2 pivot{0.5f, 0.5f};
    float pixelsPerUnit = 100.0f;

    static std::shared_ptr<const Sprite> make(std::shared_ptr<const Texture> texture, glm::vec2 pivot = {0.5f, 0.5f},
                                              float pixelsPerUnit = 100.0f);
    glm::vec2 pixelSize() const;
};

enum class UiCanvasMode {
    screenOverlay,  // over the whole screen, after every 3D camera
    camera,         // in worldCamera's pass: over its viewport, right after its clear and sky
};

// The root of a screen-space UI, drawn in rising sortingOrder. Its elements are its
// descendants; they are laid out in reference pixels and scaled by
// scale = mix(areaW / referenceW, areaH / referenceH, matchWidthOrHeight) (in log space),
// the area being the screen or, for a camera canvas, the camera's viewport.
//
// An overlay canvas draws after every 3D camera. A camera canvas draws as part of its
// camera: at that camera's depth order, into its target, before the camera's meshes, so
// the camera's own meshes and every later camera draw over it (a full-screen picture
// behind a model). A camera canvas whose camera is absent, inactive or disabled is not
// drawn. Its buttons take touches where it is drawn: over its camera's viewport
// (uiScreenLayout).
class UiCanvas : public CopyableComponent<UiCanvas> {
public:
    glm::vec2 referenceResolution{1280.0f, 720.0f};
    float matchWidthOrHeight = 0.5f;
    int sortingOrder = 0;
    UiCanvasMode renderMode = UiCanvasMode::screenOverlay;
    Ref<Camera> worldCamera;  // the camera of a camera canvas
    float scaleFor(int screenWidth, int screenHeight) const;
    void remapRefs(const RefRemapper& remapper) override { remapper.remap(worldCamera); }
};

// Where a UI element sits inside its parent's rectangle (the canvas: the whole screen):
// anchors are fractions of the parent (from bottom-left), offsets reference pixels from the
// anchors. The default fills the parent.
class UiRect : public CopyableComponent<UiRect> {
public:
    glm::vec2 anchorMin{0.0f}, anchorMax{1.0f};
    glm::vec2 offsetMin{0.0f}, offsetMax{0.0f};
};

// Screen rectangle of an element in pixels (from bottom-left) and its canvas scale; false
// when the object is under no active canvas.
struct UiBox {
    glm::vec2 min{0.0f}, max{0.0f};
    float scale = 1.0f;
    bool contains(glm::vec2 p) const { return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y; }
};
bool uiLayout(const SceneObject& object, int screenWidth, int screenHeight, UiBox& box);

enum class UiImageFit {
    stretch,  // fills the element's rectangle
    cover,    // fills it, keeping the sprite's aspect (cropped): full-screen backgrounds
    contain,  // inside it, keeping the aspect
    native,   // the sprite's own pixel size (times the canvas scale), placed by its pivot
};

// An image element: a sprite tinted by color (no sprite: a plain colour rectangle).
class UiImage : public CopyableComponent<UiImage> {
public:
    std::shared_ptr<const Sprite> sprite;
    glm::vec4 color{1.0f};  // sRGB, alpha 0..1
    UiImageFit fit = UiImageFit::stretch;
};

// Where a UI element is on the screen: its rectangle laid out over its canvas's area (the
// whole screen for an overlay canvas, its camera's viewport for a camera canvas), in screen
// pixels from the bottom-left, as touches are. False where the element is not on the screen:
// under no active canvas, or under a camera canvas whose camera is absent, inactive,
// disabled or draws into a texture.
bool uiScreenLayout(const SceneObject& object, int screenWidth, int screenHeight, UiBox& box);

// The handlers a click calls, in the order they were added. A handler is a shared callback
// object: whoever adds one keeps it and removes that same object again. Adding one twice
// makes two listeners; removing takes one of them away; removing one that is not there does
// nothing. A handler that throws is logged and the next one still runs.
class UiClickEvent {
public:
    using Handler = std::shared_ptr<const std::function<void()>>;
    static Handler handler(std::function<void()> call) { return std::make_shared<const std::function<void()>>(std::move(call)); }

    void addListener(Handler handler);
    void removeListener(const Handler& handler);
    size_t listenerCount() const { return handlers_.size(); }
    // Every handler present when the click began (one that a handler removes still runs).
    void invoke() const;

private:
    std::vector<Handler> handlers_;
};

// A button: a touch that begins inside the element's rectangle on the screen
// (uiScreenLayout) and ends inside it clicks it: onClick's handlers run, once, in this
// component's update. Touches are not consumed: every other reader of the frame's touches
// (the orbit camera) sees them too.
class UiButton : public CopyableComponent<UiButton> {
public:
    UiClickEvent onClick;
    bool interactable = true;
    void update() override;
private:
    std::vector<int> pressedFingers_;
};

}  // namespace velmo

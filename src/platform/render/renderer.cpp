/*
 * Draws one scene per frame in two halves. The first half works on the CPU: the scene's lists
 * become a FrameData, and each camera gets a plan with its mesh draws, shadow cascades and contact
 * shadow, with their uniform blocks pushed into one shared stream. That stream is then uploaded
 * once, and the second half replays the plans as GL calls, camera by camera, with the overlay
 * canvases last. Anything a draw reads must therefore be planned before the upload. A device that
 * draws no pixels stops after the planning, so its statistics still come out.
 */
#include "platform/render/renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/render/background_pass.h"
#include "platform/render/contact_shadow.h"
#include "platform/render/frame_target.h"
#include "platform/render/gl.h"
#include "platform/render/gl_backend.h"
#include "platform/render/gpu_resources.h"
#include "platform/render/ibl.h"
#include "platform/render/mesh_pass.h"
#include "platform/render/mesh_programs.h"
#include "platform/render/program_cache.h"
#include "platform/render/render_world.h"
#include "platform/render/shaders.h"
#include "platform/render/shadow_pass.h"
#include "platform/render/transmission_pass.h"
#include "platform/render/ui_pass.h"
#include "platform/render/warm_up.h"
#include "platform/scene.h"

namespace velmo::render {

// The tallies are kept per kind of object and not per renderer, so with two renderers alive the
// figures do not tell them apart.
GpuObjectCounts gpuObjectCounts() {
    GpuObjectCounts c;
    c.buffers = gl::liveCount(gl::Kind::buffer);
    c.textures = gl::liveCount(gl::Kind::texture);
    c.vertexArrays = gl::liveCount(gl::Kind::vertexArray);
    c.programs = gl::liveCount(gl::Kind::program);
    c.framebuffers = gl::liveCount(gl::Kind::framebuffer);
    c.renderbuffers = gl::liveCount(gl::Kind::renderbuffer);
    return c;
}

namespace {

// The scene's render pass: added with its id where Scene::addRenderPass returns one (and then
// removed by it), otherwise guarded by the renderer's liveness flag alone.
template <class S, class F>
uint64_t addPass(S& scene, F pass) {
    // The call inside decltype is never evaluated, so pass has not been moved from when the chosen
    // branch uses it.
    if constexpr (std::is_void_v<decltype(scene.addRenderPass(std::move(pass)))>) {
        scene.addRenderPass(std::move(pass));
        // 0 stands for "no id"; removePass skips it.
        return 0;
    } else {
        return static_cast<uint64_t>(scene.addRenderPass(std::move(pass)));
    }
}
template <class S>
void removePass(S& scene, uint64_t id) {
    // The check depends on the template parameter S, so a scene type without removeRenderPass
    // still compiles and this becomes a no-op. The pass then stays with the scene and only the
    // liveness flag keeps it from running.
    if constexpr (requires { scene.removeRenderPass(id); }) {
        if (id != 0) scene.removeRenderPass(id);
    }
}

// Which renderer draws which scene (Renderer::of). Main thread only.
std::map<const Scene*, Renderer*>& registry() {
    // Made on the first call, so it exists whenever a renderer is created, whatever the order of
    // static initialisation.
    static std::map<const Scene*, Renderer*> renderers;
    return renderers;
}

// What one camera draws this frame, planned before anything is drawn.
struct CameraPlan {
    // nullptr marks a camera that is skipped this frame. Every loop over the plans has to test it
    // before reading the other fields.
    Camera* camera = nullptr;
    GLuint framebuffer = 0;
    int targetWidth = 0, targetHeight = 0;
    int x = 0, y = 0, width = 0, height = 0;  // the viewport
    glm::mat4 viewProjection{1.0f};
    bool drawSky = false;
    // nullptr when the camera has no picture or there is no texture to draw yet; drawCamera then
    // leaves the picture out.
    const GpuTexture* background = nullptr;
    std::vector<UiCanvas*> canvases;
    MeshDrawList meshes;
    ViewCounts counts;
    ShadowFit shadow;
    // Only the first shadow.count lists belong to this frame. The others may still hold draws of
    // an earlier frame, since plans are reused and planShadows clears just the lists it fills.
    std::array<MeshDrawList, kMaxCascades> casters;
    int contact = -1;  // index into Impl::contactPlans
};

}  // namespace

// Members are initialised in the order they are declared, and the constructor hands resources to
// world, and resources and stream to meshes. Keep those two above their users: the same order,
// reversed, also destroys the users first.
struct Renderer::Impl {
    Impl(Scene& scene, bool pixels)
        : drawsPixels(pixels), resources(pixels, pixels ? kDefaultUploadBudget : 0), world(scene, resources),
          meshes(resources, stream, pixels) {}

    bool drawsPixels;
    GpuResources resources;
    RenderWorld world;
    // Refilled by each renderFrame and read directly by the planning methods, so none of them may
    // run before extract.
    FrameData frame;
    UniformStream stream;
    MeshPassContext meshes;
    std::unique_ptr<MeshPrograms> programs;
    GlState state;
    UiPass ui;
    BackgroundPass background;
    ShadowMap shadowMap;
    ContactShadowPass contactPass;
    TransmissionCopy transmission;
    std::vector<ContactShadowPlan> contactPlans;
    // The initial values here and of maxInstances and uniformAlignment are what planning works
    // with on a device without pixels, where makeDefaults is never called.
    int maxTextureSize = 4096;
    gl::VertexArray emptyVao;
    gl::Texture white, flatNormal, black;
    int maxInstances = 1024;  // ObjectRecords in one Objects range
    size_t uniformAlignment = 256;
    bool instancing = true;
    // Kept between frames so that the vectors inside reuse their memory; planCamera resets what
    // must not carry over.
    std::vector<CameraPlan> plans;
    WarmUp warmUp;     // ahead of the first model, in spare frames (warm_up.h)
    // Counts only frames that reach the GL half.
    int64_t frames = 0;

    // Image-based lighting, rebuilt when the sky texture changes (ibl.h); GL devices only.
    std::optional<ImageLighting> lighting;
    // Compared by address and never dereferenced. litSkyRef tells whether that address still
    // belongs to the same texture.
    const Texture* litSky = nullptr;
    std::weak_ptr<const Texture> litSkyRef;
    bool floatTargets = false;

    bool makeDefaults();
    void updateEnvironment(const std::shared_ptr<const Texture>& sky);
    void planCamera(CameraPlan& plan, Camera& camera, RenderDevice& device, const FrameBlock& light, FrameStats& stats);
    void planShadows(CameraPlan& plan, const MeshView& view, FrameBlock& block, FrameStats& stats);
    void planContactShadows(FrameStats& stats);
    void drawCamera(const CameraPlan& plan, float exposure, float skyRotation, const GpuTexture* sky, FrameStats& stats);
};

// Needs a current GL context, which create gets from beginFrame. It asks GL for its limits, makes
// the fallback textures and builds the lighting and pass programs; false means the renderer cannot
// be used.
bool Renderer::Impl::makeDefaults() {
    auto solid = [](uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        PixelImage p;
        p.width = p.height = 1;
        p.channels = 4;
        p.pixels = {r, g, b, a};
        return uploadPixels(p, false, TextureSampling{TextureWrap::repeat, TextureWrap::repeat, TextureFilter::nearest});
    };
    white = std::move(solid(255, 255, 255, 255).texture);
    // In the usual encoding of normal maps 128 / 255 * 2 - 1 is about 0.004 and 255 gives 1, so
    // this texel is a normal pointing straight out of the surface.
    flatNormal = std::move(solid(128, 128, 255, 255).texture);
    black = std::move(solid(0, 0, 0, 255).texture);
    meshes.setFallbacks(white.get(), flatNormal.get(), black.get());
    emptyVao = gl::VertexArray::make();
    // Set beforehand because glGetIntegerv leaves its output alone on an error. They are the
    // smallest block size and the largest alignment that OpenGL ES 3.0 permits.
    GLint blockSize = 16384, alignment = 256;
    glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &blockSize);
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    // The division rounds down, so a range never exceeds the uniform block limit: if a record took
    // 128 bytes, a limit of 65536 would give 512 records. It has to be settled before MeshPrograms
    // is made below, which is built for this count.
    maxInstances = std::clamp(blockSize, 16384, 65536) / static_cast<int>(sizeof(ObjectRecord));
    uniformAlignment = static_cast<size_t>(std::max(alignment, 16));
    // glGetString returns null on an error, hence the test before the search.
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    floatTargets = extensions != nullptr && (std::strstr(extensions, "GL_EXT_color_buffer_float") != nullptr ||
                                             std::strstr(extensions, "GL_EXT_color_buffer_half_float") != nullptr);
    Result<ImageLighting> made = ImageLighting::create(
        floatTargets, [](const std::string& defines, const char* vertex, const char* fragment) {
            return buildProgram(defines, shaders::kCommon, vertex, fragment);
        });
    if (!made) {
        logLine("render lighting failed: ", made.message());
        return false;
    }
    lighting.emplace(std::move(made.value()));
    // Mesh programs are built the first time a draw needs one (a start-up shows no mesh), or
    // ahead by the warm-up.
    programs = std::make_unique<MeshPrograms>(maxInstances);
    warmUp.init();
    // Stops at the first pass that fails, so the later ones may be left without init; create then
    // gives up on the whole renderer.
    return ui.init() && background.init() && contactPass.init();
}

// Brings the image-based lighting in line with the sky: the default dome without one, nothing to
// do for the sky already lit, otherwise a rebuild from its panorama. Only for devices that draw
// pixels, because lighting is dereferenced unchecked.
void Renderer::Impl::updateEnvironment(const std::shared_ptr<const Texture>& sky) {
    if (!sky) {
        // Forgetting the old sky makes it count as new if it is set again later; otherwise the
        // default dome would stay.
        litSky = nullptr;
        litSkyRef.reset();
        lighting->useDefaultDome();
        return;
    }
    // An equal address is not enough: once the old texture is freed, a new one can be allocated in
    // the same place. The expired weak reference gives that away.
    if (sky.get() == litSky && !litSkyRef.expired()) return;
    const GpuTexture* source = resources.texture(sky);
    // The texture is not available yet. litSky is left unchanged, so the current lighting stays
    // and the next frame tries again.
    if (source == nullptr) return;
    // Noted before the attempt, so a panorama that fails is logged once and not retried every
    // frame.
    litSky = sky.get();
    litSkyRef = sky;
    if (Status lit = lighting->usePanorama(source->texture.get(), source->width, source->height); !lit) {
        logLine("sky lighting failed: ", lit.message());
        lighting->useDefaultDome();
    }
}

Renderer::Renderer(RenderDevice& device, Scene& scene)
    : device_(device), scene_(scene), impl_(std::make_unique<Impl>(scene, device.drawsPixels())),
      alive_(std::make_shared<bool>(true)) {}

// The order matters: beginFrame makes the context current, makeDefaults needs that context, and
// only a renderer that came through both is hooked to the scene and entered in the registry.
Result<std::unique_ptr<Renderer>> Renderer::create(RenderDevice& device, Scene& scene) {
    if (device.drawsPixels() && !device.beginFrame(scene.screen().width, scene.screen().height)) {
        return fail("the render device cannot draw");
    }
    auto renderer = std::unique_ptr<Renderer>(new Renderer(device, scene));
    // Build the common programs now, so a broken driver shows at start-up.
    if (device.drawsPixels() && !renderer->impl_->makeDefaults()) {
        return fail("the renderer's programs do not build on ", device.description());
    }
    // The scene may keep the pass longer than the renderer lives. The pass owns only a weak
    // reference, so once the destructor drops alive_ it returns without touching self.
    std::weak_ptr<bool> alive = renderer->alive_;
    Renderer* self = renderer.get();
    renderer->passId_ = addPass(scene, [alive, self] {
        if (alive.lock()) self->renderFrame();
    });
    // A second renderer for the same scene takes over the entry.
    registry()[&scene] = self;
    return renderer;
}

// Goes in a fixed order: the pass is made inert and taken out, the registry entry is removed, the
// context is made current, and only then are the GL objects freed.
Renderer::~Renderer() {
    alive_.reset();
    removePass(scene_, passId_);
    auto it = registry().find(&scene_);
    // The entry may belong to a newer renderer of the same scene, which must stay findable.
    if (it != registry().end() && it->second == this) registry().erase(it);
    if (device_.drawsPixels()) {
        device_.beginFrame(device_.width(), device_.height());  // context current for the frees
        // A renderer made on a new context (a new surface) loads these instead of building them.
        storeProgramBinaries();
    }
    // Done here explicitly, after beginFrame, because the destructors inside delete GL objects.
    impl_.reset();
}

// nullptr when no renderer is registered for the scene.
Renderer* Renderer::of(const Scene& scene) {
    auto it = registry().find(&scene);
    return it == registry().end() ? nullptr : it->second;
}

size_t Renderer::cachedResources() const { return impl_->resources.size(); }

// Takes effect at the next frame, when it is passed to meshes.beginFrame.
void Renderer::setInstancing(bool on) { impl_->instancing = on; }
void Renderer::setMaterialExtensions(bool on) { impl_->world.setMaterialExtensions(on); }

void Renderer::setUploadBudget(size_t bytesPerFrame) { impl_->resources.setUploadBudget(bytesPerFrame); }

namespace {

// The view matrix is the inverse of the camera's placement. Scale is left out of the placement, so
// a scaled camera object does not stretch the picture.
glm::mat4 viewOf(const SceneObject& camera) {
    const glm::mat4 placement = glm::translate(glm::mat4(1.0f), camera.position()) * glm::mat4_cast(camera.rotation());
    return glm::inverse(placement);
}

}  // namespace

// Turns one camera into a plan: target and viewport first, then shadows, then the mesh draws that
// depend on them. It starts by clearing what the reused plan kept from the last frame, and sets
// plan.camera to nullptr if there is nothing to draw into.
void Renderer::Impl::planCamera(CameraPlan& plan, Camera& camera, RenderDevice& device, const FrameBlock& light,
                                FrameStats& stats) {
    plan.camera = &camera;
    plan.contact = -1;
    plan.shadow = ShadowFit{};
    plan.meshes.draws.clear();
    // Means no transmissive draw; drawCamera then draws the whole list in one go.
    plan.meshes.transmissiveFirst = SIZE_MAX;
    plan.canvases.clear();
    plan.background = nullptr;
    plan.targetWidth = device.width();
    plan.targetHeight = device.height();
    plan.framebuffer = device.frameBuffer();
    if (camera.targetTexture) {
        RenderTarget* target = resources.target(camera.targetTexture);
        // With pixels a missing target leaves nowhere to draw, so the camera is skipped. Without
        // pixels the texture's own size below is enough for planning.
        if (drawsPixels && target == nullptr) {
            plan.camera = nullptr;
            return;
        }
        if (target != nullptr) {
            plan.framebuffer = target->framebuffer.get();
            plan.targetWidth = target->width;
            plan.targetHeight = target->height;
        } else {
            plan.targetWidth = camera.targetTexture->width;
            plan.targetHeight = camera.targetTexture->height;
        }
    }
    // The viewport is given in fractions of the target. On a 1280 x 720 target, (0.5, 0, 0.5, 1)
    // becomes x 640, y 0, width 640 and height 720.
    const auto tw = static_cast<float>(plan.targetWidth), th = static_cast<float>(plan.targetHeight);
    plan.x = static_cast<int>(std::lround(camera.viewport.x * tw));
    plan.y = static_cast<int>(std::lround(camera.viewport.y * th));
    plan.width = static_cast<int>(std::lround(camera.viewport.z * tw));
    plan.height = static_cast<int>(std::lround(camera.viewport.w * th));
    // A sliver that rounds to no pixels is skipped before it is counted, which also keeps the
    // aspect ratio below from dividing by zero.
    if (plan.width <= 0 || plan.height <= 0) {
        plan.camera = nullptr;
        return;
    }
    ++stats.cameras;
    const SceneObject& eye = camera.object();
    const float aspect = static_cast<float>(plan.width) / static_cast<float>(plan.height);
    plan.viewProjection = camera.projection(aspect) * viewOf(eye);

    MeshView view;
    view.purpose = ViewPurpose::camera;
    view.viewProjection = plan.viewProjection;
    view.planes = frustumPlanes(plan.viewProjection);
    view.eye = eye.position();
    view.cullingMask = camera.cullingMask;
    // A copy, since the lights are common to all cameras while the view and the cascades filled in
    // below are this camera's own.
    FrameBlock block = light;
    block.viewProjection = plan.viewProjection;
    block.cameraPosition = glm::vec4(view.eye, 1.0f);
    block.cameraForward = glm::vec4(eye.forward(), 0.0f);
    block.viewport = glm::vec4(static_cast<float>(plan.x), static_cast<float>(plan.y), static_cast<float>(plan.width),
                               static_cast<float>(plan.height));
    // Must come before the push, because it writes the cascades into block, and before
    // meshes.plan, because the number of cascades decides the program features of the draws. It
    // reads the camera fields set just above.
    planShadows(plan, view, block, stats);
    if (plan.shadow.count > 0) view.passFeatures |= featureReceiveShadows;
    if (block.punctualCount.x > 0.0f) view.passFeatures |= featurePunctualLights;
    plan.meshes.frame = stream.push(block);
    ViewCounts& counts = plan.counts;
    counts = ViewCounts{};
    meshes.planTerrains(frame, view, plan.meshes, counts);
    meshes.plan(world, frame, view, plan.meshes, counts);
    stats.culled += counts.culled;
    stats.instances += counts.instanced;
    stats.drawCalls += static_cast<int>(plan.meshes.draws.size());
    if (camera.background.texture) plan.background = resources.streaming(camera.background.texture);
    // cameraCanvases is already sorted by sortingOrder, and picking from it in sequence keeps that
    // order.
    for (UiCanvas* canvas : frame.cameraCanvases) {
        if (canvas->worldCamera.get() == &camera) plan.canvases.push_back(canvas);
    }
}

// Fits the cascades to what this camera sees, plans one list of caster draws per cascade and
// writes the lookup data into the camera's block. On an early return plan.shadow.count is 0, which
// is how the other methods know there are no shadows.
void Renderer::Impl::planShadows(CameraPlan& plan, const MeshView& view, FrameBlock& block, FrameStats& stats) {
    plan.shadow = ShadowFit{};
    const Light* light = frame.light;
    if (light == nullptr || light->shadows == LightShadows::none || light->intensity <= 0.0f ||
        glm::vec3(block.lightColor) == glm::vec3(0.0f)) {
        return;
    }
    ShadowFitInput in;
    in.viewProjection = view.viewProjection;
    in.eye = view.eye;
    in.forward = glm::vec3(block.cameraForward);
    in.towardsLight = glm::vec3(block.lightDirection);
    in.shadowDistance = light->shadowDistance;
    // A light asking for 100 gets 256; one asking for 10000 on a device with a 4096 limit gets
    // 4096.
    in.resolution = std::clamp(light->shadowResolution, 256, std::min(maxTextureSize, 8192));
    // Reads a box for every slot, so extract must have filled boxes whenever the light casts
    // shadows.
    for (size_t s = 0; s < frame.slots.size(); ++s) {
        const Box& box = frame.boxes[s];
        // A dead slot has layerBit 0 and drops out here whatever the mask.
        if ((frame.slots[s].layerBit & view.cullingMask) == 0 || box.empty()) continue;
        // Something outside the view can still throw its shadow into it, so every box on the
        // camera's layers is a caster while only those in view are receivers.
        in.casters.push_back(box);
        if (!boxOutside(view.planes, box)) in.receivers.push_back(box);
    }
    // Terrains enter the fit as receivers only, and without the view test that slots get.
    for (const TerrainItem& t : frame.terrains) {
        if ((t.layerBit & view.cullingMask) == 0) continue;
        in.receivers.push_back(Box{t.origin, t.origin + t.terrain->size});
    }
    if (in.receivers.empty()) return;
    plan.shadow = fitCascades(in);
    const ShadowFit& fit = plan.shadow;
    if (fit.count == 0) return;
    for (int c = 0; c < fit.count; ++c) {
        const Cascade& cascade = fit.cascades[static_cast<size_t>(c)];
        // The camera's block gets the matrix for looking the shadow up; the matrix for drawing
        // into the map goes into the separate casterBlock below.
        block.shadowMatrices[c] = cascade.lookup;
        block.cascadeEnds[c] = cascade.end;
        block.cascadeTexel[c] = cascade.texel;
        MeshView casters;
        casters.purpose = ViewPurpose::shadowCasters;
        casters.viewProjection = cascade.viewProjection;
        casters.planes = cascade.planes;
        // The position and mask stay the camera's while the matrix and planes are the cascade's,
        // so an object on a layer this camera does not show casts no shadow for it.
        casters.eye = view.eye;
        casters.cullingMask = view.cullingMask;
        FrameBlock casterBlock;
        casterBlock.viewProjection = cascade.viewProjection;
        MeshDrawList& list = plan.casters[static_cast<size_t>(c)];
        list.draws.clear();
        list.frame = stream.push(casterBlock);
        // Kept apart from plan.counts, which must describe the camera's own view:
        // planContactShadows decides by it and the culling statistics are summed from it.
        ViewCounts ignored;
        meshes.plan(world, frame, casters, list, ignored);
        stats.shadowDraws += static_cast<int>(list.draws.size());
    }
    block.shadow = {static_cast<float>(fit.count), std::clamp(light->shadowStrength, 0.0f, 1.0f), fit.fadeStart, fit.fadeEnd};
    ++stats.shadowMaps;
    if (drawsPixels) shadowMap.ensure(fit.resolution, fit.count);
}

// Runs after all cameras are planned, since it goes by what each of them counted as seen. Cameras
// looking at the same contact shadow share one plan, so it is rendered once a frame.
void Renderer::Impl::planContactShadows(FrameStats& stats) {
    contactPlans.clear();
    if (frame.contactShadows.empty()) return;
    for (CameraPlan& plan : plans) {
        plan.contact = -1;
        // One bit per contact shadow. seen & (seen - 1) clears the lowest set bit, so the result
        // is zero only if there was just one: 4 & 3 is 0 and passes, 6 & 5 is 4 and the camera is
        // skipped.
        const uint32_t seen = plan.counts.contactSeen;
        // Only a model on its own: one contact shadow's meshes seen, and nothing else.
        if (plan.camera == nullptr || plan.counts.othersSeen != 0 || seen == 0 || (seen & (seen - 1)) != 0) continue;
        // Finds the position of the single set bit, for example 2 for a mask of 4. The loop ends
        // because the test above guarantees exactly one.
        int index = 0;
        while ((seen >> index) != 1u) ++index;
        auto found = std::find_if(contactPlans.begin(), contactPlans.end(), [&](const ContactShadowPlan& p) { return p.index == index; });
        if (found == contactPlans.end()) {
            Box box;
            // Takes all slots under this contact shadow and not just those in this camera's view,
            // because the plan is shared.
            for (size_t s = 0; s < frame.slots.size(); ++s) {
                if (frame.slots[s].contactShadow == index && !frame.boxes[s].empty()) box.add(frame.boxes[s]);
            }
            ContactShadowPlan made;
            // No usable fit: this camera keeps contact at -1 and draws no ground shadow.
            if (!fitContactShadow(*frame.contactShadows[static_cast<size_t>(index)], box, made)) continue;
            made.index = index;
            made.view.contactShadow = index;
            FrameBlock block;
            block.viewProjection = made.view.viewProjection;
            const float height = box.hi.y - box.lo.y;
            // The fade length scales with the model: a height of 2 with fadeHeight 0.5 gives 1. A
            // flat model has height 0, so the floor of 0.001 keeps the length above zero.
            block.contact = {made.ground, std::max(frame.contactShadows[static_cast<size_t>(index)]->fadeHeight * height, 1e-3f),
                             0.0f, 0.0f};
            made.draws.frame = stream.push(block);
            ViewCounts ignored;
            meshes.plan(world, frame, made.view, made.draws, ignored);
            contactPlans.push_back(std::move(made));
            // push_back may move the vector's storage, which makes the old iterator invalid. For
            // the same reason the camera plan stores an index and not a pointer.
            found = contactPlans.end() - 1;
        }
        // Seen from below the ground, there is no shadow to see.
        if (plan.camera->object().position().y < found->ground) continue;
        plan.contact = static_cast<int>(found - contactPlans.begin());
        ++stats.contactShadows;
    }
}

// Replays one plan: clear, sky, picture, canvases, ground shadow, then meshes. The plan must have
// a camera, the stream must be uploaded, and this camera's shadow layers and contact shadow must
// already be rendered.
void Renderer::Impl::drawCamera(const CameraPlan& plan, float exposure, float skyRotation, const GpuTexture* sky,
                                FrameStats& stats) {
    const Camera& camera = *plan.camera;
    state.bindFramebuffer(plan.framebuffer);
    state.viewport(plan.x, plan.y, plan.width, plan.height);
    // Clears are bounded by the scissor; a full-target camera leaves it off, since drivers
    // clear whole targets much faster.
    const bool whole = plan.x == 0 && plan.y == 0 && plan.width == plan.targetWidth && plan.height == plan.targetHeight;
    if (whole) {
        glDisable(GL_SCISSOR_TEST);
    } else {
        glEnable(GL_SCISSOR_TEST);
        glScissor(plan.x, plan.y, plan.width, plan.height);
    }
    state.pipeline(PipelineState{});  // depth and colour writes on for the clear
    switch (camera.clearFlags) {
        // The colour is cleared for a sky camera too, so backgroundColor shows while the sky
        // texture is not available.
        case CameraClear::sky:
        case CameraClear::solidColor:
            glClearColor(camera.backgroundColor.r, camera.backgroundColor.g, camera.backgroundColor.b, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            break;
        // Keeps the colours already in the target, so this camera draws over what earlier ones
        // left there.
        case CameraClear::depthOnly: glClear(GL_DEPTH_BUFFER_BIT); break;
        case CameraClear::nothing: break;
    }
    if (plan.drawSky && sky != nullptr) background.drawSky(state, emptyVao.get(), sky->texture.get(), plan.viewProjection, exposure, skyRotation);
    if (plan.background != nullptr) {
        background.drawPicture(state, emptyVao.get(), *plan.background, *camera.background.texture, plan.width, plan.height,
                               camera.background.fit);
    }
    // The camera's canvases: over the clear and the background, under the meshes.
    if (!plan.canvases.empty()) {
        ui.run(plan.canvases, true, UiArea{plan.framebuffer, plan.x, plan.y, plan.width, plan.height}, resources, state,
               white.get(), stats);
        state.viewport(plan.x, plan.y, plan.width, plan.height);
    }
    if (plan.contact >= 0) {
        contactPass.drawGround(contactPlans[static_cast<size_t>(plan.contact)], plan.viewProjection, state, emptyVao.get());
    }
    // lighting is used without a test: create turns down a pixel device whose makeDefaults did not
    // set it.
    state.bindTexture(unitIblBrdf, GL_TEXTURE_2D, lighting->brdfTable());
    state.bindTexture(unitIblSpecular, GL_TEXTURE_CUBE_MAP, lighting->specularCube());
    if (plan.shadow.count > 0) state.bindTexture(unitShadowMap, GL_TEXTURE_2D_ARRAY, shadowMap.texture());
    // Splits the sorted draws where the first transmissive one stands. With ten draws and a split
    // at 7, draws 0 to 6 come first, then the copy, then 7 to 9. Without transmissive draws the
    // split is SIZE_MAX and the second part is skipped.
    const size_t split = plan.meshes.transmissiveFirst;
    drawMeshes(plan.meshes, meshes.textureSets(), state, *programs, stream.buffer(), 0, split);
    if (split < plan.meshes.draws.size()) {
        // Transmissive materials see what was drawn before them (transmission_pass.h).
        if (!whole) glDisable(GL_SCISSOR_TEST);
        // The scissor is off here because its box is in this camera's target coordinates and would
        // cut whatever is written to the copy. If the capture fails, the remaining draws still go
        // ahead, only without a new copy bound.
        if (transmission.capture(state, plan.framebuffer, plan.x, plan.y, plan.width, plan.height)) {
            state.bindTexture(unitTransmission, GL_TEXTURE_2D, transmission.texture());
        }
        if (!whole) glEnable(GL_SCISSOR_TEST);
        state.viewport(plan.x, plan.y, plan.width, plan.height);
        drawMeshes(plan.meshes, meshes.textureSets(), state, *programs, stream.buffer(), split);
    }
    // The scissor is switched directly and not through state, so it must be left off for the
    // passes that follow.
    if (!whole) glDisable(GL_SCISSOR_TEST);
}

// Run by the scene's render pass. Planning for all cameras finishes before the first draw, because
// they share one uniform stream that is uploaded a single time.
void Renderer::renderFrame() {
    Impl& impl = *impl_;
    stats_ = FrameStats{};
    impl.ui.beginFrame();
    const ScreenSize screen = scene_.screen();
    const bool draws = device_.drawsPixels();
    // If the device cannot start a frame nothing else happens: stats_ stays empty, and changed
    // meshes and uploads wait for the next one.
    if (!device_.beginFrame(screen.width, screen.height)) return;
    impl.world.refresh();
    impl.resources.sweep();
    const auto uploadStart = std::chrono::steady_clock::now();
    stats_.uploadedBytes = impl.resources.runUploads();
    if (stats_.uploadedBytes > 0) {
        stats_.uploadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - uploadStart).count();
    }
    stats_.queuedUploadBytes = impl.resources.queuedUploadBytes();
    impl.world.extract(impl.frame);
    const FrameData& frame = impl.frame;
    stats_.meshObjects = frame.meshObjects;
    stats_.heldBack = frame.heldBack;

    std::shared_ptr<const Texture> skyTexture;
    float exposure = 1.0f, skyRotation = 0.0f, ambient = 1.0f;
    // Without a skybox all four values stay at their defaults, so ambientIntensity counts only
    // together with a skybox.
    if (frame.settings != nullptr && frame.settings->skybox) {
        skyTexture = frame.settings->skybox->texture("_Tex");
        exposure = frame.settings->skybox->exposure;
        // Degrees become turns: 90 gives 0.25.
        skyRotation = frame.settings->skybox->rotation / 360.0f;
        ambient = frame.settings->ambientIntensity;
    }
    const GpuTexture* skyGpu = nullptr;
    if (draws) {
        // Has to come before the light block is filled, which takes its mip range and ambient
        // coefficients from lighting.
        impl.updateEnvironment(skyTexture);
        skyGpu = impl.resources.texture(skyTexture);
    }
    // The light: the first enabled Light, else a soft light from above and behind the viewer.
    FrameBlock light;
    // The block stores the direction towards the light, which is why a Light's forward vector is
    // negated below.
    light.lightDirection = glm::vec4(glm::normalize(glm::vec3(0.3f, 1.0f, -0.5f)), 0.0f);
    if (frame.light != nullptr) {
        light.lightDirection = glm::vec4(-frame.light->object().forward(), 0.0f);
        light.lightColor = glm::vec4(frame.light->color * frame.light->intensity, 0.0f);
    }
    // Each light takes four consecutive vectors, so light 2 fills entries 8 to 11. Nothing here
    // checks the array's end: extract has to keep the list within kMaxPunctualLights.
    light.punctualCount.x = static_cast<float>(frame.punctual.size());
    for (size_t i = 0; i < frame.punctual.size(); ++i) {
        const FrameData::Punctual& l = frame.punctual[i];
        const glm::mat4 world = l.object->localToWorld();
        const float type = l.type == LightType::directional ? 0.0f : l.type == LightType::point ? 1.0f : 2.0f;
        // The outer angle is held between 0 and a quarter turn and the inner one never exceeds it.
        // An inner angle of 1.0 with an outer of 0.5 becomes 0.5, so the inner cosine is never
        // below the outer one.
        const float outer = std::clamp(l.outerConeAngle, 0.0f, 1.5707963f);
        const float inner = std::clamp(l.innerConeAngle, 0.0f, outer);
        light.punctual[i * 4] = glm::vec4(glm::vec3(world[3]), std::max(l.range, 0.0f));
        light.punctual[i * 4 + 1] = glm::vec4(l.color, type);
        // The z axis of the light's world matrix, normalised so that the object's scale drops out.
        light.punctual[i * 4 + 2] = glm::vec4(glm::normalize(glm::vec3(world[2])), std::cos(outer));
        light.punctual[i * 4 + 3] = glm::vec4(std::cos(inner), 0.0f, 0.0f, 0.0f);
    }
    const float turn = 2.0f * glm::pi<float>() * (skyTexture ? skyRotation : 0.0f);
    // The sky's rotation travels as a cosine and sine: 0.25 turns give 0 and 1, and without a sky
    // 1 and 0 mean no rotation. Exposure scales the ambient light only if there is a sky.
    light.environment = {impl.lighting ? impl.lighting->specularMaxLod() : 0.0f, ambient * (skyTexture ? exposure : 1.0f),
                            std::cos(turn), std::sin(turn)};
    if (impl.lighting) {
        for (size_t i = 0; i < 9; ++i) light.iblSh[i] = glm::vec4(impl.lighting->sh()[i], 0.0f);
    }

    // Empties the stream for this frame, so it must come before the first push in planCamera.
    impl.stream.reset(impl.uniformAlignment, static_cast<size_t>(impl.maxInstances) * sizeof(ObjectRecord));
    impl.meshes.beginFrame(impl.world, impl.maxInstances, impl.instancing);
    impl.plans.resize(frame.cameras.size());
    for (size_t c = 0; c < frame.cameras.size(); ++c) {
        CameraPlan& plan = impl.plans[c];
        impl.planCamera(plan, *frame.cameras[c], device_, light, stats_);
        if (plan.camera == nullptr) continue;
        plan.drawSky = plan.camera->clearFlags == CameraClear::sky && skyGpu != nullptr;
        if (plan.drawSky) ++stats_.drawCalls;
        // Without pixels the canvases still run, with drawing off, so that their share of the
        // statistics is counted.
        if (!draws) {
            impl.ui.run(plan.canvases, false, UiArea{0u, plan.x, plan.y, plan.width, plan.height}, impl.resources, impl.state,
                        0, stats_);
        }
    }
    impl.meshes.sweepTerrains();
    impl.planContactShadows(stats_);
    if (!draws) {
        impl.ui.run(frame.overlays, false, UiArea{0u, 0, 0, screen.width, screen.height}, impl.resources, impl.state, 0, stats_);
        device_.endFrame();
        return;
    }

    // A spare frame (nothing but the view, and not the first) does the next warm-up steps.
    const bool spare = ++impl.frames > 1 && frame.meshObjects == 0 && frame.heldBack == 0 && !impl.warmUp.done();
    // May add to the stream, so it has to come before the upload.
    if (spare) impl.warmUp.plan(impl.stream);

    // --- GL from here on ---
    impl.stream.upload();
    // The uploads above are not given state, so the bindings it remembers may no longer match GL.
    // Forgetting them makes the next calls set everything anew.
    impl.state.invalidate();
    // What no camera covers is black, never the previous frame; skipped when a screen camera
    // clears the whole frame anyway (a full-screen clear is not free on tiled or software GPUs).
    const bool fullClear = std::any_of(frame.cameras.begin(), frame.cameras.end(), [](const Camera* c) {
        return !c->targetTexture && c->viewport == glm::vec4(0.0f, 0.0f, 1.0f, 1.0f) &&
               (c->clearFlags == CameraClear::sky || c->clearFlags == CameraClear::solidColor);
    });
    if (!fullClear) {
        impl.state.bindFramebuffer(device_.frameBuffer());
        glDisable(GL_SCISSOR_TEST);
        impl.state.pipeline(PipelineState{});
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // Rendered ahead of the cameras because drawCamera puts the results on the ground, possibly
    // for several cameras.
    for (const ContactShadowPlan& contact : impl.contactPlans) {
        impl.contactPass.render(contact, impl.meshes.textureSets(), impl.state, *impl.programs, impl.stream.buffer(),
                                impl.emptyVao.get());
    }
    for (const CameraPlan& plan : impl.plans) {
        if (plan.camera == nullptr) continue;
        // All cameras share one shadow map, so its layers are filled right before the camera that
        // reads them and overwritten by the next.
        for (int c = 0; c < plan.shadow.count; ++c) {
            impl.shadowMap.beginLayer(impl.state, c);
            drawMeshes(plan.casters[static_cast<size_t>(c)], impl.meshes.textureSets(), impl.state, *impl.programs,
                       impl.stream.buffer());
        }
        impl.drawCamera(plan, exposure, skyRotation, skyGpu, stats_);
    }
    if (spare) {
        // 0 when no light casts shadows. Otherwise the same clamp as in planShadows, so the
        // warm-up works at the resolution that real frames will ask for.
        int shadowResolution = 0;
        if (frame.light != nullptr && frame.light->shadows != LightShadows::none && frame.light->intensity > 0.0f) {
            shadowResolution = std::clamp(frame.light->shadowResolution, 256, std::min(impl.maxTextureSize, 8192));
        }
        const WarmUpTargets targets{impl.state, *impl.programs, impl.stream.buffer(), impl.shadowMap,
                                    impl.contactPass, impl.emptyVao.get(), device_.frameBuffer(), device_.width(),
                                    device_.height(), impl.lighting->brdfTable(), impl.lighting->specularCube(),
                                    impl.white.get(), impl.flatNormal.get(), impl.black.get(), shadowResolution,
                                    !frame.contactShadows.empty()};
        // Steps while the frame's share lasts, so that a load soon after start-up finds them done.
        const Stopwatch warming;
        // At least one step runs in each spare frame, even if that step alone uses up the time, so
        // the warm-up keeps advancing on a slow device.
        do {
            impl.warmUp.step(targets);
        } while (!impl.warmUp.done() && warming.elapsedNanos() < WarmUp::kNanosPerFrame);
    }
    stats_.warmUpLeft = impl.warmUp.left();
    // --- UI: the overlay canvases after every camera ---
    impl.ui.run(frame.overlays, true, UiArea{device_.frameBuffer(), 0, 0, device_.width(), device_.height()}, impl.resources,
                impl.state, impl.white.get(), stats_);
    // With no vertex array bound, a later element buffer binding cannot change one of the
    // renderer's arrays by accident.
    impl.state.bindVertexArray(0);
    impl.state.pipeline(PipelineState{});
    device_.endFrame();
#ifdef VELMO_GL_CHECKS
    // Each glGetError call returns one recorded error and clears it, so the loop goes on until
    // none is left.
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
        ++stats_.glErrors;
        logLine("GL error after the frame: ", std::to_string(error));
    }
#endif
}

Result<PixelImage> Renderer::readFrame(FrameRect rect, int channels) { return device_.readFrame(rect, channels); }

// Only looks the target up and never creates it, so a texture that has no target yet gives an
// error and not an empty picture.
Result<PixelImage> Renderer::readTexture(const RenderTexture& texture, int channels) {
    RenderTarget* target = impl_->resources.findTarget(&texture);
    if (target == nullptr) return fail("the render texture was not drawn into yet");
    return readFramebuffer(target->framebuffer.get(), target->width, target->height, FrameRect{}, channels);
}

}  // namespace velmo::render

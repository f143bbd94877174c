// Renderer figures, in one run, on the headless EGL device (llvmpipe: the "GPU" is the CPU):
//
//  foxFrame       one 1280x720 frame of the sample Fox (skinned, textured, PBR) under an HDR
//                 sky (drawn and lighting it), with the light's shadow map and the contact
//                 shadow of the plain model view, 4x MSAA where offered, glFinish included,
//                 through Renderer::renderFrame; against the same frame drawn by a minimal
//                 hand-written GLES program on the same context: the same buffers (uploaded
//                 by the same code), shader sources, sky lighting (an ImageLighting of its
//                 own, made from the same sky) and passes (contact map and its blur, shadow map, sky, ground
//                 quad, fox), with every matrix and block made once before timing; no scene,
//                 no extraction, no state cache. The two alternate frame by frame; ratio =
//                 renderer_ms / handWritten_ms. The sky is VELMO_BENCH_SKY (a Radiance .hdr;
//                 default tests/data/render/mondello_128.hdr).
//  drawCost/N/M   N objects of 4 small meshes x 4 materials in view, no light: CPU time of the
//                 render thread per object (CLOCK_THREAD_CPUTIME_ID over renderFrame and
//                 glFinish; llvmpipe transforms vertices on this thread, rasterises on its
//                 own), M = 1: instanced where objects share mesh and material (the default),
//                 M = 0: every object its own draw (Renderer::setInstancing(false)); against
//                 the same draws issued by hand (one uniform upload, then per draw a range
//                 bind and glDrawElementsInstanced), alternating. overhead_us = the
//                 renderer's time per object above the hand-written one's.
//  submission/N   CPU time of renderFrame on the null device (extraction, culling, batching,
//                 uniform records; no GL) per object, instanced.
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/assets/asset_package.h"
#include "platform/assets/model_components.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/render/components.h"
#include "platform/render/contact_shadow.h"
#include "platform/render/gl_backend.h"
#include "platform/render/gpu_resources.h"
#include "platform/render/ibl.h"
#include "platform/render/ibl_shaders.h"
#include "platform/render/mesh_programs.h"
#include "platform/render/renderer.h"
#include "platform/render/shaders.h"
#include "platform/render/shadow_pass.h"
#include "platform/scene.h"

namespace velmo::render {
namespace {

// The device, the scene's screen size, the viewports and the aspect of the hand-written
// projections are taken from these two, so both sides of a comparison draw the same number of
// pixels.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// CPU time of the calling thread, in milliseconds: 2 s and 500000000 ns give 2000 + 500 = 2500.
// Time spent asleep and work done by other threads do not count, so it has to be called on the
// thread that renders.
double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}
// The clock's zero point is arbitrary, so only the difference of two calls means something. Unlike
// threadMs, that difference includes waiting for the rasteriser's threads.
double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Programs of the hand-written frames, kept for the run.
struct Programs {
    // Owns the programs whose bare GL names keep() hands out, so a Programs must live as long as
    // the frames drawn with them.
    std::vector<gl::Program> kept;
    // Ties the samplers and blocks to their slots once, while the program is new, so the frames
    // need only bind textures and ranges. A failed build gives 0, which GL does not use as a
    // program name; HandWrittenFox::make tests for it.
    GLuint keep(Result<gl::Program> made, const std::vector<SamplerUnit>& samplers) {
        if (!made) return 0;
        bindProgramSlots(made->get(), samplers);
        kept.push_back(std::move(made.value()));
        return kept.back().get();
    }
    // One variant of the mesh shader: the feature bits and the size of the object array go in as
    // defines. The array size must be the maxInstances that the draws use for the range they bind.
    GLuint mesh(uint32_t features, int maxInstances) {
        // The ambient light code goes in front of the fragment shader that uses it. The joined
        // text needs a name here because buildProgram is given a pointer into it.
        const std::string fragment = std::string(shaders::kAmbientLight) + shaders::kMeshFragment;
        return keep(buildProgram(meshDefines(features, maxInstances), (std::string(shaders::kCommon) + shaders::kMeshBlocks).c_str(),
                                 shaders::kMeshVertex, fragment.c_str()),
                    {{"u_baseColorTexture", unitBaseColor}, {"u_iblBrdf", unitIblBrdf},
                     {"u_iblSpecular", unitIblSpecular}, {"u_shadowMap", unitShadowMap}});
    }
    // For the passes with a single texture, which is read from unit 0; the blur, sky and ground
    // draws therefore bind theirs with GL_TEXTURE0 active.
    GLuint plain(const char* vs, const char* fs, const char* sampler, const std::string& defines = "") {
        return keep(buildProgram(defines, shaders::kCommon, vs, fs), {{sampler, 0}});
    }
};

// How many records fit in one uniform block. 16384 bytes is the least that GLES 3.0 guarantees,
// and more than 65536 is not used. With a record of 64 bytes, that is 256 to 1024 instances a
// draw.
GLint maxInstancesOf() {
    GLint block = 16384;
    glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &block);
    return std::clamp(block, 16384, 65536) / static_cast<GLint>(sizeof(ObjectRecord));
}

// --- the Fox frame --------------------------------------------------------------------------

struct FoxScene {
    // The scene is constructed with this clock, so the clock must be declared before it: members
    // are made in this order and destroyed in reverse.
    ManualClock clock;
    Scene scene{SceneRole::live, clock};
    std::shared_ptr<AssetPackage> package;
    // These point at objects that live in the scene; build() sets them, and they stay null when it
    // fails before reaching them.
    SceneObject* fox = nullptr;
    SceneObject* camera = nullptr;
    SceneObject* light = nullptr;
    std::shared_ptr<const Texture> sky;

    // Gives false when the package, its template or the sky cannot be read or decoded. Several
    // settings below are repeated as constants in HandWrittenFox::make, so a change here needs the
    // same change there or the two pictures differ.
    bool build() {
        scene.screen() = ScreenSize{kWidth, kHeight};
        AssetPackage::Opened opened = AssetPackage::openFile(VELMO_FOX_PACKAGE);
        if (!opened) return false;
        package = *opened;
        Result<Ref<SceneObject>> made = package->loadObjectTemplate("Fox.objt");
        if (!made) return false;
        SceneObject& holder = scene.createObject("Holder");
        // The component keeps its default values, because the hand-written frame plans its contact
        // shadow from a default ContactShadow.
        holder.addComponent<ContactShadow>();
        fox = &scene.instantiate(*made->get(), &holder);
        // The hand-written frame gets this turn through the world matrices of the joints, not
        // through an object matrix.
        fox->setEulerAngles({0.0f, 60.0f, 0.0f});
        camera = &scene.createObject("Camera");
        camera->setPosition({0, 1.2f, -3.5f});
        camera->lookAt({0, 0.7f, 0});
        // The camera's lens is left alone: the hand-written projection uses 60 degrees and depths
        // of 0.3 to 1000 as plain numbers.
        camera->addComponent<Camera>().clearFlags = CameraClear::sky;
        light = &scene.createObject("Light");
        light->setEulerAngles({50, -30, 0});
        // The hand-written frame block carries this as a light colour of (2, 2, 2).
        light->addComponent<Light>().intensity = 2.0f;
        const char* env = std::getenv("VELMO_BENCH_SKY");
        // A variable that is set but empty counts as not set.
        const std::string path = env != nullptr && *env != 0 ? env : VELMO_SOURCE_DIR "/tests/data/render/mondello_128.hdr";
        Result<std::vector<uint8_t>> bytes = readAll(path);
        if (!bytes) return false;
        Result<std::shared_ptr<const Texture>> decoded = Texture::decodeHdr(*bytes, path);
        if (!decoded) return false;
        sky = *decoded;
        auto& settings = scene.createObject("RenderSettings").addComponent<RenderSettings>();
        settings.skybox->setTexture("_Tex", sky);
        return true;
    }
};

// The hand-written frame: every GL object and block made once.
struct HandWrittenFox {
    GLuint shaded = 0, caster = 0, contact = 0, skyProgram = 0, blur = 0, ground = 0;
    // ubo, skyTexture and baseColor are names borrowed from the stream and the resources below, so
    // those members must stay alive while frame() is in use.
    GLuint ubo = 0, emptyVao = 0, skyTexture = 0, baseColor = 0;
    // Optional because it can only be filled once ImageLighting::create has succeeded in make().
    std::optional<ImageLighting> lighting;
    GLuint shadowMap = 0, shadowFbo = 0, contactMaps[2] = {0, 0}, contactFbos[2] = {0, 0};
    const GpuPrimitive* fox = nullptr;
    // Byte offsets into the one uniform buffer. The three frame offsets select the view for a
    // pass; material, object and joints are the same for each of them.
    uint32_t frameOffset = 0, casterOffset = 0, contactOffset = 0, materialOffset = 0, objectOffset = 0, jointsOffset = 0;
    int maxInstances = 1024, shadowSide = 2048;
    glm::mat4 viewProjection{1.0f};
    ContactShadowPlan contactPlan;
    float blurStep = 0.0f;
    // GL ignores a uniform call with location -1, so a uniform that a shader does not have does no
    // harm.
    GLint blurStepLocation = -1, skyInverse = -1, skyExposure = -1, skyRotation = -1;
    GLint groundVp = -1, groundFootprint = -1, groundHeight = -1, groundOpacity = -1;
    GpuResources resources{true};
    Programs programs;
    UniformStream stream;

    // Takes a snapshot of the built scene: camera, light and pose are read here once, and frame()
    // does not look at the scene again. Needs a current GL context. False means that a program or
    // the sky lighting could not be made.
    bool make(FoxScene& s) {
        MeshFilter* filter = s.fox->getComponentInChildren<MeshFilter>();
        SkinnedMesh* skinned = filter->object().getComponent<SkinnedMesh>();
        MeshEntry* mesh = resources.mesh(filter->mesh);
        // Only the first primitive of the mesh is drawn; its geometry and material below are taken
        // from the same index.
        fox = &mesh->primitives[0];
        const MeshPrimitive& primitive = filter->mesh->primitives[0];
        const Material& material = filter->model->materials[static_cast<size_t>(primitive.material)];
        const GpuTexture* base = resources.picture(filter->model, filter->pictures.get(), material.baseColor.picture, true, TextureSampling{});
        baseColor = base != nullptr ? base->texture.get() : 0;
        const GpuTexture* sky = resources.texture(s.sky);
        skyTexture = sky->texture.get();
        maxInstances = maxInstancesOf();
        // Skinning is in all three fox programs, so that the pose in the shadow map and the
        // contact map is the one in the picture. The base colour map and shadow lookup matter only
        // to the shaded one.
        const uint32_t features = featureSkinned | featureBaseColorMap;
        shaded = programs.mesh(features | featureReceiveShadows, maxInstances);
        caster = programs.mesh(featureSkinned | featureDepthOnly, maxInstances);
        contact = programs.mesh(featureSkinned | featureContact, maxInstances);
        skyProgram = programs.plain(shaders::kFullScreenVertex, shaders::kSkyFragment, "u_sky");
        blur = programs.plain(shaders::kFullScreenVertex, shaders::kBlurFragment, "u_source");
        ground = programs.plain(shaders::kGroundShadowVertex, shaders::kGroundShadowFragment, "u_map");
        // Any program that failed to build has the name 0 and ends the setup here.
        if (!shaded || !caster || !contact || !skyProgram || !blur || !ground) return false;
        // Looked up once, so that the timed frame makes no lookups by name.
        blurStepLocation = glGetUniformLocation(blur, "u_step");
        skyInverse = glGetUniformLocation(skyProgram, "u_inverseViewProjection");
        skyExposure = glGetUniformLocation(skyProgram, "u_exposure");
        skyRotation = glGetUniformLocation(skyProgram, "u_skyRotation");
        groundVp = glGetUniformLocation(ground, "u_viewProjection");
        groundFootprint = glGetUniformLocation(ground, "u_footprint");
        groundHeight = glGetUniformLocation(ground, "u_height");
        groundOpacity = glGetUniformLocation(ground, "u_opacity");
        // The blur draws full-screen triangles without vertex arrays of their own, yet a vertex
        // array object is bound for them; this one has no attributes enabled.
        glGenVertexArrays(1, &emptyVao);
        // The sky's lighting, by the same code from the same panorama.
        Result<ImageLighting> lit = ImageLighting::create(true, [](const std::string& defines, const char* vs, const char* fs) {
            return buildProgram(defines, shaders::kCommon, vs, fs);
        });
        // The lighting is computed from the texture that is also drawn as the sky, as the renderer
        // does with its own copy.
        if (!lit || !lit->usePanorama(sky->texture.get(), sky->width, sky->height)) return false;
        lighting.emplace(std::move(lit.value()));

        // Joint palette of the pose as loaded, and the posed mesh's box.
        std::vector<glm::vec4> palette(static_cast<size_t>(kMaxJoints) * 3, glm::vec4(0.0f));
        // Slots beyond the skin's joints stay identity, and joints beyond kMaxJoints are left out,
        // so the palette always has the fixed size that drawFox binds.
        std::vector<glm::mat4> joints(kMaxJoints, glm::mat4(1.0f));
        for (size_t j = 0; j < skinned->joints.size() && j < static_cast<size_t>(kMaxJoints); ++j) {
            // The inverse bind matrix takes a vertex from the mesh into the joint's space, and the
            // joint's matrix takes it on into the world. Skinned positions are thus world
            // positions already.
            joints[j] = skinned->joints[j]->localToWorld() * skinned->skin->inverseBindMatrices[j];
        }
        for (size_t j = 0; j < joints.size(); ++j) {
            // Three rows a joint are enough, since the fourth row of an affine matrix is always
            // (0, 0, 0, 1). Joint 5 fills entries 15, 16 and 17.
            for (int r = 0; r < 3; ++r) palette[j * 3 + static_cast<size_t>(r)] = glm::row(joints[j], r);
        }
        // Skins the vertices on the CPU with the same matrices, because the shadow fits below need
        // the bounds of the posed fox in the world, not those of the mesh at rest.
        Box box;
        for (size_t v = 0; v < primitive.positions.size(); ++v) {
            glm::mat4 m(0.0f);
            // The blend of four joint matrices by their weights. It reads a weight and a joint
            // entry for each position, so those arrays must be as long as the positions.
            for (int k = 0; k < 4; ++k) m += primitive.weights0[v][k] * joints[primitive.joints0[v][k]];
            box.add(glm::vec3(m * glm::vec4(primitive.positions[v], 1.0f)));
        }

        // The inverse of the camera's placement; the camera's scale is not considered.
        const glm::mat4 view = glm::inverse(glm::translate(glm::mat4(1.0f), s.camera->position()) *
                                            glm::mat4_cast(s.camera->rotation()));
        // Left-handed with depth from -1 to 1, the range GL clips to. The angle is the vertical
        // one; the aspect is 1280 / 720, about 1.78.
        viewProjection = glm::perspectiveLH_NO(glm::radians(60.0f), float(kWidth) / float(kHeight), 0.3f, 1000.0f) * view;
        const glm::vec3 towardsLight = -s.light->forward();
        // The fox is the only thing that casts or receives here, so its box serves as both and the
        // shadow map is spent on it alone.
        ShadowFitInput in;
        in.viewProjection = viewProjection;
        in.eye = s.camera->position();
        in.forward = s.camera->forward();
        in.towardsLight = towardsLight;
        in.receivers = {box};
        in.casters = {box};
        in.resolution = 2048;
        const ShadowFit fit = fitCascades(in);
        // The side comes from the fit, not from the 2048 asked for, so the texture and the
        // viewport agree with the matrices the fit made.
        shadowSide = fit.resolution;
        fitContactShadow(ContactShadow{}, box, contactPlan);
        // The step between blur samples in texture coordinates, never below a quarter of a texel.
        // A blurTexels of 4 gives 4 / 2.475, about 1.62 texels; 0.5 would give 0.2 and is raised
        // to 0.25. The division by the resolution then turns texels into coordinates.
        blurStep = std::max(contactPlan.blurTexels / (1.75f * 1.4142f), 0.25f) / float(ContactShadowPass::kResolution);

        // All blocks in one buffer, written once.
        GLint alignment = 256;
        // Offsets given to glBindBufferRange must be multiples of this value, so the stream has to
        // know it before the first push.
        glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
        // The second argument is the size of a full object block. drawFox binds that much from
        // objectOffset, although a single record is written.
        stream.reset(static_cast<size_t>(alignment), static_cast<size_t>(maxInstances) * sizeof(ObjectRecord));
        FrameBlock frame;
        frame.viewProjection = viewProjection;
        frame.cameraPosition = glm::vec4(s.camera->position(), 1.0f);
        frame.cameraForward = glm::vec4(s.camera->forward(), 0.0f);
        frame.lightDirection = glm::vec4(towardsLight, 0.0f);
        // White light at the intensity of 2 set on the scene's light.
        frame.lightColor = glm::vec4(2.0f, 2.0f, 2.0f, 0.0f);
        frame.environment = {lighting->specularMaxLod(), 1.0f, 1.0f, 0.0f};
        // Nine coefficients are the spherical harmonics of bands 0 to 2: 1 + 3 + 5.
        for (size_t i = 0; i < 9; ++i) frame.iblSh[i] = glm::vec4(lighting->sh()[i], 0.0f);
        // Only cascade 0 is used. Its lookup matrix is for reading the map while shading; the
        // caster block below takes the viewProjection of the same cascade for drawing the map.
        frame.shadowMatrices[0] = fit.cascades[0].lookup;
        frame.cascadeEnds[0] = fit.cascades[0].end;
        frame.cascadeTexel[0] = fit.cascades[0].texel;
        // The scene's light leaves the shadow strength alone, so the default of a fresh Light is
        // the same value.
        frame.shadow = {1.0f, Light{}.shadowStrength, fit.fadeStart, fit.fadeEnd};
        frameOffset = stream.push(frame);
        // The shadow and contact passes get frame blocks of their own, so drawFox can change the
        // view by binding another offset instead of uploading anything.
        FrameBlock casterFrame;
        casterFrame.viewProjection = fit.cascades[0].viewProjection;
        casterOffset = stream.push(casterFrame);
        FrameBlock contactFrame;
        contactFrame.viewProjection = contactPlan.view.viewProjection;
        // The fade height is relative to the size of the model: for a box from y = 0 to y = 1.5 it
        // is one and a half times the component's value.
        contactFrame.contact = {contactPlan.ground, ContactShadow{}.fadeHeight * (box.hi.y - box.lo.y), 0.0f, 0.0f};
        contactOffset = stream.push(contactFrame);
        materialOffset = stream.push(materialBlock(&material));
        // An identity transform, since the joint palette already takes the vertices into the
        // world. Any other matrix here would be applied on top of it.
        objectOffset = stream.push(ObjectRecord{{glm::vec4(1, 0, 0, 0), glm::vec4(0, 1, 0, 0), glm::vec4(0, 0, 1, 0)}, glm::vec4(0.0f)});
        jointsOffset = stream.allocate(palette.size() * sizeof(glm::vec4));
        stream.write(jointsOffset, palette.data(), palette.size() * sizeof(glm::vec4));
        // Nothing may be pushed after this: the buffer is filled once and the timed frames only
        // bind ranges of it.
        stream.upload();
        ubo = stream.buffer();

        glGenTextures(1, &shadowMap);
        glBindTexture(GL_TEXTURE_2D_ARRAY, shadowMap);
        // An array of a single layer, because the map is bound to its unit as a 2D array texture.
        // The storage is fixed in size from here on.
        glTexStorage3D(GL_TEXTURE_2D_ARRAY, 1, GL_DEPTH_COMPONENT24, shadowSide, shadowSide, 1);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Makes a sample return the result of a depth comparison instead of the depth. GLES 3.0
        // also requires this for linear filtering: without a compare mode, a depth texture with
        // these filters is incomplete.
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glGenFramebuffers(1, &shadowFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
        glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, shadowMap, 0, 0);
        // The framebuffer has a depth attachment only, so colour output is turned off. This is
        // state of the framebuffer object and need not be repeated each frame.
        const GLenum none = GL_NONE;
        glDrawBuffers(1, &none);
        glGenTextures(2, contactMaps);
        glGenFramebuffers(2, contactFbos);
        // Two equal maps, because the blur cannot read the texture it is drawing into; each pass
        // reads one and writes the other. Clamping keeps the opposite edge from bleeding in.
        for (int i = 0; i < 2; ++i) {
            glBindTexture(GL_TEXTURE_2D, contactMaps[i]);
            glTexStorage2D(GL_TEXTURE_2D, 1, GL_R8, ContactShadowPass::kResolution, ContactShadowPass::kResolution);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glBindFramebuffer(GL_FRAMEBUFFER, contactFbos[i]);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, contactMaps[i], 0);
        }
        return true;
    }

    // Draws the fox with program p under the view whose block starts at frame. The caller sets the
    // target, viewport, depth, blending and textures first; this touches the program, the uniform
    // ranges and the vertex array.
    void drawFox(GLuint p, uint32_t frame) {
        glUseProgram(p);
        glBindBufferRange(GL_UNIFORM_BUFFER, blockFrame, ubo, frame, sizeof(FrameBlock));
        glBindBufferRange(GL_UNIFORM_BUFFER, blockMaterial, ubo, materialOffset, sizeof(MaterialBlock));
        // The range covers the whole array declared in the shader, not just the one record in use,
        // because GL requires a bound range to be at least as large as the block.
        glBindBufferRange(GL_UNIFORM_BUFFER, blockObjects, ubo, objectOffset, static_cast<GLsizeiptr>(maxInstances * sizeof(ObjectRecord)));
        glBindBufferRange(GL_UNIFORM_BUFFER, blockJoints, ubo, jointsOffset, sizeof(glm::vec4) * 3 * kMaxJoints);
        glBindVertexArray(fox->vao.get());
        glDrawArraysInstanced(fox->mode, 0, fox->count, 1);  // the Fox is not indexed
    }

    // The order is fixed by what each pass reads: the ground quad needs the blurred contact map
    // and the shaded fox needs the shadow map, so both maps are finished before the picture is
    // begun. State is set outright at each step, as earlier passes leave theirs behind.
    void frame(RenderDevice& d) {
        d.beginFrame(kWidth, kHeight);
        // Contact map: the fox from below, the larger darkness kept; then blurred.
        glBindFramebuffer(GL_FRAMEBUFFER, contactFbos[0]);
        glViewport(0, 0, ContactShadowPass::kResolution, ContactShadowPass::kResolution);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // Keeping the maximum makes the result independent of the order of the triangles, so no
        // depth buffer is needed. The clear to 0 is the value that any darkness replaces.
        glEnable(GL_BLEND);
        glBlendEquation(GL_MAX);
        drawFox(contact, contactOffset);
        glDisable(GL_BLEND);
        glUseProgram(blur);
        glBindVertexArray(emptyVao);
        glActiveTexture(GL_TEXTURE0);
        // Two rounds of a horizontal and a vertical pass: map 0 to 1 across, 1 to 0 down, and the
        // same again. The number of passes must be even for the result to end in map 0, which the
        // ground quad samples.
        for (int pass = 0; pass < 4; ++pass) {
            const int from = pass % 2;
            glBindFramebuffer(GL_FRAMEBUFFER, contactFbos[1 - from]);
            glBindTexture(GL_TEXTURE_2D, contactMaps[from]);
            glUniform2f(blurStepLocation, from == 0 ? blurStep : 0.0f, from == 0 ? 0.0f : blurStep);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        // Shadow map.
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
        // Each target has its own size, so the viewport is set again whenever the framebuffer
        // changes.
        glViewport(0, 0, shadowSide, shadowSide);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        // glClear honours the depth mask, so writing must be on before the clear below. The
        // picture's own depth clear relies on this setting too.
        glDepthMask(GL_TRUE);
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Pushes the stored depth slightly away from the light, more so on steep slopes, so that
        // lit surfaces do not shade themselves. It is switched off again after the draw, or the
        // picture's depths would be shifted as well.
        glPolygonOffset(2.0f, 4.0f);
        drawFox(caster, casterOffset);
        glDisable(GL_POLYGON_OFFSET_FILL);
        // The frame: sky, ground shadow, fox.
        glBindFramebuffer(GL_FRAMEBUFFER, d.frameBuffer());
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0.19f, 0.30f, 0.47f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The sky is drawn first without testing or writing depth, so whatever follows covers it.
        // The ground quad is drawn in the same state, and the fox after it covers both.
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glUseProgram(skyProgram);
        glBindTexture(GL_TEXTURE_2D, skyTexture);
        glUniform1f(skyExposure, 1.0f);
        glUniform1f(skyRotation, 0.0f);
        // The sky shader gets the inverse of the camera's matrix, which leads from a point on the
        // screen back to a direction in the world.
        const glm::mat4 inverse = glm::inverse(viewProjection);
        glUniformMatrix4fv(skyInverse, 1, GL_FALSE, glm::value_ptr(inverse));
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glEnable(GL_BLEND);
        // The contact pass left the equation at GL_MAX, which would ignore the blend factors set
        // next.
        glBlendEquation(GL_FUNC_ADD);
        // Alpha has its own factors so that the target stays opaque: a shadow of alpha 0.4 over
        // alpha 1 gives 0.4 + 1 * 0.6 = 1. With the colour factors it would be 0.16 + 0.6 = 0.76.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(ground);
        glBindTexture(GL_TEXTURE_2D, contactMaps[0]);
        glUniformMatrix4fv(groundVp, 1, GL_FALSE, glm::value_ptr(viewProjection));
        glUniform4fv(groundFootprint, 1, glm::value_ptr(contactPlan.footprint));
        glUniform1f(groundHeight, contactPlan.ground);
        glUniform1f(groundOpacity, contactPlan.opacity);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisable(GL_BLEND);
        // The fox needs depth testing, depth writes and culling back on, so that its nearer parts
        // hide the others.
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
        // Unit, target and texture name of what the shaded fox samples. They are bound here, after
        // the sky and ground passes, because those passes put their own textures on unit 0.
        const GLuint units[4][3] = {{unitBaseColor, GL_TEXTURE_2D, baseColor},
                                    {unitIblBrdf, GL_TEXTURE_2D, lighting->brdfTable()},
                                    {unitIblSpecular, GL_TEXTURE_CUBE_MAP, lighting->specularCube()},
                                    {unitShadowMap, GL_TEXTURE_2D_ARRAY, shadowMap}};
        for (const auto& u : units) {
            glActiveTexture(GL_TEXTURE0 + u[0]);
            glBindTexture(u[1], u[2]);
        }
        drawFox(shaded, frameOffset);
        d.endFrame();
        // Waits until the drawing is done, so its cost falls within the caller's timing of this
        // frame and not into the next one.
        glFinish();
    }
};

// Sets up the scene and both ways of drawing it, compares one picture of each, then times them in
// turn. In the sums and pictures, ours is the renderer and theirs the hand-written program.
void foxFrame(benchmark::State& state) {
    DeviceOptions options;
    options.width = kWidth;
    options.height = kHeight;
    auto device = createHeadlessDevice(options);
    FoxScene fox;
    // The scene is built only when there is a device; the other order of failures gives the same
    // message.
    if (!device || !fox.build()) {
        state.SkipWithError("no headless device, Fox package or sky");
        return;
    }
    RenderDevice& d = **device;
    auto renderer = Renderer::create(d, fox.scene);
    if (!renderer) {
        state.SkipWithError(renderer.message().c_str());
        return;
    }
    (*renderer)->renderFrame();  // uploads, programs, sky lighting
    glFinish();
    d.beginFrame(kWidth, kHeight);
    HandWrittenFox hand;
    if (!hand.make(fox)) {
        state.SkipWithError("the hand-written program does not build");
        return;
    }
    // This run gives the picture to compare and also takes first-use costs out of the timed loop.
    hand.frame(d);
    // Both must draw the same picture, or the comparison means nothing.
    {
        // Has to be read before the renderer draws its next frame, which is read in turn.
        Result<PixelImage> theirs = d.readFrame();
        (*renderer)->renderFrame();
        Result<PixelImage> ours = d.readFrame();
        int differing = 0;
        for (size_t i = 0; theirs && ours && i < ours->pixels.size(); ++i) {
            // Counts channel values, not pixels. A difference of 24 out of 255 still passes: 100
            // against 124 is not counted, 100 against 125 is. The sum is reported as a counter and
            // does not stop the run; it stays 0 if a frame could not be read.
            differing += std::abs(int(ours->pixels[i]) - int(theirs->pixels[i])) > 24;
        }
        state.counters["differing_values"] = differing;
        // VELMO_BENCH_PICTURES=DIR writes both frames there, to look at.
        if (const char* dir = std::getenv("VELMO_BENCH_PICTURES"); dir != nullptr && theirs && ours) {
            for (const auto& [name, image] : {std::pair{"renderer", &*ours}, std::pair{"handWritten", &*theirs}}) {
                if (Result<std::vector<uint8_t>> png = encodePng(*image)) {
                    (void)writeAllAtomic(std::string(dir) + "/fox_" + name + ".png", *png);
                }
            }
        }
    }
    double ours = 0.0, theirs = 0.0;
    int64_t frames = 0;
    // The two are drawn alternately so that a change in the machine's speed during the run hits
    // both. The time the library reports covers the pair; the separate figures are in the
    // counters.
    for (auto _ : state) {
        const double t0 = wallMs();
        (*renderer)->renderFrame();
        glFinish();
        const double t1 = wallMs();
        hand.frame(d);
        const double t2 = wallMs();
        ours += t1 - t0;
        theirs += t2 - t1;
        ++frames;
    }
    state.counters["renderer_ms"] = ours / static_cast<double>(frames);
    state.counters["handWritten_ms"] = theirs / static_cast<double>(frames);
    // Both sums cover the same number of frames, so their quotient is the ratio of the averages:
    // 30 ms against 25 ms is 1.2.
    state.counters["ratio"] = ours / theirs;
    state.counters["samples"] = d.samples();
    state.counters["draws"] = (*renderer)->lastFrame().drawCalls + (*renderer)->lastFrame().shadowDraws;
    state.counters["contactShadows"] = (*renderer)->lastFrame().contactShadows;
}

// --- per-object cost ------------------------------------------------------------------------

// 4 small shapes x 4 materials, one mesh each.
std::shared_ptr<GltfModel> propsModel() {
    auto model = std::make_shared<GltfModel>();
    // A triangle, a square, a four-sided pyramid with its tip towards the camera, and a kite. The
    // index lists below go by the same order.
    const std::vector<std::vector<glm::vec3>> shapes = {
        {{-0.3f, -0.3f, 0}, {0, 0.3f, 0}, {0.3f, -0.3f, 0}},
        {{-0.3f, -0.3f, 0}, {-0.3f, 0.3f, 0}, {0.3f, 0.3f, 0}, {0.3f, -0.3f, 0}},
        {{0, 0.3f, 0}, {0.3f, 0, 0}, {0, -0.3f, 0}, {-0.3f, 0, 0}, {0, 0, -0.2f}},
        {{-0.3f, 0, 0}, {0, 0.3f, 0}, {0.3f, 0, 0}, {0, -0.2f, 0}},
    };
    const std::vector<std::vector<uint32_t>> indices = {{0, 1, 2}, {0, 1, 2, 0, 2, 3}, {4, 0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0},
                                                        {0, 1, 2, 0, 2, 3}};
    for (int m = 0; m < 4; ++m) {
        Material material;
        // The colours differ by m so that the materials are distinct: m = 0 is (0.2, 0.8, 0.5) and
        // m = 3 is (0.8, 0.35, 0.5).
        material.baseColorFactor = glm::vec4(0.2f + 0.2f * m, 0.8f - 0.15f * m, 0.5f, 1.0f);
        material.metallicFactor = 0.0f;
        model->materials.push_back(material);
    }
    // The mesh number is s * 4 + m, so mesh 6 is shape 1 with material 2. HandWrittenProps::frame
    // gets the material back as mesh % 4 and depends on this nesting.
    for (int s = 0; s < 4; ++s) {
        for (int m = 0; m < 4; ++m) {
            MeshPrimitive p;
            p.positions = shapes[static_cast<size_t>(s)];
            p.normals.assign(p.positions.size(), glm::vec3(0, 0, -1));
            p.indices = indices[static_cast<size_t>(s)];
            p.material = m;
            model->meshes.push_back(Mesh{"prop", {p}, {}});
        }
    }
    return model;
}

// The scene that both sides of drawCost draw and that submission uses: a flat grid of props facing
// a camera, without a light.
struct Props {
    ManualClock clock;
    Scene scene{SceneRole::live, clock};
    std::shared_ptr<GltfModel> model = propsModel();
    std::vector<SceneObject*> objects;
    SceneObject* camera = nullptr;

    explicit Props(int count) {
        scene.screen() = ScreenSize{kWidth, kHeight};
        camera = &scene.createObject("Camera");
        // At a distance of 60, a view of 60 degrees reaches about 34 units up and down and 61 to
        // each side, so the grid below fits and the figures are for objects that are really drawn.
        camera->setPosition({0, 0, -60});
        camera->addComponent<Camera>().clearFlags = CameraClear::solidColor;
        SceneObject& root = scene.createObject("Props");
        for (int i = 0; i < count; ++i) {
            SceneObject& o = scene.createObject("o", &root);
            // Columns of 100, rows of 100, and a new layer each 10000 objects. Object 250 is in
            // column 50 and row 2, at x = 0 and y = -21.1. With counts up to 10000, there is a
            // single layer at z = 0.
            o.setLocalPosition({static_cast<float>(i % 100) * 0.8f - 40.0f, static_cast<float>((i / 100) % 100) * 0.45f - 22.0f,
                                static_cast<float>(i / 10000)});
            auto& filter = o.addComponent<MeshFilter>();
            filter.model = model;
            // Points at one mesh but shares ownership of the whole model. The model's mesh list
            // must not change afterwards, or these pointers would dangle. The choice of i % 16 is
            // what HandWrittenProps::make counts on when it gathers the objects of a mesh.
            filter.mesh = std::shared_ptr<const Mesh>(model, &model->meshes[static_cast<size_t>(i % 16)]);
            objects.push_back(&o);
        }
    }
};

// The same draws by hand: the records uploaded once a frame, then one range bind and one
// draw per object (or per run of instances).
struct HandWrittenProps {
    GpuResources resources{true};
    Programs programs;
    std::vector<const GpuPrimitive*> meshes;
    GLuint programName = 0, ubo = 0;
    // The finished uniform data, laid out once by make() and uploaded whole in each frame. The
    // offsets below are positions in it.
    std::vector<uint8_t> data;
    uint32_t frameOffset = 0;
    std::vector<uint32_t> materialOffsets;
    // One draw call: the mesh number from 0 to 15, the byte offset of its first object record, and
    // how many records follow from there.
    struct Draw {
        int mesh;
        uint32_t objects;
        int instances;
    };
    std::vector<Draw> draws;
    int maxInstances = 1024;

    // Lays out the uniform data and lists the draws. The transforms are read once, so objects
    // moved later would not move in the hand-written frame.
    void make(Props& p, bool instanced) {
        maxInstances = maxInstancesOf();
        for (size_t m = 0; m < p.model->meshes.size(); ++m) {
            meshes.push_back(&resources.mesh(std::shared_ptr<const Mesh>(p.model, &p.model->meshes[m]))->primitives[0]);
        }
        programName = programs.mesh(0, maxInstances);
        GLint alignment = 256;
        glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
        // Used only to lay out the blocks at aligned offsets; it ends with this function, and the
        // bytes are carried over to data.
        UniformStream stream;
        stream.reset(static_cast<size_t>(alignment), static_cast<size_t>(maxInstances) * sizeof(ObjectRecord));
        FrameBlock frame;
        // The camera is never turned, so its position alone gives the view.
        const glm::mat4 view = glm::inverse(glm::translate(glm::mat4(1.0f), p.camera->position()));
        frame.viewProjection = glm::perspectiveLH_NO(glm::radians(60.0f), float(kWidth) / float(kHeight), 0.3f, 1000.0f) * view;
        frame.cameraPosition = glm::vec4(p.camera->position(), 1.0f);
        frameOffset = stream.push(frame);
        for (const Material& m : p.model->materials) materialOffsets.push_back(stream.push(materialBlock(&m)));
        // By mesh, as the renderer sorts them.
        for (int mesh = 0; mesh < 16; ++mesh) {
            std::vector<ObjectRecord> records;
            // Every sixteenth object from number mesh on has this mesh: for mesh 3 these are 3,
            // 19, 35 and so on.
            for (size_t i = static_cast<size_t>(mesh); i < p.objects.size(); i += 16) {
                const glm::mat4 w = p.objects[i]->localToWorld();
                records.push_back({{glm::row(w, 0), glm::row(w, 1), glm::row(w, 2)}, glm::vec4(0.0f)});
            }
            if (instanced) {
                // Splits the objects of a mesh into runs that fit one block. With 10000 objects
                // there are 625 a mesh: a limit of 256 gives runs of 256, 256 and 113, a limit of
                // 1024 a single one.
                for (size_t first = 0; first < records.size(); first += static_cast<size_t>(maxInstances)) {
                    const size_t n = std::min(records.size() - first, static_cast<size_t>(maxInstances));
                    uint32_t offset = 0;
                    ObjectRecord* out = stream.records<ObjectRecord>(n, offset);
                    std::copy(records.begin() + static_cast<std::ptrdiff_t>(first),
                              records.begin() + static_cast<std::ptrdiff_t>(first + n), out);
                    draws.push_back({mesh, offset, static_cast<int>(n)});
                }
            } else {
                // Each record is pushed by itself and so starts at an offset that can be bound for
                // its own draw, where the records of a run lie packed together.
                for (const ObjectRecord& r : records) draws.push_back({mesh, stream.push(r), 1});
            }
        }
        data.resize(stream.size());
        stream.upload();
        glBindBuffer(GL_UNIFORM_BUFFER, stream.buffer());
        // Read the records back into our own copy, to upload them each frame like the renderer.
        std::vector<uint8_t> copy(stream.size());
        void* mapped = glMapBufferRange(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(copy.size()), GL_MAP_READ_BIT);
        if (mapped != nullptr) std::memcpy(copy.data(), mapped, copy.size());
        glUnmapBuffer(GL_UNIFORM_BUFFER);
        data = std::move(copy);
        // A buffer apart from the stream's; frame() gives it its storage. The offsets stay valid
        // because the bytes are uploaded in the same layout.
        glGenBuffers(1, &ubo);
    }

    void frame(RenderDevice& d) {
        d.beginFrame(kWidth, kHeight);
        glBindFramebuffer(GL_FRAMEBUFFER, d.frameBuffer());
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0.19f, 0.30f, 0.47f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        glUseProgram(programName);
        glBindBuffer(GL_UNIFORM_BUFFER, ubo);
        // New storage each frame lets the driver hand out fresh memory instead of waiting for
        // draws that still read the old. The extra block at the end keeps the full-size range
        // bound for the last record inside the buffer.
        glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(data.size() + maxInstances * sizeof(ObjectRecord)), nullptr,
                     GL_STREAM_DRAW);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(data.size()), data.data());
        glBindBufferRange(GL_UNIFORM_BUFFER, blockFrame, ubo, frameOffset, sizeof(FrameBlock));
        // No mesh has the number -1, so the first draw binds its material and vertex array. As the
        // draws are grouped by mesh, these change at most 16 times a frame.
        int mesh = -1;
        for (const Draw& draw : draws) {
            if (draw.mesh != mesh) {
                mesh = draw.mesh;
                glBindBufferRange(GL_UNIFORM_BUFFER, blockMaterial, ubo, materialOffsets[static_cast<size_t>(mesh % 4)],
                                  sizeof(MaterialBlock));
                glBindVertexArray(meshes[static_cast<size_t>(mesh)]->vao.get());
            }
            glBindBufferRange(GL_UNIFORM_BUFFER, blockObjects, ubo, draw.objects,
                              static_cast<GLsizeiptr>(maxInstances * sizeof(ObjectRecord)));
            const GpuPrimitive& g = *meshes[static_cast<size_t>(mesh)];
            // The null pointer is an offset of 0 into the index buffer held by the vertex array.
            glDrawElementsInstanced(g.mode, g.count, g.indexType, nullptr, draw.instances);
        }
        d.endFrame();
        glFinish();
    }
};

// The arguments are the number of objects and whether they are instanced. Both sides get the same
// mode and are run once before timing, so uploads and program builds are not in the figures.
void drawCost(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    const bool instanced = state.range(1) != 0;
    DeviceOptions options;
    options.width = kWidth;
    options.height = kHeight;
    auto device = createHeadlessDevice(options);
    if (!device) {
        state.SkipWithError("no headless device");
        return;
    }
    RenderDevice& d = **device;
    Props props(count);
    auto renderer = Renderer::create(d, props.scene);
    if (!renderer) {
        state.SkipWithError(renderer.message().c_str());
        return;
    }
    (*renderer)->setInstancing(instanced);
    (*renderer)->renderFrame();
    glFinish();
    d.beginFrame(kWidth, kHeight);
    HandWrittenProps hand;
    hand.make(props, instanced);
    hand.frame(d);
    double ours = 0.0, theirs = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        // Thread time leaves out the rasteriser's threads, so what remains is mostly the work of
        // issuing the draws and transforming vertices, which grows with the number of objects.
        const double t0 = threadMs();
        (*renderer)->renderFrame();
        glFinish();
        const double t1 = threadMs();
        hand.frame(d);
        const double t2 = threadMs();
        ours += t1 - t0;
        theirs += t2 - t1;
        ++frames;
    }
    // Objects drawn over the whole run. 250 ms for 50 frames of 1000 objects is 250 * 1000 / 50000
    // = 5 microseconds an object.
    const double n = static_cast<double>(frames) * count;
    state.counters["renderer_us"] = ours * 1e3 / n;
    state.counters["handWritten_us"] = theirs * 1e3 / n;
    state.counters["overhead_us"] = (ours - theirs) * 1e3 / n;
    state.counters["draws"] = (*renderer)->lastFrame().drawCalls;
    state.counters["handDraws"] = static_cast<double>(hand.draws.size());
}

void submission(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    auto device = createNullDevice(kWidth, kHeight);
    Props props(count);
    auto renderer = Renderer::create(*device, props.scene);
    (*renderer)->renderFrame();
    // 64 MiB, static so that the runs for the different counts share one allocation.
    static std::vector<uint8_t> thrash(64u << 20);
    // Any value of COLD turns this on, even an empty one.
    const bool cold = std::getenv("COLD") != nullptr;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            // One write in each 64 bytes touches about a million cache lines, which pushes the
            // scene's data out of the caches. The timer is paused, so only the slower frame that
            // follows is measured.
            for (size_t i = 0; i < thrash.size(); i += 64) thrash[i]++;
            state.ResumeTiming();
        }
        (*renderer)->renderFrame();
    }
    // The rate counts objects over all iterations, and inverting it gives seconds per object: 1000
    // objects in a frame of 200 microseconds show as 200 ns.
    state.counters["per_object"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["draws"] = (*renderer)->lastFrame().drawCalls;
}

// Real time decides how long to run and what is reported, because much of the drawing happens on
// threads whose CPU time the library would not count by default.
BENCHMARK(foxFrame)->Name("foxFrame")->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseRealTime();
// The product gives six runs: each of the three counts instanced, then one draw per object.
BENCHMARK(drawCost)
    ->Name("drawCost")
    ->ArgsProduct({{100, 1000, 10000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
// No real time here: nothing is rasterised on the null device, so the CPU time of this thread is
// the figure wanted.
BENCHMARK(submission)->Name("submission")->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmo::render

// Defines main, so it has to stand outside the namespaces.
BENCHMARK_MAIN();

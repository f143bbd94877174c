// Renderer figures, in one run:
//  - foxFrame, renderer_ms: one 1280x720 frame of the sample Fox (skinned, textured, PBR, lit by
//    the default sky, 4x MSAA where offered) through Renderer::renderFrame on the headless
//    EGL device, glFinish included (on llvmpipe the GPU work is CPU time).
//  - foxFrame, handWritten_ms: the same frame drawn by a minimal GLES program written out here:
//    the same vertex layout (uploaded by the same code), the same shader sources and
//    uniforms, the same frame target and context; no scene walk, no sorting, no caches.
//    The two alternate frame by frame; ratio = renderer_ms / handWritten_ms.
//  - submission/N: CPU time of Renderer::renderFrame on the null device for N mesh objects
//    in view (scene walk, culling, draw list, sorting; no GL), reported per object.
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/assets/asset_package.h"
#include "platform/assets/model_components.h"
#include "platform/clock.h"
#include "platform/render/components.h"
#include "platform/render/gpu_resources.h"
#include "platform/render/ibl.h"
#include "platform/render/ibl_shaders.h"
#include "platform/render/renderer.h"
#include "platform/render/shaders.h"
#include "platform/scene.h"

namespace velmo::render {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

struct FoxScene {
    ManualClock clock;
    Scene scene{SceneRole::live, clock};
    std::shared_ptr<AssetPackage> package;
    SceneObject* fox = nullptr;
    SceneObject* camera = nullptr;

    bool build() {
        scene.screen() = ScreenSize{kWidth, kHeight};
        AssetPackage::Opened opened = AssetPackage::openFile(VELMO_FOX_PACKAGE);
        if (!opened) return false;
        package = *opened;
        Result<Ref<SceneObject>> made = package->loadObjectTemplate("Fox.objt");
        if (!made) return false;
        fox = &scene.instantiate(*made->get());
        fox->setEulerAngles({0.0f, 60.0f, 0.0f});
        camera = &scene.createObject("Camera");
        camera->setPosition({0, 1, -3.5f});
        camera->lookAt({0, 0.8f, 0});
        camera->addComponent<Camera>().clearFlags = CameraClear::solidColor;
        SceneObject& light = scene.createObject("Light");
        light.setEulerAngles({40, 20, 0});
        light.addComponent<Light>().intensity = 2.0f;
        return true;
    }
};

GLuint compile(GLenum stage, const std::string& source) {
    const GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

// Both frames on one device and context, alternating, each timed from its first GL call to
// glFinish; the figures are the means over the iterations and their ratio.
void foxFrame(benchmark::State& state) {
    DeviceOptions options;
    options.width = kWidth;
    options.height = kHeight;
    auto device = createHeadlessDevice(options);
    FoxScene fox;
    if (!device || !fox.build()) {
        state.SkipWithError("no headless device or no Fox package");
        return;
    }
    RenderDevice& d = **device;
    auto renderer = Renderer::create(d, fox.scene);
    if (!renderer) {
        state.SkipWithError(renderer.message().c_str());
        return;
    }
    (*renderer)->renderFrame();  // uploads, programs, lighting
    glFinish();
    d.beginFrame(kWidth, kHeight);
    // The Fox's one skinned primitive, its texture and its joint matrices (rest pose).
    MeshFilter* filter = fox.fox->getComponentInChildren<MeshFilter>();
    SkinnedMesh* skinned = filter->object().getComponent<SkinnedMesh>();
    GpuResources resources(true);
    MeshEntry* mesh = resources.mesh(filter->mesh);
    const GpuPrimitive& primitive = mesh->primitives[0];
    const Material& material = filter->model->materials[static_cast<size_t>(filter->mesh->primitives[0].material)];
    const GpuTexture* baseColor =
        resources.picture(filter->model, material.baseColor.picture, true, TextureSampling{});
    std::vector<glm::mat4> joints(kMaxJoints, glm::mat4(1.0f));
    for (size_t j = 0; j < skinned->joints.size(); ++j) {
        joints[j] = skinned->joints[j]->localToWorld() * skinned->skin->inverseBindMatrices[j];
    }
    // White, flat-normal and black 1x1 textures, and the lighting the renderer binds when a
    // scene has no sky (the studio dome's cube, SH and split-sum table).
    auto solid = [](uint8_t r, uint8_t g, uint8_t b) {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        const uint8_t p[4] = {r, g, b, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, p);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return t;
    };
    const GLuint white = solid(255, 255, 255), normal = solid(128, 128, 255), black = solid(0, 0, 0);
    Result<ImageLighting> lighting = ImageLighting::create(true, nullptr);
    if (!lighting) {
        state.SkipWithError(lighting.message().c_str());
        return;
    }
    const GLuint specular = lighting->specularCube(), brdf = lighting->brdfTable();

    const std::string head = "#version 300 es\nprecision highp float;\nprecision highp int;\n#define SKINNED 1\n#define MAX_JOINTS " +
                             std::to_string(kMaxJoints) + "\n#define MORPH_TARGETS 0\n";
    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, head + shaders::kCommon + shaders::kMeshVertex));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, head + shaders::kCommon + shaders::kAmbientLight + shaders::kMeshFragment));
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        state.SkipWithError("program does not link");
        return;
    }
    glUseProgram(program);
    auto at = [program](const char* name) { return glGetUniformLocation(program, name); };
    const char* samplers[] = {"u_baseColorTexture", "u_metallicRoughnessTexture", "u_normalTexture", "u_occlusionTexture",
                              "u_emissiveTexture", "u_iblBrdf", "u_iblSpecular"};
    for (int i = 0; i < 7; ++i) glUniform1i(at(samplers[i]), i);
    glUniformBlockBinding(program, glGetUniformBlockIndex(program, "Joints"), 0);
    GLuint ubo = 0;
    glGenBuffers(1, &ubo);
    glBindBuffer(GL_UNIFORM_BUFFER, ubo);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(glm::mat4) * kMaxJoints, nullptr, GL_DYNAMIC_DRAW);

    const glm::mat4 view = glm::inverse(glm::translate(glm::mat4(1.0f), fox.camera->position()) *
                                        glm::mat4_cast(fox.camera->rotation()));
    const glm::mat4 viewProjection =
        glm::perspectiveLH_NO(glm::radians(60.0f), float(kWidth) / float(kHeight), 0.3f, 1000.0f) * view;
    const glm::vec3 eye = fox.camera->position();
    const glm::vec3 light = -fox.scene.find("Light")->forward();

    auto frame = [&] {
        d.beginFrame(kWidth, kHeight);
        glBindFramebuffer(GL_FRAMEBUFFER, d.frameBuffer());
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0.19f, 0.30f, 0.47f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        glUseProgram(program);
        glUniformMatrix4fv(at("u_viewProjection"), 1, GL_FALSE, glm::value_ptr(viewProjection));
        glUniformMatrix4fv(at("u_model"), 1, GL_FALSE, glm::value_ptr(glm::mat4(1.0f)));
        glUniformMatrix3fv(at("u_normalMatrix"), 1, GL_FALSE, glm::value_ptr(glm::mat3(1.0f)));
        glUniform3fv(at("u_cameraPosition"), 1, glm::value_ptr(eye));
        glUniform3fv(at("u_lightDirection"), 1, glm::value_ptr(light));
        glUniform3f(at("u_lightColor"), 2.0f, 2.0f, 2.0f);
        glUniform1f(at("u_iblMaxLod"), 5.0f);
        glUniform2f(at("u_iblRotation"), 1.0f, 0.0f);
        glUniform3fv(at("u_iblSh"), 9, glm::value_ptr(lighting->sh()[0]));
        glUniform1f(at("u_environmentIntensity"), 1.0f);
        glUniform4fv(at("u_baseColorFactor"), 1, glm::value_ptr(material.baseColorFactor));
        glUniform1f(at("u_metallic"), material.metallicFactor);
        glUniform1f(at("u_roughness"), material.roughnessFactor);
        glUniform1f(at("u_normalScale"), 1.0f);
        glUniform1f(at("u_alphaCutoff"), -1.0f);
        glUniform1f(at("u_frontFacingSign"), 1.0f);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, ubo);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(glm::mat4) * kMaxJoints, joints.data());
        const GLuint textures[7] = {baseColor ? baseColor->texture.get() : white, white, normal, white, white, brdf,
                                    specular};
        for (int i = 0; i < 7; ++i) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
            glBindTexture(i == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, textures[i]);
        }
        glBindVertexArray(primitive.vao.get());
        if (primitive.indexType != 0) {
            glDrawElements(primitive.mode, primitive.count, primitive.indexType, nullptr);
        } else {
            glDrawArrays(primitive.mode, 0, primitive.count);  // the Fox is not indexed
        }
        d.endFrame();
        glFinish();
    };
    frame();
    // Both must draw the same picture, or the comparison means nothing.
    {
        Result<PixelImage> theirs = d.readFrame();
        (*renderer)->renderFrame();
        Result<PixelImage> ours = d.readFrame();
        int differing = 0;
        for (size_t i = 0; theirs && ours && i < ours->pixels.size(); ++i) {
            differing += std::abs(int(ours->pixels[i]) - int(theirs->pixels[i])) > 24;
        }
        state.counters["differing_values"] = differing;
    }
    using Clock = std::chrono::steady_clock;
    double ours = 0.0, theirs = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        (*renderer)->renderFrame();
        glFinish();
        const auto t1 = Clock::now();
        frame();
        const auto t2 = Clock::now();
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        theirs += std::chrono::duration<double, std::milli>(t2 - t1).count();
        ++frames;
    }
    state.counters["renderer_ms"] = ours / static_cast<double>(frames);
    state.counters["handWritten_ms"] = theirs / static_cast<double>(frames);
    state.counters["ratio"] = ours / theirs;
    state.counters["samples"] = d.samples();
    state.counters["draws"] = (*renderer)->lastFrame().drawCalls;
    glDeleteProgram(program);
    glDeleteBuffers(1, &ubo);
    const GLuint all[3] = {white, normal, black};
    glDeleteTextures(3, all);
}

void submission(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    ManualClock clock;
    Scene scene(SceneRole::live, clock);
    auto device = createNullDevice(kWidth, kHeight);
    auto model = std::make_shared<GltfModel>();
    MeshPrimitive cube;
    cube.positions = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}};
    cube.indices = {0, 1, 2};
    model->meshes.push_back(Mesh{"m", {cube}, {}});
    model->materials.emplace_back();
    const std::shared_ptr<const Mesh> mesh(model, &model->meshes[0]);
    SceneObject& camera = scene.createObject("Camera");
    camera.setPosition({0, 0, -60});
    camera.addComponent<Camera>();
    // A grid of objects in view, every tenth behind the camera (culled).
    SceneObject& root = scene.createObject("Objects");
    for (int i = 0; i < count; ++i) {
        SceneObject& o = scene.createObject("o", &root);
        const float z = i % 10 == 0 ? -100.0f : static_cast<float>(i % 7);
        o.setLocalPosition({static_cast<float>(i % 40) - 20.0f, static_cast<float>((i / 40) % 25) - 12.0f, z});
        auto& filter = o.addComponent<MeshFilter>();
        filter.model = model;
        filter.mesh = mesh;
    }
    auto renderer = Renderer::create(*device, scene);
    (*renderer)->renderFrame();
    for (auto _ : state) (*renderer)->renderFrame();
    state.counters["per_object"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["draws"] = (*renderer)->lastFrame().drawCalls;
}

BENCHMARK(foxFrame)->Name("foxFrame")->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseRealTime();
BENCHMARK(submission)->Name("submission")->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmo::render

BENCHMARK_MAIN();

#include "platform/render/renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_access.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/assets/model_components.h"
#include "platform/log.h"
#include "platform/render/frame_target.h"
#include "platform/render/gl.h"
#include "platform/render/gpu_resources.h"
#include "platform/render/ibl.h"
#include "platform/render/ibl_shaders.h"
#include "platform/render/shaders.h"
#include "platform/scene.h"
#include "platform/text/glyph_atlas.h"
#include "platform/text/text_layout_cache.h"
#include "platform/ui_text.h"

namespace velmo::render {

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
    if constexpr (std::is_void_v<decltype(scene.addRenderPass(std::move(pass)))>) {
        scene.addRenderPass(std::move(pass));
        return 0;
    } else {
        return static_cast<uint64_t>(scene.addRenderPass(std::move(pass)));
    }
}
template <class S>
void removePass(S& scene, uint64_t id) {
    if constexpr (requires { scene.removeRenderPass(id); }) {
        if (id != 0) scene.removeRenderPass(id);
    }
}

// Which renderer draws which scene (Renderer::of). Main thread only.
std::map<const Scene*, Renderer*>& registry() {
    static std::map<const Scene*, Renderer*> renderers;
    return renderers;
}

Result<gl::Shader> compile(GLenum stage, const std::string& source) {
    gl::Shader shader = gl::Shader::adopt(glCreateShader(stage));
    const char* text = source.c_str();
    glShaderSource(shader.get(), 1, &text, nullptr);
    glCompileShader(shader.get());
    GLint ok = 0;
    glGetShaderiv(shader.get(), GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader.get(), sizeof log, nullptr, log);
        return fail("shader does not compile: ", log);
    }
    return shader;
}

Result<gl::Program> buildProgram(const std::string& defines, const char* vertex, const char* fragment) {
    const std::string head = "#version 300 es\nprecision highp float;\nprecision highp int;\n" + defines;
    Result<gl::Shader> vs = compile(GL_VERTEX_SHADER, head + shaders::kCommon + vertex);
    if (!vs) return vs.error();
    Result<gl::Shader> fs = compile(GL_FRAGMENT_SHADER, head + shaders::kCommon + fragment);
    if (!fs) return fs.error();
    gl::Program program = gl::Program::make();
    glAttachShader(program.get(), vs->get());
    glAttachShader(program.get(), fs->get());
    glLinkProgram(program.get());
    GLint ok = 0;
    glGetProgramiv(program.get(), GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(program.get(), sizeof log, nullptr, log);
        return fail("program does not link: ", log);
    }
    return program;
}

// Uniform locations by name, looked up once per program.
class Uniforms {
public:
    explicit Uniforms(GLuint program) : program_(program) {}
    GLint operator[](const char* name) {
        auto it = cache_.find(name);
        if (it != cache_.end()) return it->second;
        const GLint location = glGetUniformLocation(program_, name);
        cache_.emplace(name, location);
        return location;
    }

private:
    GLuint program_;
    std::map<std::string, GLint, std::less<>> cache_;
};

struct ProgramSlot {
    gl::Program program;
    std::unique_ptr<Uniforms> uniforms;
    bool built = false;
    bool failed = false;
};

// Texture units of the mesh program.
enum Unit : int {
    unitBaseColor = 0, unitMetallicRoughness, unitNormal, unitOcclusion, unitEmissive,
    unitIblBrdf, unitIblSpecular, unitLayer1, unitLayer2, unitLayer3, unitCount
};

struct Plane {
    glm::vec3 n;
    float d;
};
std::array<Plane, 6> frustumPlanes(const glm::mat4& m) {
    std::array<Plane, 6> planes{};
    const glm::vec4 rows[4] = {glm::row(m, 0), glm::row(m, 1), glm::row(m, 2), glm::row(m, 3)};
    const glm::vec4 p[6] = {rows[3] + rows[0], rows[3] - rows[0], rows[3] + rows[1],
                            rows[3] - rows[1], rows[3] + rows[2], rows[3] - rows[2]};
    for (int i = 0; i < 6; ++i) {
        const float len = glm::length(glm::vec3(p[i]));
        planes[static_cast<size_t>(i)] = {glm::vec3(p[i]) / len, p[i].w / len};
    }
    return planes;
}
bool outside(const std::array<Plane, 6>& planes, const glm::vec3& center, float radius) {
    for (const Plane& plane : planes) {
        if (glm::dot(plane.n, center) + plane.d < -radius) return true;
    }
    return false;
}

// A mesh object found in the scene walk.
struct Renderable {
    const MeshFilter* filter;
    const SkinnedMesh* skin;
    MeshEntry* entry;
    glm::mat4 world;
    int layer;
    float maxScale;
};

struct TerrainItem {
    const Terrain* terrain;
    glm::vec3 origin;
    int layer;
};

struct DrawItem {
    uint32_t renderable;
    uint16_t primitive;
    uint8_t pass;  // 0 opaque / mask, 1 blend
    uint8_t program;
    float distance;
};

// The parts of a glTF material the shader needs, with defaults for everything absent.
struct MaterialParams {
    glm::vec4 baseColorFactor{1.0f};
    glm::vec3 emissiveFactor{0.0f};
    float metallic = 1.0f, roughness = 1.0f;
    float normalScale = 1.0f, occlusionStrength = 1.0f;
    Material::AlphaMode alphaMode = Material::AlphaMode::opaque;
    float alphaCutoff = 0.5f;
    bool doubleSided = false;
    bool unlit = false;
    const Material::TextureSlot* slots[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};  // base, mr, normal, occlusion, emissive
};

MaterialParams materialParams(const GltfModel& model, int index) {
    MaterialParams m;
    if (index < 0 || static_cast<size_t>(index) >= model.materials.size()) return m;
    const Material& material = model.materials[static_cast<size_t>(index)];
    m.baseColorFactor = material.baseColorFactor;
    m.emissiveFactor = material.emissiveFactor;
    m.metallic = material.metallicFactor;
    m.roughness = material.roughnessFactor;
    m.alphaMode = material.alphaMode;
    m.alphaCutoff = material.alphaCutoff;
    m.doubleSided = material.doubleSided;
    m.unlit = material.unlit;
    const Material::TextureSlot* slots[5] = {&material.baseColor, &material.metallicRoughness, &material.normal,
                                   &material.occlusion, &material.emissive};
    for (int i = 0; i < 5; ++i) {
        if (slots[i]->picture >= 0) m.slots[i] = slots[i];
    }
    if (m.slots[2]) m.normalScale = material.normal.scale;
    if (m.slots[3]) m.occlusionStrength = material.occlusion.scale;
    return m;
}

TextureWrap wrapFromGl(int mode) {
    switch (mode) {
        case GL_CLAMP_TO_EDGE: return TextureWrap::clamp;
        case GL_MIRRORED_REPEAT: return TextureWrap::mirror;
        default: return TextureWrap::repeat;
    }
}
TextureSampling samplingOf(const Material::TextureSlot& slot) {
    TextureSampling s;
    s.wrapS = wrapFromGl(slot.wrapS);
    s.wrapT = wrapFromGl(slot.wrapT);
    if (slot.magFilter == GL_NEAREST && (slot.minFilter == GL_NEAREST)) s.filter = TextureFilter::nearest;
    else if (slot.minFilter == GL_LINEAR || slot.minFilter == GL_NEAREST) s.filter = TextureFilter::linear;
    return s;
}

struct UiVertex {
    float x, y, u, v;
    float r, g, b, a;
};
struct UiBatch {
    GLuint texture;
    bool coverage;
    bool srgb;
    size_t first, count;  // vertices
};

}  // namespace

struct Renderer::Impl {
    explicit Impl(bool pixels) : resources(pixels), drawsPixels(pixels) {}

    GpuResources resources;
    bool drawsPixels = true;
    // Mesh programs by variant: bit 0 skinned, bit 1 terrain, bits 2..4 morph target count.
    std::array<ProgramSlot, 32> meshPrograms;
    ProgramSlot skyProgram, uiProgram;
    gl::VertexArray emptyVao;
    gl::Buffer jointBuffer;
    gl::Texture white, flatNormal, black;
    gl::VertexArray uiVao;
    gl::Buffer uiBuffer;

    // Image-based lighting, rebuilt when the sky texture changes (ibl.h).
    std::optional<ImageLighting> lighting;
    const Texture* litSky = nullptr;
    std::weak_ptr<const Texture> litSkyRef;
    bool floatTargets = false;

    std::unique_ptr<GlyphAtlas> atlas;
    TextLayoutCache textLayouts;
    bool atlasFailed = false;
    gl::Texture atlasTexture;
    uint64_t atlasRevision = ~0ull;

    // Per-frame scratch, kept to avoid allocating each frame.
    std::vector<Renderable> renderables;
    std::vector<TerrainItem> terrains;
    std::vector<Camera*> cameras;
    std::vector<DrawItem> draws;
    std::vector<glm::mat4> joints;
    std::vector<UiVertex> uiVertices;
    std::vector<UiBatch> uiBatches;

    struct TerrainMesh {
        uint64_t revision = ~0ull;
        std::vector<MeshPrimitive> cpu;
        GpuPrimitive gpu;
    };
    std::map<const Terrain*, TerrainMesh> terrainMeshes;

    ProgramSlot& meshProgram(int variant);
    ProgramSlot& program(ProgramSlot& slot, const std::string& defines, const char* vs, const char* fs);
    void makeDefaults();
    void updateEnvironment(const std::shared_ptr<const Texture>& sky);
    GLuint textureOr(const GpuTexture* t, GLuint fallback) const { return t != nullptr ? t->texture.get() : fallback; }
};

ProgramSlot& Renderer::Impl::program(ProgramSlot& slot, const std::string& defines, const char* vs, const char* fs) {
    if (slot.built || slot.failed) return slot;
    Result<gl::Program> made = buildProgram(defines, vs, fs);
    if (!made) {
        logLine("render program failed: ", made.message());
        slot.failed = true;
        return slot;
    }
    slot.program = std::move(made.value());
    slot.uniforms = std::make_unique<Uniforms>(slot.program.get());
    slot.built = true;
    return slot;
}

ProgramSlot& Renderer::Impl::meshProgram(int variant) {
    ProgramSlot& existing = meshPrograms[static_cast<size_t>(variant)];
    if (existing.built || existing.failed) return existing;
    std::string defines;
    if (variant & 1) defines += "#define SKINNED 1\n#define MAX_JOINTS " + std::to_string(kMaxJoints) + "\n";
    if (variant & 2) defines += "#define TERRAIN 1\n";
    defines += "#define MORPH_TARGETS " + std::to_string((variant >> 2) & 7) + "\n";
    const std::string fragment = std::string(shaders::kAmbientLight) + shaders::kMeshFragment;
    ProgramSlot& slot = program(existing, defines, shaders::kMeshVertex, fragment.c_str());
    // Sampler units and the joint block are fixed for the program's life: set them once.
    if (slot.built && slot.uniforms) {
        static const char* const names[] = {"u_baseColorTexture", "u_metallicRoughnessTexture", "u_normalTexture",
                                            "u_occlusionTexture", "u_emissiveTexture", "u_iblBrdf",
                                            "u_iblSpecular", "u_layer1", "u_layer2", "u_layer3"};
        glUseProgram(slot.program.get());
        for (int i = 0; i < unitCount; ++i) glUniform1i((*slot.uniforms)[names[i]], i);
        if (variant & 1) {
            const GLuint block = glGetUniformBlockIndex(slot.program.get(), "Joints");
            if (block != GL_INVALID_INDEX) glUniformBlockBinding(slot.program.get(), block, 0);
        }
    }
    return slot;
}

void Renderer::Impl::makeDefaults() {
    auto solid = [](uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        PixelImage p;
        p.width = p.height = 1;
        p.channels = 4;
        p.pixels = {r, g, b, a};
        return uploadPixels(p, false, TextureSampling{TextureWrap::repeat, TextureWrap::repeat, TextureFilter::nearest});
    };
    white = std::move(solid(255, 255, 255, 255).texture);
    flatNormal = std::move(solid(128, 128, 255, 255).texture);
    black = std::move(solid(0, 0, 0, 255).texture);
    emptyVao = gl::VertexArray::make();
    jointBuffer = gl::Buffer::make();
    glBindBuffer(GL_UNIFORM_BUFFER, jointBuffer.get());
    glBufferData(GL_UNIFORM_BUFFER, sizeof(glm::mat4) * kMaxJoints, nullptr, GL_DYNAMIC_DRAW);
    uiVao = gl::VertexArray::make();
    uiBuffer = gl::Buffer::make();
    glBindVertexArray(uiVao.get());
    glBindBuffer(GL_ARRAY_BUFFER, uiBuffer.get());
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<const void*>(8));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<const void*>(16));
    glBindVertexArray(0);
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    floatTargets = extensions != nullptr && (std::strstr(extensions, "GL_EXT_color_buffer_float") != nullptr ||
                                             std::strstr(extensions, "GL_EXT_color_buffer_half_float") != nullptr);
    Result<ImageLighting> made = ImageLighting::create(floatTargets, buildProgram);
    if (made) {
        lighting.emplace(std::move(made.value()));
    } else {
        logLine("render lighting failed: ", made.message());
    }
}

void Renderer::Impl::updateEnvironment(const std::shared_ptr<const Texture>& sky) {
    if (!sky) {
        litSky = nullptr;
        litSkyRef.reset();
        lighting->useDefaultDome();
        return;
    }
    if (sky.get() == litSky && !litSkyRef.expired()) return;
    const GpuTexture* source = resources.texture(sky);
    if (source == nullptr) return;
    litSky = sky.get();
    litSkyRef = sky;
    if (Status lit = lighting->usePanorama(source->texture.get(), source->width, source->height); !lit) {
        logLine("sky lighting failed: ", lit.message());
        lighting->useDefaultDome();
    }
}

Renderer::Renderer(RenderDevice& device, Scene& scene)
    : device_(device), scene_(scene), impl_(std::make_unique<Impl>(device.drawsPixels())),
      alive_(std::make_shared<bool>(true)) {
    impl_->drawsPixels = device.drawsPixels();
}

Result<std::unique_ptr<Renderer>> Renderer::create(RenderDevice& device, Scene& scene) {
    auto renderer = std::unique_ptr<Renderer>(new Renderer(device, scene));
    if (device.drawsPixels()) {
        if (!device.beginFrame(scene.screen().width, scene.screen().height)) return fail("the render device cannot draw");
        renderer->impl_->makeDefaults();
        // Build the common programs now, so a broken driver shows at start-up.
        Impl& impl = *renderer->impl_;
        if (!impl.lighting) return fail("the image-based lighting does not start on ", device.description());
        if (!impl.meshProgram(0).built) return fail("the mesh program does not build on ", device.description());
        if (!impl.program(impl.uiProgram, "", shaders::kUiVertex, shaders::kUiFragment).built) {
            return fail("the UI program does not build on ", device.description());
        }
    }
    std::weak_ptr<bool> alive = renderer->alive_;
    Renderer* self = renderer.get();
    renderer->passId_ = addPass(scene, [alive, self] {
        if (alive.lock()) self->renderFrame();
    });
    registry()[&scene] = self;
    return renderer;
}

Renderer::~Renderer() {
    alive_.reset();
    removePass(scene_, passId_);
    auto it = registry().find(&scene_);
    if (it != registry().end() && it->second == this) registry().erase(it);
    if (device_.drawsPixels()) device_.beginFrame(device_.width(), device_.height());  // context current for the frees
    impl_.reset();
}

Renderer* Renderer::of(const Scene& scene) {
    auto it = registry().find(&scene);
    return it == registry().end() ? nullptr : it->second;
}

size_t Renderer::cachedResources() const { return impl_->resources.size(); }

namespace {

// Walks the active objects depth first, with their world transforms, collecting what draws.
void collect(SceneObject& object, const glm::mat4& parentWorld, Renderer::Impl& impl, GpuResources& resources,
             std::vector<Camera*>& cameras) {
    if (!object.activeInHierarchy() || object.destroyed()) return;
    glm::mat4 world = parentWorld * (glm::translate(glm::mat4(1.0f), object.localPosition()) *
                                     glm::mat4_cast(object.localRotation()) *
                                     glm::scale(glm::mat4(1.0f), object.localScale()));
    const MeshFilter* filter = nullptr;
    const SkinnedMesh* skin = nullptr;
    for (const auto& c : object.components()) {
        Component* component = c.get();
        if (component->destroyed() || !component->enabled()) continue;
        if (auto* f = dynamic_cast<MeshFilter*>(component)) filter = f;
        else if (auto* s = dynamic_cast<SkinnedMesh*>(component)) skin = s;
        else if (auto* camera = dynamic_cast<Camera*>(component)) cameras.push_back(camera);
        else if (auto* terrain = dynamic_cast<Terrain*>(component)) {
            impl.terrains.push_back({terrain, glm::vec3(world[3]), object.layer()});
        }
    }
    if (filter != nullptr && filter->mesh) {
        MeshEntry* entry = resources.mesh(filter->mesh);
        const float maxScale = std::max({glm::length(glm::vec3(world[0])), glm::length(glm::vec3(world[1])),
                                         glm::length(glm::vec3(world[2]))});
        impl.renderables.push_back({filter, skin, entry, world, object.layer(), maxScale});
    }
    for (SceneObject* child : object.children()) collect(*child, world, impl, resources, cameras);
}

glm::mat4 viewOf(const SceneObject& camera) {
    const glm::mat4 placement = glm::translate(glm::mat4(1.0f), camera.position()) * glm::mat4_cast(camera.rotation());
    return glm::inverse(placement);
}

void terrainPrimitive(const Terrain& terrain, MeshPrimitive& out) {
    const int n = std::clamp(terrain.resolution, 2, 1025);
    const bool hasHeights = terrain.heights.size() == static_cast<size_t>(n) * static_cast<size_t>(n);
    const bool hasWeights = terrain.weights.size() == static_cast<size_t>(n) * static_cast<size_t>(n);
    auto height = [&](int x, int z) {
        x = std::clamp(x, 0, n - 1);
        z = std::clamp(z, 0, n - 1);
        return hasHeights ? terrain.heights[static_cast<size_t>(z * n + x)] * terrain.size.y : 0.0f;
    };
    out = MeshPrimitive{};
    const float dx = terrain.size.x / static_cast<float>(n - 1);
    const float dz = terrain.size.z / static_cast<float>(n - 1);
    for (int z = 0; z < n; ++z) {
        for (int x = 0; x < n; ++x) {
            out.positions.emplace_back(static_cast<float>(x) * dx, height(x, z), static_cast<float>(z) * dz);
            // Central differences; in this left-handed world the up normal of (x, h, z) is
            // (-dh/dx, 1, -dh/dz).
            const glm::vec3 normal(-(height(x + 1, z) - height(x - 1, z)) / (2.0f * dx), 1.0f,
                                   -(height(x, z + 1) - height(x, z - 1)) / (2.0f * dz));
            out.normals.push_back(glm::normalize(normal));
            const glm::vec3 w = hasWeights ? terrain.weights[static_cast<size_t>(z * n + x)] : glm::vec3(0.0f);
            out.colors0.emplace_back(w, 1.0f);
        }
    }
    for (int z = 0; z + 1 < n; ++z) {
        for (int x = 0; x + 1 < n; ++x) {
            const auto i = static_cast<uint32_t>(z * n + x);
            const auto row = static_cast<uint32_t>(n);
            // Clockwise seen from above in the left-handed world: the front faces up.
            out.indices.insert(out.indices.end(), {i, i + row, i + 1, i + 1, i + row, i + row + 1});
        }
    }
}

}  // namespace

namespace {

// Where a group of canvases draws: a framebuffer and a rectangle of it in pixels (from the
// bottom-left); the canvases are laid out over the rectangle.
struct UiArea {
    GLuint framebuffer = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// Lays out and (when `draws`) draws `canvases`, in their order, into `area`. Blending on,
// depth off; leaves depth writes on and blending off.
void drawCanvases(Renderer::Impl& impl, FrameStats& stats, const std::vector<UiCanvas*>& canvases, bool draws, const UiArea& area) {
    if (canvases.empty()) return;
    const int sw = area.width, sh = area.height;
    impl.uiVertices.clear();
    impl.uiBatches.clear();
    auto quad = [&](GLuint texture, bool coverage, bool srgb, glm::vec2 lo, glm::vec2 hi, glm::vec2 uvLo, glm::vec2 uvHi,
                    glm::vec4 color) {
        if (impl.uiBatches.empty() || impl.uiBatches.back().texture != texture || impl.uiBatches.back().coverage != coverage ||
            impl.uiBatches.back().srgb != srgb) {
            impl.uiBatches.push_back({texture, coverage, srgb, impl.uiVertices.size(), 0});
        }
        // uv v = 0 is the top of a picture; screen y grows upwards.
        const UiVertex v[6] = {{lo.x, lo.y, uvLo.x, uvHi.y, color.r, color.g, color.b, color.a},
                               {hi.x, lo.y, uvHi.x, uvHi.y, color.r, color.g, color.b, color.a},
                               {hi.x, hi.y, uvHi.x, uvLo.y, color.r, color.g, color.b, color.a},
                               {lo.x, lo.y, uvLo.x, uvHi.y, color.r, color.g, color.b, color.a},
                               {hi.x, hi.y, uvHi.x, uvLo.y, color.r, color.g, color.b, color.a},
                               {lo.x, hi.y, uvLo.x, uvLo.y, color.r, color.g, color.b, color.a}};
        impl.uiVertices.insert(impl.uiVertices.end(), v, v + 6);
        impl.uiBatches.back().count += 6;
        ++stats.uiQuads;
    };
    // Texts are laid out twice when the atlas changed on the way: a reset while laying out
    // one text invalidates the quads of the texts before it.
    struct TextJob {
        const UiText* text;
        UiBox box;
    };
    std::vector<TextJob> texts;
    for (UiCanvas* canvas : canvases) {
        std::vector<SceneObject*> stack{&canvas->object()};
        // Depth first in sibling order: later siblings draw over earlier ones.
        std::vector<SceneObject*> order;
        while (!stack.empty()) {
            SceneObject* o = stack.back();
            stack.pop_back();
            if (!o->activeInHierarchy()) continue;
            order.push_back(o);
            for (auto it = o->children().rbegin(); it != o->children().rend(); ++it) {
                // A canvas inside another is a root of its own, drawn once, where its mode says.
                if (const UiCanvas* inner = (*it)->getComponent<UiCanvas>(); inner != nullptr && inner->enabled()) continue;
                stack.push_back(*it);
            }
        }
        for (SceneObject* o : order) {
            UiBox box;
            if (!uiLayout(*o, sw, sh, box)) continue;
            if (const UiImage* image = o->getComponent<UiImage>(); image != nullptr && image->enabled()) {
                const Sprite* sprite = image->sprite.get();
                const GpuTexture* gpu = sprite ? impl.resources.texture(sprite->texture) : nullptr;
                glm::vec2 lo = box.min, hi = box.max;
                glm::vec2 uvLo(0.0f), uvHi(1.0f);
                if (sprite != nullptr && sprite->texture) {
                    const glm::vec2 texSize(static_cast<float>(sprite->texture->width()),
                                            static_cast<float>(sprite->texture->height()));
                    const glm::vec2 size = sprite->pixelSize();
                    if (sprite->rect.z > 0.0f && sprite->rect.w > 0.0f) {
                        uvLo = glm::vec2(sprite->rect.x, sprite->rect.y) / texSize;
                        uvHi = uvLo + size / texSize;
                    }
                    const glm::vec2 boxSize = box.max - box.min;
                    if (size.x > 0.0f && size.y > 0.0f) {
                        if (image->fit == UiImageFit::cover || image->fit == UiImageFit::contain) {
                            const float sx = boxSize.x / size.x, sy = boxSize.y / size.y;
                            const float s = image->fit == UiImageFit::cover ? std::max(sx, sy) : std::min(sx, sy);
                            const glm::vec2 shown = size * s;
                            const glm::vec2 center = (box.min + box.max) * 0.5f;
                            lo = center - shown * 0.5f;
                            hi = center + shown * 0.5f;
                        } else if (image->fit == UiImageFit::native) {
                            const glm::vec2 shown = size * box.scale;
                            const glm::vec2 anchor = (box.min + box.max) * 0.5f;
                            lo = anchor - shown * sprite->pivot;
                            hi = lo + shown;
                        }
                    }
                }
                if (image->fit == UiImageFit::cover) {
                    // Crop to the element through the texture coordinates, not the scissor.
                    const glm::vec2 span = hi - lo;
                    const glm::vec2 cutLo = (box.min - lo) / span, cutHi = (hi - box.max) / span;
                    const glm::vec2 uvSpan = uvHi - uvLo;
                    const glm::vec2 newLo(uvLo.x + uvSpan.x * cutLo.x, uvLo.y + uvSpan.y * cutHi.y);
                    const glm::vec2 newHi(uvHi.x - uvSpan.x * cutHi.x, uvHi.y - uvSpan.y * cutLo.y);
                    uvLo = newLo;
                    uvHi = newHi;
                    lo = box.min;
                    hi = box.max;
                }
                const bool srgb = sprite == nullptr || !sprite->texture || sprite->texture->srgb();
                quad(impl.textureOr(gpu, impl.white.get()), false, srgb || gpu == nullptr, lo, hi, uvLo, uvHi, image->color);
            }
            if (const UiText* text = o->getComponent<UiText>(); text != nullptr && text->enabled() && !text->text.empty()) {
                texts.push_back({text, box});
                // Text goes into the same ordered stream: mark the spot with an empty batch.
                impl.uiBatches.push_back({0, true, false, impl.uiVertices.size(), 0});
            }
        }
    }
    if (!texts.empty() && impl.atlas == nullptr && !impl.atlasFailed) {
        Result<std::unique_ptr<GlyphAtlas>> opened = GlyphAtlas::open();
        if (opened) {
            impl.atlas = std::move(opened.value());
        } else {
            impl.atlasFailed = true;
            logLine("UI text is not drawn: ", opened.message());
        }
    }
    // Text quads, laid out now and spliced into the batches at their marks.
    std::vector<std::vector<UiVertex>> textVertices(texts.size());
    if (impl.atlas != nullptr && !texts.empty()) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const uint64_t before = impl.atlas->revision();
            for (size_t i = 0; i < texts.size(); ++i) {
                const UiText& text = *texts[i].text;
                const UiBox& box = texts[i].box;
                const float size = std::max(1.0f, text.fontSize * box.scale);
                const float width = box.max.x - box.min.x;
                const TextAlign align = text.alignment == UiTextAlign::left    ? TextAlign::left
                                        : text.alignment == UiTextAlign::right ? TextAlign::right
                                                                               : TextAlign::center;
                const uint64_t made = impl.textLayouts.layoutsMade();
                const TextLayout& layout = impl.textLayouts.layout(
                    *impl.atlas, &text, text.text, {size, std::max(width, 1.0f), box.max.y - box.min.y, align});
                stats.textLayouts += static_cast<int>(impl.textLayouts.layoutsMade() - made);
                // The block is as wide as the element (alignment inside it); centred vertically.
                const float top = (box.min.y + box.max.y) * 0.5f + layout.size.y * 0.5f;
                float left = box.min.x;
                if (layout.size.x < width) {
                    // Layouts align within their own block; place the block by the alignment.
                    if (align == TextAlign::center) left += (width - layout.size.x) * 0.5f;
                    if (align == TextAlign::right) left += width - layout.size.x;
                }
                std::vector<UiVertex>& out = textVertices[i];
                out.clear();
                const glm::vec4 c = text.color;
                for (const GlyphQuad& g : layout.quads) {
                    const glm::vec2 lo(left + g.min.x, top - g.max.y);
                    const glm::vec2 hi(left + g.max.x, top - g.min.y);
                    const UiVertex v[6] = {{lo.x, lo.y, g.uvMin.x, g.uvMax.y, c.r, c.g, c.b, c.a},
                                           {hi.x, lo.y, g.uvMax.x, g.uvMax.y, c.r, c.g, c.b, c.a},
                                           {hi.x, hi.y, g.uvMax.x, g.uvMin.y, c.r, c.g, c.b, c.a},
                                           {lo.x, lo.y, g.uvMin.x, g.uvMax.y, c.r, c.g, c.b, c.a},
                                           {hi.x, hi.y, g.uvMax.x, g.uvMin.y, c.r, c.g, c.b, c.a},
                                           {lo.x, hi.y, g.uvMin.x, g.uvMin.y, c.r, c.g, c.b, c.a}};
                    out.insert(out.end(), v, v + 6);
                    ++stats.uiQuads;
                }
            }
            if (impl.atlas->revision() == before) break;
        }
    }
    if (!draws) return;
    if (impl.atlas != nullptr && impl.atlas->revision() != impl.atlasRevision) {
        const PixelImage& pixels = impl.atlas->pixels();
        GpuTexture uploaded = uploadPixels(pixels, false, TextureSampling{TextureWrap::clamp, TextureWrap::clamp, TextureFilter::linear});
        impl.atlasTexture = std::move(uploaded.texture);
        impl.atlasRevision = impl.atlas->revision();
    }
    // Splice: rebuild one vertex stream in order.
    std::vector<UiVertex> stream;
    std::vector<UiBatch> batches;
    size_t textIndex = 0;
    for (const UiBatch& b : impl.uiBatches) {
        if (b.texture == 0 && b.coverage) {
            if (textIndex < textVertices.size() && impl.atlasTexture) {
                const auto& v = textVertices[textIndex];
                batches.push_back({impl.atlasTexture.get(), true, false, stream.size(), v.size()});
                stream.insert(stream.end(), v.begin(), v.end());
            }
            ++textIndex;
            continue;
        }
        batches.push_back({b.texture, b.coverage, b.srgb, stream.size(), b.count});
        stream.insert(stream.end(), impl.uiVertices.begin() + static_cast<std::ptrdiff_t>(b.first),
                      impl.uiVertices.begin() + static_cast<std::ptrdiff_t>(b.first + b.count));
    }
    if (!stream.empty() && impl.uiProgram.built) {
        glBindFramebuffer(GL_FRAMEBUFFER, area.framebuffer);
        glViewport(area.x, area.y, sw, sh);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(impl.uiProgram.program.get());
        Uniforms& u = *impl.uiProgram.uniforms;
        glUniform2f(u["u_screen"], static_cast<float>(sw), static_cast<float>(sh));
        glUniform1i(u["u_texture"], 0);
        glBindVertexArray(impl.uiVao.get());
        glBindBuffer(GL_ARRAY_BUFFER, impl.uiBuffer.get());
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(stream.size() * sizeof(UiVertex)), stream.data(), GL_STREAM_DRAW);
        glActiveTexture(GL_TEXTURE0);
        for (const UiBatch& b : batches) {
            if (b.count == 0) continue;
            glBindTexture(GL_TEXTURE_2D, b.texture);
            // Non-sRGB sprites hold encoded values already: mark them as coverage 2.
            glUniform1i(u["u_coverage"], b.coverage ? 1 : (b.srgb ? 0 : 2));
            glDrawArrays(GL_TRIANGLES, static_cast<GLint>(b.first), static_cast<GLsizei>(b.count));
        }
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    }
}

}  // namespace

void Renderer::renderFrame() {
    Impl& impl = *impl_;
    stats_ = FrameStats{};
    impl.textLayouts.endFrame();  // texts no longer shown since the last frame lose their layouts
    const ScreenSize screen = scene_.screen();
    const bool draws = device_.drawsPixels();
    if (!device_.beginFrame(screen.width, screen.height)) return;
    impl.resources.sweep();
    impl.renderables.clear();
    impl.terrains.clear();
    impl.cameras.clear();
    for (SceneObject* root : scene_.roots()) collect(*root, glm::mat4(1.0f), impl, impl.resources, impl.cameras);
    // What no camera covers is black, never the previous frame; skipped when a screen camera
    // clears the whole frame anyway (a full-screen clear is not free on tiled or software GPUs).
    const bool fullClear = std::any_of(impl.cameras.begin(), impl.cameras.end(), [](const Camera* c) {
        return !c->targetTexture && c->viewport == glm::vec4(0.0f, 0.0f, 1.0f, 1.0f) &&
               (c->clearFlags == CameraClear::sky || c->clearFlags == CameraClear::solidColor);
    });
    if (draws && !fullClear) {
        glBindFramebuffer(GL_FRAMEBUFFER, device_.frameBuffer());
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    stats_.meshObjects = static_cast<int>(impl.renderables.size());
    // Cameras that draw into textures first (screen cameras may show them), then by depth.
    std::stable_sort(impl.cameras.begin(), impl.cameras.end(), [](const Camera* a, const Camera* b) {
        const bool ta = a->targetTexture != nullptr, tb = b->targetTexture != nullptr;
        if (ta != tb) return ta;
        return a->depth < b->depth;
    });
    // Terrain meshes are dropped with their component.
    for (auto it = impl.terrainMeshes.begin(); it != impl.terrainMeshes.end();) {
        const bool seen = std::any_of(impl.terrains.begin(), impl.terrains.end(),
                                      [&](const TerrainItem& t) { return t.terrain == it->first; });
        it = seen ? std::next(it) : impl.terrainMeshes.erase(it);
    }

    RenderSettings* settings = RenderSettings::find(scene_);
    std::shared_ptr<const Texture> skyTexture;
    float exposure = 1.0f, skyRotation = 0.0f, ambient = 1.0f;
    if (settings != nullptr && settings->skybox) {
        skyTexture = settings->skybox->texture("_Tex");
        exposure = settings->skybox->exposure;
        skyRotation = settings->skybox->rotation / 360.0f;
        ambient = settings->ambientIntensity;
    }
    const GpuTexture* skyGpu = nullptr;
    if (draws) {
        impl.updateEnvironment(skyTexture);
        skyGpu = impl.resources.texture(skyTexture);
    }
    // The light: the first active Light, else a soft light from above and behind the viewer.
    glm::vec3 lightDirection = glm::normalize(glm::vec3(0.3f, 1.0f, -0.5f));
    glm::vec3 lightColor(0.0f);
    {
        std::vector<Light*> lights;
        for (SceneObject* root : scene_.roots()) {
            for (Light* light : root->getComponentsInChildren<Light>()) {
                if (light->enabled()) lights.push_back(light);
            }
        }
        if (!lights.empty()) {
            lightDirection = -lights.front()->object().forward();
            lightColor = lights.front()->color * lights.front()->intensity;
        }
    }

    // Canvases: overlays after every camera, camera canvases in their camera's pass.
    std::vector<UiCanvas*> overlays, cameraCanvases;
    for (SceneObject* root : scene_.roots()) {
        for (UiCanvas* canvas : root->getComponentsInChildren<UiCanvas>()) {
            if (!canvas->enabled()) continue;
            (canvas->renderMode == UiCanvasMode::camera ? cameraCanvases : overlays).push_back(canvas);
        }
    }
    const auto bySortingOrder = [](const UiCanvas* a, const UiCanvas* b) { return a->sortingOrder < b->sortingOrder; };
    std::stable_sort(overlays.begin(), overlays.end(), bySortingOrder);
    std::stable_sort(cameraCanvases.begin(), cameraCanvases.end(), bySortingOrder);
    std::vector<UiCanvas*> ownCanvases;

    for (Camera* camera : impl.cameras) {
        ++stats_.cameras;
        int targetW = device_.width(), targetH = device_.height();
        GLuint framebuffer = device_.frameBuffer();
        if (camera->targetTexture) {
            RenderTarget* target = impl.resources.target(camera->targetTexture);
            if (draws && target == nullptr) continue;
            if (target != nullptr) {
                framebuffer = target->framebuffer.get();
                targetW = target->width;
                targetH = target->height;
            } else {
                targetW = camera->targetTexture->width;
                targetH = camera->targetTexture->height;
            }
        }
        const int vx = static_cast<int>(std::lround(camera->viewport.x * static_cast<float>(targetW)));
        const int vy = static_cast<int>(std::lround(camera->viewport.y * static_cast<float>(targetH)));
        const int vw = static_cast<int>(std::lround(camera->viewport.z * static_cast<float>(targetW)));
        const int vh = static_cast<int>(std::lround(camera->viewport.w * static_cast<float>(targetH)));
        if (vw <= 0 || vh <= 0) continue;
        const SceneObject& eye = camera->object();
        const glm::mat4 view = viewOf(eye);
        const float aspect = static_cast<float>(vw) / static_cast<float>(vh);
        const glm::mat4 projection = glm::perspectiveLH_NO(glm::radians(std::clamp(camera->fieldOfView, 1.0f, 179.0f)),
                                                           aspect, std::max(camera->nearClipPlane, 1e-4f),
                                                           std::max(camera->farClipPlane, camera->nearClipPlane + 1e-3f));
        const glm::mat4 viewProjection = projection * view;
        const auto planes = frustumPlanes(viewProjection);
        const glm::vec3 eyePosition = eye.position();

        // Draw list: primitives of the renderables this camera sees.
        impl.draws.clear();
        for (size_t r = 0; r < impl.renderables.size(); ++r) {
            const Renderable& item = impl.renderables[r];
            if (item.layer < 0 || item.layer > 31 || (camera->cullingMask & (1u << item.layer)) == 0) continue;
            if (item.entry == nullptr) continue;
            const bool skinned = item.skin != nullptr && item.skin->skin;
            const Mesh& mesh = *item.filter->mesh;
            for (size_t p = 0; p < mesh.primitives.size() && p < 0xffff; ++p) {
                const Bounds& b = item.entry->bounds[p];
                const glm::vec3 center(item.world * glm::vec4(b.center, 1.0f));
                // Skinned primitives move away from their bind pose: never culled.
                if (!skinned && b.radius >= 0.0f && outside(planes, center, b.radius * item.maxScale)) {
                    ++stats_.culled;
                    continue;
                }
                const MeshPrimitive& primitive = mesh.primitives[p];
                bool blend = false;
                if (primitive.material >= 0 && static_cast<size_t>(primitive.material) < item.filter->model->materials.size()) {
                    blend = item.filter->model->materials[static_cast<size_t>(primitive.material)].alphaMode ==
                            Material::AlphaMode::blend;
                }
                const int morphs = std::min<int>(4, static_cast<int>(primitive.targets.size()));
                const int variant = (skinned ? 1 : 0) | (morphs << 2);
                impl.draws.push_back({static_cast<uint32_t>(r), static_cast<uint16_t>(p), static_cast<uint8_t>(blend ? 1 : 0),
                                      static_cast<uint8_t>(variant), glm::distance(eyePosition, center)});
            }
        }
        // Opaque front to back within a program (fewer shaded pixels), blended back to front.
        std::sort(impl.draws.begin(), impl.draws.end(), [](const DrawItem& a, const DrawItem& b) {
            if (a.pass != b.pass) return a.pass < b.pass;
            if (a.pass == 1) return a.distance > b.distance;
            if (a.program != b.program) return a.program < b.program;
            return a.distance < b.distance;
        });
        const bool drawSky = camera->clearFlags == CameraClear::sky && skyGpu != nullptr;
        stats_.drawCalls += static_cast<int>(impl.draws.size()) + (drawSky ? 1 : 0);
        for (const TerrainItem& t : impl.terrains) {
            if (t.layer >= 0 && t.layer <= 31 && (camera->cullingMask & (1u << t.layer)) != 0) ++stats_.drawCalls;
        }
        ownCanvases.clear();
        for (UiCanvas* canvas : cameraCanvases) {
            if (canvas->worldCamera.get() == camera) ownCanvases.push_back(canvas);
        }
        if (!draws) {
            drawCanvases(impl, stats_, ownCanvases, false, UiArea{0u, vx, vy, vw, vh});
            continue;
        }

        // --- GL from here on ---
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(vx, vy, vw, vh);
        // Clears are bounded by the scissor; a full-target camera leaves it off, since drivers
        // clear whole targets much faster.
        if (vx == 0 && vy == 0 && vw == targetW && vh == targetH) {
            glDisable(GL_SCISSOR_TEST);
        } else {
            glEnable(GL_SCISSOR_TEST);
            glScissor(vx, vy, vw, vh);
        }
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        switch (camera->clearFlags) {
            case CameraClear::sky:
            case CameraClear::solidColor:
                glClearColor(camera->backgroundColor.r, camera->backgroundColor.g, camera->backgroundColor.b, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                break;
            case CameraClear::depthOnly: glClear(GL_DEPTH_BUFFER_BIT); break;
            case CameraClear::nothing: break;
        }
        if (drawSky) {
            ProgramSlot& sky = impl.program(impl.skyProgram, "", shaders::kFullScreenVertex, shaders::kSkyFragment);
            if (sky.built) {
                glDisable(GL_DEPTH_TEST);
                glDisable(GL_BLEND);
                glDisable(GL_CULL_FACE);
                glDepthMask(GL_FALSE);
                glUseProgram(sky.program.get());
                glActiveTexture(GL_TEXTURE0);
                glBindTexture(GL_TEXTURE_2D, skyGpu->texture.get());
                glUniform1i((*sky.uniforms)["u_sky"], 0);
                glUniform1f((*sky.uniforms)["u_exposure"], exposure);
                glUniform1f((*sky.uniforms)["u_skyRotation"], skyRotation);
                const glm::mat4 inverse = glm::inverse(viewProjection);
                glUniformMatrix4fv((*sky.uniforms)["u_inverseViewProjection"], 1, GL_FALSE, glm::value_ptr(inverse));
                glBindVertexArray(impl.emptyVao.get());
                glDrawArrays(GL_TRIANGLES, 0, 3);
                glDepthMask(GL_TRUE);
            }
        }
        // The camera's canvases: over the clear and the sky, under the meshes.
        if (!ownCanvases.empty()) {
            drawCanvases(impl, stats_, ownCanvases, true, UiArea{framebuffer, vx, vy, vw, vh});
            glBindVertexArray(0);
        }
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);

        // Lighting inputs shared by every mesh program this camera uses.
        auto bindLighting = [&](ProgramSlot& slot) {
            Uniforms& u = *slot.uniforms;
            glUniformMatrix4fv(u["u_viewProjection"], 1, GL_FALSE, glm::value_ptr(viewProjection));
            glUniform3fv(u["u_cameraPosition"], 1, glm::value_ptr(eyePosition));
            glUniform3fv(u["u_lightDirection"], 1, glm::value_ptr(lightDirection));
            glUniform3fv(u["u_lightColor"], 1, glm::value_ptr(lightColor));
            glUniform1f(u["u_environmentIntensity"], ambient * (skyTexture ? exposure : 1.0f));
            const float turn = 2.0f * glm::pi<float>() * (skyTexture ? skyRotation : 0.0f);
            glUniform2f(u["u_iblRotation"], std::cos(turn), std::sin(turn));
            glUniform1f(u["u_iblMaxLod"], impl.lighting->specularMaxLod());
            glUniform3fv(u["u_iblSh"], 9, glm::value_ptr(impl.lighting->sh()[0]));
        };
        glActiveTexture(GL_TEXTURE0 + unitIblBrdf);
        glBindTexture(GL_TEXTURE_2D, impl.lighting->brdfTable());
        glActiveTexture(GL_TEXTURE0 + unitIblSpecular);
        glBindTexture(GL_TEXTURE_CUBE_MAP, impl.lighting->specularCube());

        // Terrain.
        for (const TerrainItem& t : impl.terrains) {
            if (t.layer < 0 || t.layer > 31 || (camera->cullingMask & (1u << t.layer)) == 0) continue;
            Impl::TerrainMesh& mesh = impl.terrainMeshes[t.terrain];
            if (mesh.revision != t.terrain->revision || !mesh.gpu.vao) {
                mesh.cpu.resize(1);
                terrainPrimitive(*t.terrain, mesh.cpu[0]);
                auto cpuMesh = std::make_shared<Mesh>();
                cpuMesh->primitives = mesh.cpu;
                GpuResources scratch(true);
                MeshEntry* entry = scratch.mesh(cpuMesh);
                mesh.gpu = std::move(entry->primitives[0]);
                mesh.revision = t.terrain->revision;
            }
            ProgramSlot& slot = impl.meshProgram(2);
            if (!slot.built) continue;
            Uniforms& u = *slot.uniforms;
            glUseProgram(slot.program.get());
            bindLighting(slot);
            const glm::mat4 model = glm::translate(glm::mat4(1.0f), t.origin);
            glUniformMatrix4fv(u["u_model"], 1, GL_FALSE, glm::value_ptr(model));
            const glm::mat3 normalMatrix(1.0f);
            glUniformMatrix3fv(u["u_normalMatrix"], 1, GL_FALSE, glm::value_ptr(normalMatrix));
            glUniform3fv(u["u_terrainOrigin"], 1, glm::value_ptr(t.origin));
            glm::vec2 tiles[4] = {glm::vec2(10.0f), glm::vec2(10.0f), glm::vec2(10.0f), glm::vec2(10.0f)};
            for (size_t i = 0; i < 4; ++i) {
                GLuint texture = impl.white.get();
                if (i < t.terrain->layers.size()) {
                    tiles[i] = glm::max(t.terrain->layers[i].tileSize, glm::vec2(1e-3f));
                    texture = impl.textureOr(impl.resources.texture(t.terrain->layers[i].diffuseTexture), texture);
                }
                glActiveTexture(GL_TEXTURE0 + (i == 0 ? unitBaseColor : unitLayer1 + static_cast<int>(i) - 1));
                glBindTexture(GL_TEXTURE_2D, texture);
            }
            glUniform2fv(u["u_tileSize[0]"], 4, &tiles[0].x);
            glUniform4f(u["u_baseColorFactor"], 1, 1, 1, 1);
            glUniform3f(u["u_emissiveFactor"], 0, 0, 0);
            glUniform1f(u["u_metallic"], 0.0f);
            glUniform1f(u["u_roughness"], 0.9f);
            glUniform1f(u["u_normalScale"], 1.0f);
            glUniform1f(u["u_occlusionStrength"], 0.0f);
            glUniform1f(u["u_alphaCutoff"], -1.0f);
            glUniform1i(u["u_unlit"], 0);
            glUniform1i(u["u_hasNormalTexture"], 0);
            glUniform1i(u["u_hasTangents"], 0);
            glUniform1i(u["u_blend"], 0);
            glUniform1f(u["u_frontFacingSign"], 1.0f);
            glActiveTexture(GL_TEXTURE0 + unitMetallicRoughness);
            glBindTexture(GL_TEXTURE_2D, impl.white.get());
            glActiveTexture(GL_TEXTURE0 + unitOcclusion);
            glBindTexture(GL_TEXTURE_2D, impl.white.get());
            glActiveTexture(GL_TEXTURE0 + unitEmissive);
            glBindTexture(GL_TEXTURE_2D, impl.black.get());
            glActiveTexture(GL_TEXTURE0 + unitNormal);
            glBindTexture(GL_TEXTURE_2D, impl.flatNormal.get());
            glDisable(GL_BLEND);
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            glFrontFace(GL_CW);
            glBindVertexArray(mesh.gpu.vao.get());
            glDrawElements(mesh.gpu.mode, mesh.gpu.count, mesh.gpu.indexType, nullptr);
        }

        int currentProgram = -1;
        for (const DrawItem& d : impl.draws) {
            const Renderable& item = impl.renderables[d.renderable];
            if (d.primitive >= item.entry->primitives.size()) continue;
            const GpuPrimitive& gpu = item.entry->primitives[d.primitive];
            const MeshPrimitive& primitive = item.filter->mesh->primitives[d.primitive];
            const GltfModel& model = *item.filter->model;
            ProgramSlot& slot = impl.meshProgram(d.program);
            if (!slot.built) continue;
            Uniforms& u = *slot.uniforms;
            if (currentProgram != d.program) {
                glUseProgram(slot.program.get());
                bindLighting(slot);
                currentProgram = d.program;
            }
            const bool skinned = (d.program & 1) != 0 && gpu.skinned;
            glm::mat4 world = item.world;
            if (skinned) {
                // Joint matrices: each joint's world transform times its inverse bind matrix.
                const Skin& skin = *item.skin->skin;
                const size_t count = std::min<size_t>(skin.joints.size(), kMaxJoints);
                impl.joints.assign(kMaxJoints, glm::mat4(1.0f));
                for (size_t j = 0; j < count && j < item.skin->joints.size(); ++j) {
                    const SceneObject* joint = item.skin->joints[j].get();
                    const glm::mat4 jointWorld = joint != nullptr ? joint->localToWorld() : item.world;
                    const glm::mat4 inverseBind =
                        j < skin.inverseBindMatrices.size() ? skin.inverseBindMatrices[j] : glm::mat4(1.0f);
                    impl.joints[j] = jointWorld * inverseBind;
                }
                glBindBufferBase(GL_UNIFORM_BUFFER, 0, impl.jointBuffer.get());
                glBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(sizeof(glm::mat4) * kMaxJoints),
                                impl.joints.data());
                world = impl.joints[0];  // for the facing test below
            }
            glUniformMatrix4fv(u["u_model"], 1, GL_FALSE, glm::value_ptr(item.world));
            const glm::mat3 normalMatrix = glm::inverseTranspose(glm::mat3(item.world));
            glUniformMatrix3fv(u["u_normalMatrix"], 1, GL_FALSE, glm::value_ptr(normalMatrix));
            if (gpu.morphTargets > 0) {
                glm::vec4 weights(0.0f);
                const std::vector<float>& source =
                    item.filter->morphWeights.empty() ? item.entry->defaultWeights : item.filter->morphWeights;
                for (int i = 0; i < gpu.morphTargets && static_cast<size_t>(i) < source.size(); ++i) weights[i] = source[static_cast<size_t>(i)];
                glUniform4fv(u["u_morphWeights"], 1, glm::value_ptr(weights));
            }
            const MaterialParams m = materialParams(model, primitive.material);
            glUniform4fv(u["u_baseColorFactor"], 1, glm::value_ptr(m.baseColorFactor));
            glUniform3fv(u["u_emissiveFactor"], 1, glm::value_ptr(m.emissiveFactor));
            glUniform1f(u["u_metallic"], m.metallic);
            glUniform1f(u["u_roughness"], m.roughness);
            glUniform1f(u["u_normalScale"], m.normalScale);
            glUniform1f(u["u_occlusionStrength"], m.slots[3] ? m.occlusionStrength : 0.0f);
            glUniform1f(u["u_alphaCutoff"], m.alphaMode == Material::AlphaMode::mask ? m.alphaCutoff : -1.0f);
            glUniform1i(u["u_unlit"], m.unlit ? 1 : 0);
            glUniform1i(u["u_hasNormalTexture"], m.slots[2] ? 1 : 0);
            glUniform1i(u["u_hasTangents"], gpu.hasTangents ? 1 : 0);
            glUniform1i(u["u_blend"], m.alphaMode == Material::AlphaMode::blend ? 1 : 0);
            glUniform4i(u["u_uvSets"], m.slots[0] ? m.slots[0]->texCoord : 0, m.slots[1] ? m.slots[1]->texCoord : 0,
                        m.slots[2] ? m.slots[2]->texCoord : 0, m.slots[3] ? m.slots[3]->texCoord : 0);
            glUniform1i(u["u_emissiveUvSet"], m.slots[4] ? m.slots[4]->texCoord : 0);
            const GLuint fallbacks[5] = {impl.white.get(), impl.white.get(), impl.flatNormal.get(), impl.white.get(),
                                         m.slots[4] ? impl.black.get() : impl.white.get()};
            const bool srgbSlot[5] = {true, false, false, false, true};
            for (int i = 0; i < 5; ++i) {
                GLuint texture = fallbacks[i];
                if (m.slots[i]) {
                    texture = impl.textureOr(impl.resources.picture(item.filter->model, m.slots[i]->picture, srgbSlot[i],
                                                                    samplingOf(*m.slots[i])),
                                             fallbacks[i]);
                }
                glActiveTexture(GL_TEXTURE0 + i);
                glBindTexture(GL_TEXTURE_2D, texture);
            }
            if (m.alphaMode == Material::AlphaMode::blend) {
                glEnable(GL_BLEND);
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                glDepthMask(GL_FALSE);
            } else {
                glDisable(GL_BLEND);
                glDepthMask(GL_TRUE);
            }
            // Front faces are clockwise in this world (world_axes.h; the importer reverses
            // glTF's counter-clockwise ones); a mirroring transform turns them around.
            const bool mirrored = glm::determinant(glm::mat3(world)) < 0.0f;
            glFrontFace(mirrored ? GL_CCW : GL_CW);
            glUniform1f(u["u_frontFacingSign"], 1.0f);
            if (m.doubleSided) {
                glDisable(GL_CULL_FACE);
            } else {
                glEnable(GL_CULL_FACE);
                glCullFace(GL_BACK);
            }
            glBindVertexArray(gpu.vao.get());
            if (gpu.indexType != 0) {
                glDrawElements(gpu.mode, gpu.count, gpu.indexType, nullptr);
            } else {
                glDrawArrays(gpu.mode, 0, gpu.count);
            }
        }
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glDisable(GL_SCISSOR_TEST);
    }

    // --- UI: the overlay canvases after every camera ---
    drawCanvases(impl, stats_, overlays, draws,
                 UiArea{draws ? device_.frameBuffer() : 0u, 0, 0, draws ? device_.width() : screen.width,
                        draws ? device_.height() : screen.height});
    if (!draws) {
        device_.endFrame();
        return;
    }
    glBindVertexArray(0);
    device_.endFrame();
#ifdef VELMO_GL_CHECKS
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
        ++stats_.glErrors;
        logLine("GL error after the frame: ", std::to_string(error));
    }
#endif
}

Result<PixelImage> Renderer::readFrame(FrameRect rect, int channels) { return device_.readFrame(rect, channels); }

Result<PixelImage> Renderer::readTexture(const RenderTexture& texture, int channels) {
    RenderTarget* target = impl_->resources.findTarget(&texture);
    if (target == nullptr) return fail("the render texture was not drawn into yet");
    return readFramebuffer(target->framebuffer.get(), target->width, target->height, FrameRect{}, channels);
}

}  // namespace velmo::render

// Image-based lighting on the real headless EGL device, checked against what must hold,
// never against pictures the renderer made: under a sky blue above and green below, mirror
// and rough spheres are blue on top and green below; under a sky red towards +X and blue
// towards -X, a mirror sphere shows each on its own side (and the colours the turned sky
// puts there when the sky is turned); a mirror shows stripes under four degrees apart, and
// round the pole a rough sphere changes smoothly (no blocks, no pinch); in a white furnace
// (the same radiance everywhere) white metal and white plastic at every roughness give that
// radiance back; the default dome lights a sphere with the irradiance worked out from the
// dome's own radiance; and sky changes leave the GL object count flat.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/render/components.h"
#include "platform/render/renderer.h"
#include "platform/render/texture.h"
#include "platform/scene.h"
#include "render_test_support.h"

namespace velmo::render {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kCameraDistance = 3.5f;

// A unit sphere, outward normals, wound like the renderer's other models (a front face's
// (b - a) x (c - a) points out of it).
std::shared_ptr<const GltfModel> sphereModel(float metallic, float roughness) {
    constexpr int kRings = 48, kSegments = 96;
    MeshPrimitive p;
    for (int i = 0; i <= kRings; ++i) {
        const float theta = kPi * static_cast<float>(i) / kRings;
        for (int j = 0; j <= kSegments; ++j) {
            const float phi = 2.0f * kPi * static_cast<float>(j) / kSegments;
            const glm::vec3 n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            p.positions.push_back(n);
            p.normals.push_back(n);
        }
    }
    auto vertex = [](int i, int j) { return static_cast<uint32_t>(i * (kSegments + 1) + j); };
    auto triangle = [&p](uint32_t a, uint32_t b, uint32_t c) {
        const glm::vec3 pa = p.positions[a], pb = p.positions[b], pc = p.positions[c];
        if (glm::dot(glm::cross(pb - pa, pc - pa), pa + pb + pc) < 0.0f) std::swap(b, c);
        p.indices.insert(p.indices.end(), {a, b, c});
    };
    for (int i = 0; i < kRings; ++i) {
        for (int j = 0; j < kSegments; ++j) {
            if (i > 0) triangle(vertex(i, j), vertex(i + 1, j), vertex(i, j + 1));
            if (i + 1 < kRings) triangle(vertex(i, j + 1), vertex(i + 1, j), vertex(i + 1, j + 1));
        }
    }
    p.material = 0;
    auto model = std::make_shared<GltfModel>();
    model->source = "sphere";
    Mesh mesh;
    mesh.name = "sphere";
    mesh.primitives.push_back(std::move(p));
    model->meshes.push_back(std::move(mesh));
    Material material;
    material.metallicFactor = metallic;
    material.roughnessFactor = roughness;
    model->materials.push_back(material);
    return model;
}

// An equirectangular sky whose texel colours are a function of their direction (u = 0.5
// along +Z, u = 0.75 along +X, row 0 straight up: the panorama layout the renderer reads).
std::shared_ptr<const Texture> skyOf(const std::function<glm::vec3(glm::vec3)>& colour, int width = 256) {
    const int height = width / 2;
    std::vector<float> rgb;
    for (int y = 0; y < height; ++y) {
        const float theta = kPi * (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
        for (int x = 0; x < width; ++x) {
            const float phi = 2.0f * kPi * ((static_cast<float>(x) + 0.5f) / static_cast<float>(width) - 0.5f);
            const glm::vec3 c = colour({std::sin(theta) * std::sin(phi), std::cos(theta), std::sin(theta) * std::cos(phi)});
            rgb.insert(rgb.end(), {c.r, c.g, c.b});
        }
    }
    return Texture::fromFloatRgb(width, height, std::move(rgb),
                                 TextureSampling{TextureWrap::repeat, TextureWrap::clamp, TextureFilter::trilinear})
        .value();
}

// A scene of spheres seen by a camera at (0, 0, -kCameraDistance) looking along +Z, lit by
// the sky alone (no Light).
struct SphereView {
    static constexpr int kSize = 128;
    explicit SphereView(int frameWidth = kSize, int frameHeight = kSize) : width(frameWidth), height(frameHeight) {
        device = test::headlessOrSkip(width, height);
        scene = std::make_unique<Scene>(SceneRole::live, clock);
        scene->screen() = ScreenSize{width, height};
        settings = &scene->createObject("RenderSettings").addComponent<RenderSettings>();
        SceneObject& eye = scene->createObject("Camera");
        eye.setPosition({0.0f, 0.0f, -kCameraDistance});
        eye.lookAt({0.0f, 0.0f, 0.0f});
        camera = &eye.addComponent<Camera>();
        camera->clearFlags = CameraClear::sky;
        if (!device) return;
        Result<std::unique_ptr<Renderer>> made = Renderer::create(*device, *scene);
        EXPECT_TRUE(made) << (made ? "" : made.message());
        if (made) renderer = std::move(made.value());
    }
    ~SphereView() {
        renderer.reset();
        scene.reset();
    }
    SceneObject& addSphere(float metallic, float roughness, glm::vec3 at = {}, float radius = 1.0f) {
        SceneObject& object = scene->createObject("Sphere");
        object.setPosition(at);
        object.setLocalScale(glm::vec3(radius));
        test::showMesh(object, sphereModel(metallic, roughness));
        return object;
    }
    PixelImage draw() {
        scene->step(1.0 / 60.0);
        EXPECT_EQ(renderer->lastFrame().glErrors, 0);
        Result<PixelImage> frame = renderer->readFrame();
        EXPECT_TRUE(frame) << (frame ? "" : frame.message());
        return frame ? std::move(frame.value()) : PixelImage{};
    }
    // Moves the camera to (0, kCameraDistance, 0), looking down with +Z up the screen.
    void lookFromAbove() {
        camera->object().setPosition({0.0f, kCameraDistance, 0.0f});
        camera->object().lookAt({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
        eyeAt = {0.0f, kCameraDistance, 0.0f};
        screenUp = {0.0f, 0.0f, 1.0f};
        forward = {0.0f, -1.0f, 0.0f};
    }
    // The pixel (from the top-left) where world point p lands: an analytic pinhole camera
    // (60 degrees vertically; in this left-handed world the screen's right is up x forward),
    // independent of the renderer's matrices.
    std::pair<int, int> pixelOf(glm::vec3 p) const {
        const glm::vec3 v = p - eyeAt, screenRight = glm::cross(screenUp, forward);
        const float depth = glm::dot(v, forward);
        const float f = 1.0f / std::tan(camera->fieldOfView * 0.5f * kPi / 180.0f);
        const float aspect = static_cast<float>(width) / static_cast<float>(height);
        const float ndcX = glm::dot(v, screenRight) / depth * f / aspect, ndcY = glm::dot(v, screenUp) / depth * f;
        return {static_cast<int>((ndcX + 1.0f) * 0.5f * static_cast<float>(width)),
                static_cast<int>((1.0f - ndcY) * 0.5f * static_cast<float>(height))};
    }
    int width, height;
    ManualClock clock;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<Renderer> renderer;
    RenderSettings* settings = nullptr;
    Camera* camera = nullptr;
    glm::vec3 eyeAt{0.0f, 0.0f, -kCameraDistance}, screenUp{0.0f, 1.0f, 0.0f}, forward{0.0f, 0.0f, 1.0f};
};

// The point of a unit sphere at the origin whose normal is `n` (n facing the camera).
test::Rgba sphereAt(const SphereView& view, const PixelImage& frame, glm::vec3 n) {
    const auto [x, y] = view.pixelOf(glm::normalize(n));
    return test::pixelAt(frame, x, y);
}

std::string text(const test::Rgba& p) {
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

TEST(ImageLighting, SpheresAreLitFromTheSidesOfTheSkyTheyFace) {
    SphereView view;
    ASSERT_TRUE(view.renderer);
    const glm::vec3 red(0.9f, 0.1f, 0.1f), blue(0.1f, 0.15f, 0.9f), green(0.1f, 0.8f, 0.1f), grey(0.3f);
    const auto aboveBelow = skyOf([&](glm::vec3 d) { return d.y > 0.0f ? blue : green; });
    // +X red, -X blue, +Z grey, -Z (behind the camera) green.
    const auto sides = skyOf([&](glm::vec3 d) {
        if (std::abs(d.x) > std::abs(d.z)) return d.x > 0.0f ? red : blue;
        return d.z > 0.0f ? grey : green;
    });
    // Where a mirror sphere reflects a direction: normal halfway between it and the camera.
    const glm::vec3 toCamera(0.0f, 0.0f, -1.0f);
    auto facing = [&](glm::vec3 d) { return glm::normalize(glm::normalize(d) + toCamera); };
    auto isBlue = [](const test::Rgba& p) { return p.b > p.g + 40 && p.b > p.r + 40; };
    auto isGreen = [](const test::Rgba& p) { return p.g > p.b + 40 && p.g > p.r + 40; };
    auto isRed = [](const test::Rgba& p) { return p.r > p.g + 40 && p.r > p.b + 40; };
    auto isGrey = [](const test::Rgba& p) { return std::abs(p.r - p.g) < 12 && std::abs(p.g - p.b) < 12; };
    struct Check {
        glm::vec3 normal;
        std::function<bool(const test::Rgba&)> holds;
        const char* expected;
    };
    struct Case {
        const char* what;
        std::shared_ptr<const Texture> sky;
        float rotation;
        float metallic, roughness;
        std::vector<Check> checks;
    };
    const Case cases[] = {
        {"mirror, blue above green", aboveBelow, 0.0f, 1.0f, 0.0f,
         {{facing({0, 1, 0.3f}), isBlue, "blue on top"}, {facing({0, -1, 0.3f}), isGreen, "green below"}}},
        {"rough, blue above green", aboveBelow, 0.0f, 0.0f, 1.0f,
         {{{0, 0.9f, -0.45f}, isBlue, "blue on top"}, {{0, -0.9f, -0.45f}, isGreen, "green below"}}},
        {"half-rough metal, blue above green", aboveBelow, 0.0f, 1.0f, 0.5f,
         {{{0, 0.9f, -0.45f}, isBlue, "blue on top"}, {{0, -0.9f, -0.45f}, isGreen, "green below"}}},
        {"mirror, red +X blue -X", sides, 0.0f, 1.0f, 0.0f,
         {{facing({1, 0, 0}), isRed, "red on the right"}, {facing({-1, 0, 0}), isBlue, "blue on the left"},
          {facing({0, 0, -1}) + glm::vec3(0.0f, 0.2f, 0.0f), isGreen, "the green behind the camera in the middle"}}},
        {"rough, red +X blue -X", sides, 0.0f, 0.0f, 1.0f,
         {{{0.85f, 0, -0.5f}, [](const test::Rgba& p) { return p.r > p.b + 40; }, "redder than blue on the right"},
          {{-0.85f, 0, -0.5f}, [](const test::Rgba& p) { return p.b > p.r + 40; }, "bluer than red on the left"}}},
        // Turned a quarter about +Y, +X shows what -Z held (green) and -X what +Z held (grey).
        {"mirror, sky turned 90 degrees", sides, 90.0f, 1.0f, 0.0f,
         {{facing({1, 0, 0}), isGreen, "green on the right"}, {facing({-1, 0, 0}), isGrey, "grey on the left"}}},
    };
    SceneObject* sphere = nullptr;
    for (const Case& c : cases) {
        if (sphere != nullptr) view.scene->destroy(*sphere);
        sphere = &view.addSphere(c.metallic, c.roughness);
        view.settings->skybox->setTexture("_Tex", c.sky);
        view.settings->skybox->rotation = c.rotation;
        const PixelImage frame = view.draw();
        ASSERT_EQ(frame.width, SphereView::kSize);
        for (const Check& check : c.checks) {
            const test::Rgba p = sphereAt(view, frame, check.normal);
            EXPECT_TRUE(check.holds(p)) << c.what << ": expected " << check.expected << ", got " << text(p);
        }
    }
}

TEST(ImageLighting, MirrorsShowFineDetailAndThePoleIsSmooth) {
    SphereView view(256, 256);
    ASSERT_TRUE(view.renderer);
    // A mirror sphere of radius 1.5 in front of 96 black and white stripes round the horizon
    // (3.75 degrees each pair): near its centre a pixel turns the reflection by about one
    // degree, so the stripes must come out as stripes, a few pixels each.
    const auto stripes = skyOf([](glm::vec3 d) {
        const float turns = std::atan2(d.x, d.z) / (2.0f * kPi);
        return glm::vec3(std::fmod(turns * 96.0f + 96.0f, 1.0f) < 0.5f ? 0.02f : 0.8f);
    }, 2048);
    view.settings->skybox->setTexture("_Tex", stripes);
    SceneObject& mirror = view.addSphere(1.0f, 0.0f, {}, 1.5f);
    PixelImage frame = view.draw();
    ASSERT_EQ(frame.width, 256);
    const auto [cx, cy] = view.pixelOf({0.0f, 0.0f, -1.5f});
    int darkest = 255, brightest = 0, flips = 0;
    bool wasBright = test::pixelAt(frame, cx - 12, cy).g > 128;
    for (int x = cx - 12; x <= cx + 12; ++x) {
        const int g = test::pixelAt(frame, x, cy).g;
        darkest = std::min(darkest, g);
        brightest = std::max(brightest, g);
        flips += (g > 128) != wasBright;
        wasBright = g > 128;
    }
    EXPECT_GT(brightest - darkest, 120) << "the stripes keep their contrast in the mirror";
    EXPECT_GE(flips, 8) << "about seven stripe pairs across 25 pixels, each dark and bright";

    // A rough metal sphere seen from straight above under a sky that grows redder towards +X
    // and bluer towards -X: round its top the colour must change smoothly with the distance
    // from the pole (a ring close to it varying far less than a wider ring), not by azimuth
    // alone as lat-long maps pinched at the pole do.
    view.scene->destroy(mirror);
    view.settings->skybox->setTexture("_Tex", skyOf([](glm::vec3 d) {
        return glm::vec3(0.5f + 0.4f * d.x, 0.3f, 0.5f - 0.4f * d.x);
    }));
    view.addSphere(1.0f, 1.0f);
    view.lookFromAbove();
    frame = view.draw();
    auto spread = [&](float tilt) {
        int lowest = 1000, highest = -1000;
        for (int k = 0; k < 16; ++k) {
            const float a = 2.0f * kPi * static_cast<float>(k) / 16.0f, t = tilt * kPi / 180.0f;
            const glm::vec3 n(std::sin(t) * std::cos(a), std::cos(t), std::sin(t) * std::sin(a));
            const auto [x, y] = view.pixelOf(n);
            const test::Rgba p = test::pixelAt(frame, x, y);
            lowest = std::min(lowest, p.r - p.b);
            highest = std::max(highest, p.r - p.b);
        }
        return highest - lowest;
    };
    const int near = spread(5.0f), wide = spread(30.0f);
    EXPECT_GT(wide, 20) << "the sky's sides show 30 degrees from the pole";
    EXPECT_LT(near, wide * 0.4f) << "5 degrees from the pole: " << near << ", 30 degrees: " << wide;
}

// Scene radiance of a grey pixel the renderer wrote: undoes the sRGB encoding and the
// Khronos PBR Neutral tone curve (grey in, grey out; the curve's own definition).
float greyRadiance(int encoded) {
    const float e = static_cast<float>(encoded) / 255.0f;
    const float y = e <= 0.04045f ? e / 12.92f : std::pow((e + 0.055f) / 1.055f, 2.4f);
    const float start = 0.8f - 0.04f, d = 1.0f - start;
    const float c = y < start ? y : d * d / (1.0f - y) - d + start;
    return c + 0.04f >= 0.08f ? c + 0.04f : std::sqrt(c / 6.25f);
}

TEST(ImageLighting, AWhiteFurnaceGivesItsRadianceBackAtEveryRoughness) {
    constexpr float kRadiance = 0.5f;
    SphereView view(192, 128);
    ASSERT_TRUE(view.renderer);
    view.settings->skybox->setTexture("_Tex", skyOf([](glm::vec3) { return glm::vec3(kRadiance); }, 64));
    struct Sphere {
        float metallic, roughness;
        glm::vec3 at;
    };
    const float kRadius = 0.42f;
    std::vector<Sphere> spheres;
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 2; ++row) {
            const float roughness = 0.5f * static_cast<float>(column);
            spheres.push_back({row == 0 ? 1.0f : 0.0f, roughness, {1.05f * static_cast<float>(column - 1), row == 0 ? 0.5f : -0.5f, 0}});
            view.addSphere(spheres.back().metallic, spheres.back().roughness, spheres.back().at, kRadius);
        }
    }
    const PixelImage frame = view.draw();
    ASSERT_EQ(frame.width, 192);
    EXPECT_NEAR(greyRadiance(test::pixelAt(frame, 2, 2).g), kRadiance, 0.01f) << "the sky behind shows its radiance";
    for (const Sphere& s : spheres) {
        // Points across the sphere: its centre and rings out to 0.9 of the radius (0.8 for
        // the dielectric, whose rim may differ), where the normal leans up to 64 degrees.
        const float reach = s.metallic > 0.5f ? 0.9f : 0.8f;
        float lowest = 1e9f, highest = -1e9f;
        for (int ring = 0; ring <= 3; ++ring) {
            const float r = reach * static_cast<float>(ring) / 3.0f;
            for (int k = 0; k < (ring == 0 ? 1 : 8); ++k) {
                const float a = 2.0f * kPi * static_cast<float>(k) / 8.0f;
                const glm::vec3 n(r * std::cos(a), r * std::sin(a), -std::sqrt(1.0f - r * r));
                const auto [x, y] = view.pixelOf(s.at + kRadius * n);
                const test::Rgba p = test::pixelAt(frame, x, y);
                EXPECT_LE(std::abs(p.r - p.g) + std::abs(p.g - p.b), 2) << "grey stays grey";
                const float radiance = greyRadiance(p.g);
                lowest = std::min(lowest, radiance);
                highest = std::max(highest, radiance);
            }
        }
        EXPECT_GT(lowest, kRadiance * 0.97f) << "metallic " << s.metallic << ", roughness " << s.roughness;
        EXPECT_LT(highest, kRadiance * 1.03f) << "metallic " << s.metallic << ", roughness " << s.roughness;
    }
}

TEST(ImageLighting, TheDefaultDomeLightsARoughSphereWithTheDomesIrradiance) {
    SphereView view;
    ASSERT_TRUE(view.renderer);
    view.camera->clearFlags = CameraClear::solidColor;
    view.camera->backgroundColor = {0, 0, 0, 1};
    view.settings->ambientIntensity = 0.5f;  // keeps the top below the tone curve's shoulder
    view.addSphere(0.0f, 1.0f);
    const PixelImage frame = view.draw();
    // The dome as documented: 0.55 + 0.45 y above the horizon, 0.55 + 0.25 y below.
    auto dome = [](glm::vec3 d) { return d.y > 0.0f ? 0.55f + 0.45f * d.y : 0.55f + 0.25f * d.y; };
    // Irradiance / pi at normal n, by integrating the dome over the sphere.
    auto irradiance = [&](glm::vec3 n) {
        double sum = 0.0;
        constexpr int kSteps = 256;
        for (int i = 0; i < kSteps; ++i) {
            const float theta = kPi * (static_cast<float>(i) + 0.5f) / kSteps;
            for (int j = 0; j < 2 * kSteps; ++j) {
                const float phi = kPi * (static_cast<float>(j) + 0.5f) / kSteps;
                const glm::vec3 l(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
                sum += dome(l) * std::max(glm::dot(n, l), 0.0f) * std::sin(theta);
            }
        }
        return static_cast<float>(sum * (kPi / kSteps) * (kPi / kSteps) / kPi);
    };
    for (const glm::vec3 n : {glm::vec3(0, 0.9f, -0.44f), glm::vec3(0, 0, -1), glm::vec3(0, -0.9f, -0.44f),
                              glm::vec3(0.8f, 0.3f, -0.52f)}) {
        const glm::vec3 unit = glm::normalize(n);
        const test::Rgba p = sphereAt(view, frame, unit);
        const float expected = 0.5f * irradiance(unit);
        EXPECT_NEAR(greyRadiance(p.g), expected, expected * 0.05f)
            << "normal (" << unit.x << ", " << unit.y << ", " << unit.z << "): " << text(p);
    }
    EXPECT_GT(sphereAt(view, frame, {0, 0.9f, -0.44f}).g, sphereAt(view, frame, {0, -0.9f, -0.44f}).g + 40)
        << "the dome lights from above";
}

TEST(ImageLighting, SkyChangesLeaveTheGlObjectCountFlat) {
    SphereView view(32, 32);
    ASSERT_TRUE(view.renderer);
    view.addSphere(1.0f, 0.3f);
    std::vector<std::shared_ptr<const Texture>> skies;
    for (int i = 0; i < 3; ++i) skies.push_back(skyOf([i](glm::vec3 d) { return glm::vec3(0.2f * i, d.y, 0.5f); }, 32));
    // Each sky's picture stays on the GPU while its texture lives: draw each once first.
    for (const auto& sky : skies) {
        view.settings->skybox->setTexture("_Tex", sky);
        view.draw();
    }
    const GpuObjectCounts start = gpuObjectCounts();
    for (int i = 0; i < 6; ++i) {
        view.settings->skybox->setTexture("_Tex", i % 4 == 3 ? nullptr : skies[static_cast<size_t>(i % 3)]);
        view.draw();
    }
    view.settings->skybox->setTexture("_Tex", skies[2]);
    view.draw();
    EXPECT_EQ(gpuObjectCounts(), start);
}

}  // namespace
}  // namespace velmo::render

// Shadows, checked against geometry rather than pictures: a cube above a plane darkens the
// plane exactly where the cube's outline falls along the light and nowhere else; the cascade
// fit covers what the camera sees with one map for a model and several for a far terrain;
// the contact shadow lies under a model on its own and goes when anything else is in view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/render/components.h"
#include "platform/render/renderer.h"
#include "platform/render/shadow_pass.h"
#include "platform/scene.h"
#include "render_scenes.h"
#include "render_test_support.h"

namespace velmo::render {
namespace {

// Shared by the rigs, the projection in Viewer and the row flip in luminance(). Predicted and
// drawn pixels agree only while all of them use this one size.
constexpr int kWidth = 256;
constexpr int kHeight = 192;

// Convex hull of points (Andrew's monotone chain), counter-clockwise in y-up coordinates.
std::vector<glm::vec2> hull(std::vector<glm::vec2> p) {
    // The chain needs the points from left to right, and from bottom to top where x is equal.
    std::sort(p.begin(), p.end(), [](glm::vec2 a, glm::vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // Positive when o, a, b turn left, zero when they lie on a line.
    auto cross = [](glm::vec2 o, glm::vec2 a, glm::vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    // Room for the lower and the upper chain together, before the points that make a right turn
    // are dropped.
    std::vector<glm::vec2> h(p.size() * 2);
    size_t k = 0;
    // Builds the lower chain. Popping at zero as well removes repeated points: with the light
    // straight above, the top and bottom corners of the cube fall on the same spot, and a
    // zero-length edge could not be normalised in signedDistance().
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    // Comes back from right to left for the upper chain. t keeps the popping from eating into the
    // finished lower chain.
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
        h[k++] = p[i - 1];
    }
    // The last point closes the loop by repeating the first, so it is dropped.
    h.resize(k - 1);
    return h;
}

// Signed distance from a convex counter-clockwise polygon: negative inside.
float signedDistance(const std::vector<glm::vec2>& poly, glm::vec2 q) {
    float d = -1e30f;
    for (size_t i = 0; i < poly.size(); ++i) {
        const glm::vec2 a = poly[i], b = poly[(i + 1) % poly.size()];
        const glm::vec2 edge = glm::normalize(b - a);
        // The edge turned clockwise, which points outwards only because the polygon runs
        // counter-clockwise.
        const glm::vec2 outward(edge.y, -edge.x);
        // The largest distance over all edges is exact inside. Beyond a corner it is less than the
        // true distance: for a unit square the point (2, 2) gives 1 and not 1.41, so the margin
        // band reaches a little further out there.
        d = std::max(d, glm::dot(q - a, outward));
    }
    return d;
}

struct Viewer {
    glm::mat4 viewProjection;
    // World point to pixel coordinates with y up (x right from the left edge).
    glm::vec2 pixel(glm::vec3 p) const {
        const glm::vec4 c = viewProjection * glm::vec4(p, 1.0f);
        // Takes the range -1 to 1 to pixels, so the middle of the view is (128, 96). The point
        // must lie in front of the camera, as nothing here checks w.
        return {(c.x / c.w * 0.5f + 0.5f) * kWidth, (c.y / c.w * 0.5f + 0.5f) * kHeight};
    }
};

// What a camera on `eye` sees through the default lens (60 degrees, clip planes 0.3 and 1000).
Viewer viewerAt(const SceneObject& eye) {
    // Built here and not taken from the renderer, so the prediction is independent of what is
    // tested. It has to be changed together with the camera's default lens.
    return Viewer{glm::perspectiveLH_NO(glm::radians(60.0f), float(kWidth) / float(kHeight), 0.3f, 1000.0f) *
                  glm::inverse(glm::translate(glm::mat4(1.0f), eye.position()) * glm::mat4_cast(eye.rotation()))};
}

struct ShadowScene : test::RenderRig {
    SceneObject* cube = nullptr;
    Light* light = nullptr;
    Viewer viewer{};

    // viewer is worked out once from the camera as placed here. A test that moved the camera
    // afterwards would compare against an outdated projection.
    explicit ShadowScene(glm::vec3 towardsLight) : RenderRig(kWidth, kHeight) {
        Camera& camera = test::addCamera(*scene, {0.0f, 9.0f, -7.0f}, {0, 0, 0}, CameraClear::solidColor, {0, 0, 0, 1});
        viewer = viewerAt(camera.object());
        SceneObject& plane = scene->createObject("Plane");
        // The box is 0.02 thick, so its top face lies at y = 0, the height onto which
        // shadowOutline() casts the corners.
        plane.setPosition({0.0f, -0.01f, 0.0f});
        // A mid grey, so that neither the lit plane nor its shadow clips.
        test::showMesh(plane, test::boxModel({14.0f, 0.02f, 14.0f}, {0.4f, 0.4f, 0.4f, 1.0f}));
        cube = &scene->createObject("Cube");
        // The cube hangs with its underside at 1.7, so that a good part of its shadow shows clear
        // of the cube itself.
        cube->setPosition({0.0f, 2.2f, 0.0f});
        test::showMesh(*cube, test::boxModel({1.0f, 1.0f, 1.0f}, {0.9f, 0.2f, 0.2f, 1.0f}));
        SceneObject& lightObject = scene->createObject("Light");
        // Light travels against towardsLight, so the object looks the opposite way.
        lightObject.lookAt(-towardsLight);
        light = &lightObject.addComponent<Light>();
        light->intensity = 2.5f;
        start();
    }
    // The cube's corners, on screen and cast along the light onto the plane y = 0.
    std::vector<glm::vec2> cubeOutline() const {
        std::vector<glm::vec2> p;
        for (int i = 0; i < 8; ++i) p.push_back(viewer.pixel(corner(i)));
        return hull(p);
    }
    std::vector<glm::vec2> shadowOutline(glm::vec3 towardsLight) const {
        std::vector<glm::vec2> p;
        for (int i = 0; i < 8; ++i) {
            const glm::vec3 c = corner(i);
            // Goes back along the light until y is 0. For the corner (0.5, 2.7, 0.5) and the
            // direction (1, 1.2, 0) that is 2.25 times the direction, which lands at (-1.75, 0,
            // 0.5). The length of the direction cancels out, but its y must be above zero.
            p.push_back(viewer.pixel(c - towardsLight * (c.y / towardsLight.y)));
        }
        return hull(p);
    }
    glm::vec3 corner(int i) const {
        // Each bit of i picks a side of one axis: 5 gives +x, -y, +z. Rotation and scale are not
        // looked at, so the cube must keep its defaults.
        return cube->position() + glm::vec3((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f);
    }
};

int luminance(const PixelImage& image, int x, int yUp) {
    // Pictures are stored from the top, so yUp 0 reads row 191.
    const test::Rgba p = test::pixelAt(image, x, kHeight - 1 - yUp);
    return (p.r * 3 + p.g * 6 + p.b) / 10;
}

struct LightCase {
    std::string name;
    glm::vec3 towardsLight;
};

// gtest finds this by its name and prints the case's name in place of the raw bytes.
void PrintTo(const LightCase& c, std::ostream* out) { *out << c.name; }

class CubeShadow : public ::testing::TestWithParam<LightCase> {};

TEST_P(CubeShadow, FallsWhereTheLightPredictsAndNowhereElse) {
    const glm::vec3 towardsLight = glm::normalize(GetParam().towardsLight);
    ShadowScene s(towardsLight);
    ASSERT_TRUE(s.renderer);
    // The plane lit without the cube is what every pixel outside the shadow must stay.
    s.cube->setActive(false);
    const PixelImage bare = s.frame();
    // The plane alone is enough to have a shadow map made, so the bare frame goes through the same
    // shading as the shaded one.
    EXPECT_EQ(s.stats().shadowMaps, 1);
    s.cube->setActive(true);
    const PixelImage shaded = s.frame();
    const std::vector<glm::vec2> cube = s.cubeOutline();
    const std::vector<glm::vec2> shadow = s.shadowOutline(towardsLight);
    const float margin = 2.5f;  // pixels: filtered edges and rasterisation
    int inside = 0, insideDark = 0, outside = 0, outsideDark = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Measured at the pixel's centre, with y up as in Viewer.
            const glm::vec2 q(x + 0.5f, y + 0.5f);
            if (signedDistance(cube, q) < margin) continue;  // the cube itself
            const int darkening = luminance(bare, x, y) - luminance(shaded, x, y);
            const float d = signedDistance(shadow, q);
            if (d < -margin) {
                ++inside;
                insideDark += darkening > 25;
            } else if (d > margin) {
                ++outside;
                outsideDark += darkening > 3;
            }
        }
    }
    // With no pixel inside, the next check would compare 0 with 0 and pass.
    EXPECT_GT(inside, 40) << "the predicted shadow is on screen";
    // Up to about 3 in 100 may stay light: of 200 pixels inside, at least 194 must be dark.
    EXPECT_GE(insideDark, inside * 97 / 100) << "dark inside the predicted outline";
    EXPECT_EQ(outsideDark, 0) << "and nothing else darkened";
    if (HasFailure()) {
        ADD_FAILURE() << "the frames: " << test::keepPicture(shaded, "cube_shadow_" + GetParam().name) << ", "
                      << test::keepPicture(bare, "cube_shadow_bare_" + GetParam().name);
    }
}

INSTANTIATE_TEST_SUITE_P(Lights, CubeShadow,
                         ::testing::Values(LightCase{"FromAbove", {0.0f, 1.0f, 0.0f}},
                                           LightCase{"FromTheRight", {1.0f, 1.2f, 0.0f}},
                                           LightCase{"FromBehindLeft", {-0.6f, 1.0f, 0.8f}},
                                           LightCase{"FromTheCameraLow", {0.3f, 0.7f, -1.0f}}),
                         [](const ::testing::TestParamInfo<LightCase>& p) { return p.param.name; });

// The parameterised tests are registered as Lights/CubeShadow, so this plain test can use the same
// suite name.
TEST(CubeShadow, NoneWithShadowsOff) {
    ShadowScene s({1.0f, 1.2f, 0.0f});
    ASSERT_TRUE(s.renderer);
    s.light->shadows = LightShadows::none;
    s.cube->setActive(false);
    const PixelImage bare = s.frame();
    s.cube->setActive(true);
    const PixelImage shaded = s.frame();
    EXPECT_EQ(s.stats().shadowMaps, 0);
    const std::vector<glm::vec2> cube = s.cubeOutline();
    int darkened = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (signedDistance(cube, {x + 0.5f, y + 0.5f}) < 2.5f) continue;
            darkened += luminance(bare, x, y) - luminance(shaded, x, y) > 3;
        }
    }
    EXPECT_EQ(darkened, 0);
}

// --- the cascade fit ------------------------------------------------------------------------

ShadowFitInput cameraLookingAlongZ() {
    ShadowFitInput in;
    const glm::mat4 view = glm::lookAtLH(glm::vec3(0, 2, 0), glm::vec3(0, 2, 1), glm::vec3(0, 1, 0));
    in.viewProjection = glm::perspectiveLH_NO(glm::radians(60.0f), 16.0f / 9.0f, 0.3f, 1000.0f) * view;
    // The eye and the direction repeat what the view matrix above holds; a change to one needs the
    // other.
    in.eye = {0, 2, 0};
    in.forward = {0, 0, 1};
    in.towardsLight = glm::normalize(glm::vec3(0.4f, 1.0f, -0.3f));
    in.resolution = 2048;
    return in;
}

bool insideCascade(const Cascade& c, const glm::vec3& p) {
    // lookup takes a world point straight to 0..1 on all three axes. No division by w is needed,
    // as the light's projection is parallel.
    const glm::vec4 m = c.lookup * glm::vec4(p, 1.0f);
    return m.x >= 0.0f && m.x <= 1.0f && m.y >= 0.0f && m.y <= 1.0f && m.z >= 0.0f && m.z <= 1.0f;
}

TEST(CascadeFit, AModelOnItsOwnGetsOneTightMap) {
    ShadowFitInput in = cameraLookingAlongZ();
    in.receivers.push_back(Box{{-0.5f, 0.0f, 5.5f}, {0.5f, 1.6f, 6.5f}});
    in.casters = in.receivers;
    const ShadowFit fit = fitCascades(in);
    ASSERT_EQ(fit.count, 1);
    const Cascade& c = fit.cascades[0];
    // Texel size times resolution is the width of the map in world units. The model's diagonal is
    // about 2.1, so 4 leaves some slack while still ruling out a map fitted to the view.
    EXPECT_LT(c.texel * static_cast<float>(fit.resolution), 4.0f) << "about the model's size, not the frustum's";
    for (int i = 0; i < 8; ++i) {
        const glm::vec3 p((i & 1) ? 0.5f : -0.5f, (i & 2) ? 1.6f : 0.0f, (i & 4) ? 6.5f : 5.5f);
        EXPECT_TRUE(insideCascade(c, p)) << i;
    }
}

TEST(CascadeFit, AFarTerrainIsSplitIntoCascadesThatCoverIt) {
    ShadowFitInput in = cameraLookingAlongZ();
    in.receivers.push_back(Box{{-100.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 200.0f}});
    in.casters.push_back(Box{{-1.0f, 0.0f, 3.0f}, {1.0f, 3.0f, 5.0f}});
    in.shadowDistance = 120.0f;
    const ShadowFit fit = fitCascades(in);
    ASSERT_GE(fit.count, 3);
    EXPECT_FLOAT_EQ(fit.cascades[static_cast<size_t>(fit.count - 1)].end, 120.0f) << "up to the shadow distance";
    EXPECT_LT(fit.fadeStart, 120.0f) << "fading out before it";
    float start = 0.3f;
    for (int i = 0; i < fit.count; ++i) {
        const Cascade& c = fit.cascades[static_cast<size_t>(i)];
        EXPECT_GT(c.end, start);
        if (i > 0) {
            EXPECT_GT(c.texel, fit.cascades[static_cast<size_t>(i - 1)].texel) << "nearer is sharper";
        }
        // Ground points the camera sees in this cascade's depth range are in its map.
        for (float z : {start + 0.01f, (start + c.end) * 0.5f, c.end - 0.01f}) {
            // Half the width of the view at depth z, less a tenth to stay off its edge: at z = 10
            // it is about 9.2.
            const float half = z * std::tan(glm::radians(30.0f)) * 16.0f / 9.0f * 0.9f;
            for (float x : {-half, 0.0f, half}) {
                // The eye is 2 above the ground and the view opens 30 degrees downwards, so ground
                // nearer than about 3.46 is not seen.
                if (z < 2.0f / std::tan(glm::radians(30.0f))) continue;  // below the view
                EXPECT_TRUE(insideCascade(c, {x, 0.0f, z})) << "cascade " << i << " at " << x << ", " << z;
            }
        }
        // Each cascade begins where the one before it ends, so the depth ranges leave no gap.
        start = c.end;
    }
    // The caster near the camera is inside the first cascade's depth range, towards the light.
    EXPECT_TRUE(insideCascade(fit.cascades[0], {0.0f, 3.0f, 4.0f}));
}

TEST(CascadeFit, NothingToShadowBeyondTheDistance) {
    ShadowFitInput in = cameraLookingAlongZ();
    in.shadowDistance = 50.0f;
    in.receivers.push_back(Box{{-1.0f, 0.0f, 60.0f}, {1.0f, 1.0f, 62.0f}});
    // The receiver begins at 60, past the distance of 50. A fit with no cascades is a valid
    // result.
    EXPECT_EQ(fitCascades(in).count, 0);
}

// --- the contact shadow ---------------------------------------------------------------------

struct ContactScene : test::RenderRig {
    Camera* camera = nullptr;
    SceneObject* holder = nullptr;

    ContactScene() : RenderRig(kWidth, kHeight) {
        camera = &test::addCamera(*scene, {0.0f, 1.6f, -4.0f}, {0.0f, 0.4f, 0.0f}, CameraClear::solidColor,
                                  {0.5f, 0.5f, 0.5f, 1.0f});
        holder = &scene->createObject("Holder");
        holder->addComponent<ContactShadow>();
        SceneObject& model = scene->createObject("Model", holder);
        model.setLocalPosition({0.0f, 0.5f, 0.0f});  // standing on y = 0
        test::showMesh(model, test::boxModel({1.0f, 1.0f, 1.0f}, {0.2f, 0.4f, 0.9f, 1.0f}));
        start();
    }
    int groundLuminance(const PixelImage& image, glm::vec3 p) const {
        const glm::vec2 q = viewerAt(camera->object()).pixel(p);
        // Rounds down to the pixel that holds the point. The point must be in view, as the
        // coordinates are not checked.
        return luminance(image, static_cast<int>(q.x), static_cast<int>(q.y));
    }
};

TEST(ContactShadow, DarkensTheGroundUnderAModelOnItsOwn) {
    ContactScene s;
    ASSERT_TRUE(s.renderer);
    const PixelImage frame = s.frame();
    EXPECT_EQ(s.stats().contactShadows, 1);
    // The bottom left pixel is far from the model and shows the clear colour.
    const int background = luminance(frame, 0, 0);
    // The model's front face is at z = -0.5, so this point lies 0.05 in front of it; the next one
    // is 0.06 off its right side.
    EXPECT_LT(s.groundLuminance(frame, {0.0f, 0.0f, -0.55f}), background - 20) << "in front of the model's foot";
    EXPECT_LT(s.groundLuminance(frame, {0.56f, 0.0f, -0.3f}), background - 12) << "beside it";
    EXPECT_GT(s.groundLuminance(frame, {0.0f, 0.0f, -0.75f}), s.groundLuminance(frame, {0.0f, 0.0f, -0.6f}))
        << "fading away from it";
    // Exact equality, not a tolerance: one unit away the shadow must add nothing at all.
    EXPECT_EQ(s.groundLuminance(frame, {0.0f, 0.0f, -1.5f}), background) << "not beyond its reach";
    EXPECT_EQ(s.groundLuminance(frame, {1.5f, 0.0f, 0.0f}), background);
    if (HasFailure()) ADD_FAILURE() << "the frame: " << test::keepPicture(frame, "contact_shadow");
}

TEST(ContactShadow, GoesWhenAnythingElseIsInViewOrTheCameraIsBelowTheGround) {
    ContactScene s;
    ASSERT_TRUE(s.renderer);
    SceneObject& prop = s.scene->createObject("Prop");  // an environment's prop, not under the holder
    prop.setPosition({2.0f, 0.25f, 1.0f});
    test::showMesh(prop, test::boxModel({0.5f, 0.5f, 0.5f}));
    PixelImage frame = s.frame();
    EXPECT_EQ(s.stats().contactShadows, 0);
    EXPECT_EQ(s.groundLuminance(frame, {0.0f, 0.0f, -0.55f}), luminance(frame, 0, 0));
    prop.setActive(false);
    s.frame();
    EXPECT_EQ(s.stats().contactShadows, 1) << "back once the prop is gone";
    // The camera drops below y = 0, where it would see the ground from underneath. The prop is
    // still inactive, so only the camera's height can remove the shadow.
    s.camera->object().setPosition({0.0f, -1.0f, -4.0f});
    s.frame();
    EXPECT_EQ(s.stats().contactShadows, 0);
}

}  // namespace
}  // namespace velmo::render

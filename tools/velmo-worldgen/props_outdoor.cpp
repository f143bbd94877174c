// Water and boats, the stadium, space, balloons, dinosaurs, the picnic table and the flock
// members.
#include <cmath>
#include <numbers>

#include "noise.h"
#include "pictures.h"
#include "props.h"

namespace worldgen {
namespace {

// Assembles each prop from primitives placed by hand-set measurements, mostly with y = 0 as the
// ground, water or table level. Pieces that need their own colouring are painted or stretched
// before they are appended, since a later call on the whole mesh would affect everything already
// in it. Most builders return a single mesh coloured by its faces; the stand and the picnic table
// return several parts, because they pair a textured surface with a painted one. Living and rocky
// shapes also use the shared helpers hashRange, lumpy and vary.
constexpr float kPi = std::numbers::pi_v<float>;

}  // namespace

// --- water ------------------------------------------------------------------------------------

Geo waterSurface(float size, int divisions, glm::vec4 deep, glm::vec4 shallow, uint32_t seed) {
    Geo g = Geo::plane({size, size}, deep, {1, 1}, divisions);
    // Moves vertices only up and down, sampling with y held at zero, so the outline stays a square
    // that can meet its surroundings.
    g.displace([&](glm::vec3 p) { return glm::vec3(0, noise3(glm::vec3(p.x * 0.35f, 0, p.z * 0.35f), seed) * 0.12f, 0); });
    g.paint([&](glm::vec3 c, glm::vec3 n, glm::vec4) {
        // Fades with distance from the middle: at size 100, a point 12 away gives 0.37, which
        // mixes in 0.22 of the shallow colour. The centre gets the most, 0.6.
        const float near = std::exp(-glm::length(glm::vec2(c.x, c.z)) / (size * 0.12f));
        glm::vec4 col = mixColor(deep, shallow, near * 0.6f);
        // Uses the face's sideways tilt as a cheap light, so painting has to come after the waves.
        // A level face gets 0.92.
        col = shade(col, 0.92f + 0.25f * n.x + 0.2f * n.z);
        // Restores the opacity, which mixing with the shallow colour may have changed.
        col.a = deep.a;
        return col;
    });
    return g;
}

Geo dock(float length) {
    const glm::vec4 wood = hex(0x8f6a48), post = hex(0x5f4530);
    Geo g;
    // Only whole planks are laid: a length of 4 gives 13, covering 3.9 and leaving 0.1 bare at the
    // +z end. Planks are 0.27 wide on a 0.3 pitch, which makes the gaps.
    const int planks = static_cast<int>(length / 0.3f);
    for (int p = 0; p < planks; ++p) {
        const float z = -length / 2 + 0.15f + 0.3f * static_cast<float>(p);
        // Lowering the plank by half its thickness puts the walking surface at y = 0. The shade
        // depends on the plank's number alone, so every dock repeats the same sequence.
        g.append(Geo::box({3.0f, 0.08f, 0.27f}, shade(wood, 0.88f + 0.2f * hashUnit(static_cast<uint32_t>(p), 11))).translate({0, -0.04f, z}));
    }
    for (float z = -length / 2 + 0.5f; z < length / 2; z += 2.5f) {
        // Posts run from -2.5 to 0.1, so they rise slightly above the deck.
        for (float x : {-1.4f, 1.4f}) g.append(Geo::cylinder(6, 0.13f, 0.13f, 2.6f, post).translate({x, -2.5f, z}));
    }
    return g;
}

Geo sailboat(uint32_t seed, glm::vec4 hull) {
    Geo g = Geo::lathe({{0.0f, -0.35f}, {0.7f, -0.3f}, {0.95f, 0.1f}, {1.0f, 0.35f}}, 10, hull);
    // Stretches the round hull into an oval about 5.2 long and 1.8 wide. The deck, mast and sails
    // are added afterwards so that they keep their own proportions.
    g.scale({0.9f, 1.0f, 2.6f});
    g.append(Geo::box({1.6f, 0.06f, 4.2f}, hex(0xd8c8a8)).translate({0, 0.33f, 0}));
    g.append(Geo::cylinder(6, 0.06f, 0.05f, 5.5f, hex(0xe8e8e8)).translate({0, 0.35f, 0.3f}));
    Geo sail;
    addTriangle(sail, {0, 0.9f, 0.25f}, {0, 0.9f, -1.9f}, {0, 5.6f, 0.25f}, hex(0xf7f4ee));
    // The same triangle in reverse order, which gives the sail a front face on both sides; the jib
    // below does the same.
    addTriangle(sail, {0, 0.9f, 0.25f}, {0, 5.6f, 0.25f}, {0, 0.9f, -1.9f}, hex(0xf7f4ee));
    addTriangle(sail, {0, 1.0f, 0.4f}, {0, 4.8f, 0.4f}, {0, 1.0f, 2.0f}, hex(0xe04a3a));
    addTriangle(sail, {0, 1.0f, 0.4f}, {0, 1.0f, 2.0f}, {0, 4.8f, 0.4f}, hex(0xe04a3a));
    g.append(sail);
    (void)seed;
    return g;
}

Geo rowboat(glm::vec4 hull) {
    Geo g = Geo::lathe({{0.0f, -0.25f}, {0.45f, -0.2f}, {0.6f, 0.05f}, {0.62f, 0.25f}}, 10, hull);
    g.scale({1.0f, 1.0f, 2.3f});
    // The inside, a seat and the oars.
    g.append(Geo::lathe({{0.56f, 0.24f}, {0.5f, -0.05f}, {0.0f, -0.12f}}, 10, hex(0x9a7652)).scale({1.0f, 1.0f, 2.25f}));
    g.append(Geo::box({1.1f, 0.06f, 0.3f}, hex(0x8a6a48)).translate({0, 0.12f, 0}));
    for (float x : {-0.75f, 0.75f}) g.append(Geo::box({0.06f, 0.05f, 1.9f}, hex(0xb8956a)).rotate({0, x > 0 ? 70.0f : -70.0f, 8}).translate({x, 0.2f, 0.1f}));
    return g;
}

Geo buoy(glm::vec4 color) {
    Geo g = Geo::lathe({{0.0f, -0.3f}, {0.45f, -0.2f}, {0.5f, 0.1f}, {0.3f, 0.3f}, {0.0f, 0.32f}}, 10, color);
    // Works on face centres, so a face changes colour as a whole. The mast and top box are added
    // later and are not touched.
    g.paint([&](glm::vec3 c, glm::vec3, glm::vec4 old) { return c.y > 0.05f && c.y < 0.18f ? hex(0xf2f2f2) : old; });
    g.append(Geo::cylinder(6, 0.05f, 0.05f, 1.1f, hex(0x3a3a3a)).translate({0, 0.3f, 0}));
    g.append(Geo::box({0.25f, 0.25f, 0.25f}, color).translate({0, 1.45f, 0}));
    return g;
}

Geo lighthouse() {
    const glm::vec4 white = hex(0xf4f1ea), red = hex(0xc8322a);
    // Five bands, alternating, tapering up.
    Geo g;
    for (int b = 0; b < 5; ++b) {
        // Each band's top radius is the next one's bottom radius, for example 2.0 to 1.86 and then
        // 1.86 to 1.72, so the wall is continuous. Five bands of 2.6 end at 13.0, where the
        // gallery is placed; change one and the parts above must move too.
        const float y0 = 2.6f * static_cast<float>(b), r0 = 2.0f - 0.14f * static_cast<float>(b), r1 = r0 - 0.14f;
        g.append(Geo::cylinder(12, r0, r1, 2.6f, b % 2 ? red : white, false).translate({0, y0, 0}));
    }
    g.append(Geo::cylinder(12, 1.7f, 1.7f, 0.3f, hex(0x3a3a3a)).translate({0, 13.0f, 0}));
    g.append(Geo::cylinder(10, 1.0f, 1.0f, 1.6f, hex(0xfff2b0)).translate({0, 13.3f, 0}));
    g.append(Geo::cylinder(10, 1.25f, 0.0f, 1.2f, red).translate({0, 14.9f, 0}));
    g.append(Geo::cylinder(12, 2.4f, 2.3f, 1.0f, hex(0x9a958e)).translate({0, -0.5f, 0}));
    return g;
}

// Narrows the finished dock from 3.0 to 1.8, posts included, and keeps its length.
Geo jetty(float length) { return dock(length).scale({0.6f, 1.0f, 1.0f}); }

// --- stadium ---------------------------------------------------------------------------------

Geo pitchLines(glm::vec2 size) {
    // Mown stripes and the white lines, over the stadium's grass.
    Geo g;
    const int stripes = 12;
    for (int s = 0; s < stripes; ++s) {
        const float z = -size.y / 2 + size.y * (static_cast<float>(s) + 0.5f) / stripes;
        g.append(Geo::box({size.x, 0.02f, size.y / stripes}, s % 2 ? hex(0x3f8a3a) : hex(0x4a9a42)).translate({0, 0.01f, z}));
    }
    const glm::vec4 white = hex(0xf4f4f0);
    // The stripes' tops are at 0.02 and the lines fill 0.02 to 0.03, so the white lies on the
    // grass without sharing a plane with its top.
    const float t = 0.12f, y = 0.025f;
    auto line = [&](glm::vec3 at, glm::vec2 extent) { g.append(Geo::box({extent.x, 0.01f, extent.y}, white).translate(at)); };
    line({0, y, size.y / 2}, {size.x, t});
    line({0, y, -size.y / 2}, {size.x, t});
    line({size.x / 2, y, 0}, {t, size.y});
    line({-size.x / 2, y, 0}, {t, size.y});
    line({0, y, 0}, {size.x, t});
    for (int k = 0; k < 32; ++k) {
        const float a0 = 2 * kPi * static_cast<float>(k) / 32, a1 = 2 * kPi * static_cast<float>(k + 1) / 32;
        const glm::vec3 p0(std::sin(a0) * 9.15f, y, std::cos(a0) * 9.15f), p1(std::sin(a1) * 9.15f, y, std::cos(a1) * 9.15f);
        // Each side of the circle is a box along z, turned to the direction between its two
        // points. A side is about 1.79 long; the extra 0.02 overlaps the next one and closes the
        // corner.
        g.append(Geo::box({t, 0.01f, glm::length(p1 - p0) + 0.02f}, white).rotate({0, glm::degrees(std::atan2(p1.x - p0.x, p1.z - p0.z)), 0}).translate((p0 + p1) * 0.5f));
    }
    for (int side = -1; side <= 1; side += 2) {
        const float zEdge = static_cast<float>(side) * size.y / 2;
        // The sign of side points the box inwards at both ends. For a pitch 105 long, the edge at
        // 52.5 puts this line's centre at 44.25 and the front line at 36. These measurements do
        // not scale with size.
        line({-20.15f, y, zEdge - static_cast<float>(side) * 8.25f}, {t, 16.5f});
        line({20.15f, y, zEdge - static_cast<float>(side) * 8.25f}, {t, 16.5f});
        line({0, y, zEdge - static_cast<float>(side) * 16.5f}, {40.3f, t});
    }
    return g;
}

Geo goal() {
    const glm::vec4 white = hex(0xf7f7f7), net = hex(0xd8dde0);
    Geo g;
    for (float x : {-3.66f, 3.66f}) g.append(Geo::cylinder(8, 0.06f, 0.06f, 2.44f, white).translate({x, 0, 0}));
    // The bar is 7.44 long, the 7.32 between post centres plus a radius of 0.06 at each end.
    // Turning lays it along -x, so it is shifted by half its length to centre it.
    g.append(Geo::cylinder(8, 0.06f, 0.06f, 7.44f, white).rotate({0, 0, 90}).translate({3.72f, 2.44f, 0}));
    for (float x : {-3.66f, 3.66f}) g.append(Geo::box({0.04f, 0.04f, 2.0f}, net).rotate({-40, 0, 0}).translate({x, 1.7f, -0.8f}));
    // The net: a grid of thin bars on the back and the sides.
    for (int k = 0; k <= 12; ++k) {
        const float x = -3.66f + 7.32f * static_cast<float>(k) / 12;
        g.append(Geo::box({0.02f, 2.44f, 0.02f}, net).translate({x, 1.22f, -1.8f}));
    }
    for (int k = 0; k <= 5; ++k) g.append(Geo::box({7.32f, 0.02f, 0.02f}, net).translate({0, 0.05f + 0.47f * static_cast<float>(k), -1.8f}));
    return g;
}

// Rows climb backwards from z = 0 towards -z, each 0.9 deeper and 0.55 higher, and the roof and
// back wall are derived from the row count. The spectators form a separate part because they need
// the crowd texture. length must be above zero, because the column loop advances by a quarter of
// it.
std::vector<GltfFile::Part> stand(Kit& kit, float length, int rows) {
    const int crowd = kit.texturedMaterial("Crowd", crowdTexture(512, 256, 5), false, 0.9f);
    Geo steps, seats;
    const float depth = 0.9f, rise = 0.55f;
    for (int r = 0; r < rows; ++r) {
        const float z = -static_cast<float>(r) * depth, y = static_cast<float>(r) * rise;
        steps.append(Geo::box({length, rise, depth}, shade(hex(0x9a9ea4), r % 2 ? 0.92f : 1.0f)).translate({0, y + rise / 2, z}));
        // The spectators: a textured strip facing the pitch (+z).
        Geo people = Geo::quad({length, 0.8f}, glm::vec4(1.0f), {0, static_cast<float>(r % 4) * 0.25f, length / 6.0f, static_cast<float>(r % 4) * 0.25f + 0.25f});
        // Half of the 0.8 strip height plus the step's top puts the spectators' lower edge on the
        // step.
        seats.append(people.translate({0, y + rise + 0.4f, z + depth * 0.1f}));
    }
    Geo roofG = Geo::box({length + 1, 0.3f, static_cast<float>(rows) * depth + 2}, hex(0xd8dce0)).translate({0, static_cast<float>(rows) * rise + 4.0f, -static_cast<float>(rows) * depth / 2 + 0.5f});
    // The 0.1 margin stops rounding in the repeated addition from dropping the last column; a
    // length of 20 gives -10, -5, 0, 5 and 10.
    for (float x = -length / 2; x <= length / 2 + 0.1f; x += length / 4) {
        roofG.append(Geo::box({0.3f, static_cast<float>(rows) * rise + 4.0f, 0.3f}, hex(0x7a7f86)).translate({x, (static_cast<float>(rows) * rise + 4.0f) / 2, -static_cast<float>(rows) * depth}));
    }
    roofG.append(Geo::box({length, static_cast<float>(rows) * rise + 4.2f, 0.3f}, hex(0x6a6f76)).translate({0, (static_cast<float>(rows) * rise + 4.2f) / 2, -static_cast<float>(rows) * depth - 0.2f}));
    steps.append(roofG);
    return {{steps, kit.material(Finish::painted)}, {seats, crowd}};
}

Geo floodlight() {
    const glm::vec4 metal = hex(0x7a7f86);
    Geo g = Geo::cylinder(8, 0.4f, 0.25f, 22.0f, metal);
    g.append(Geo::box({4.0f, 2.4f, 0.4f}, hex(0x3a3d42)).rotate({-20, 0, 0}).translate({0, 23.0f, 0.3f}));
    for (int r = 0; r < 2; ++r) {
        // Lamps get the same tilt as the panel so that they lie parallel to it, and they sit
        // further along +z to stand in front.
        for (int c = 0; c < 4; ++c) g.append(Geo::box({0.8f, 0.8f, 0.1f}, hex(0xfffbe8)).rotate({-20, 0, 0}).translate({-1.35f + 0.9f * static_cast<float>(c), 22.5f + 0.9f * static_cast<float>(r), 0.55f}));
    }
    return g;
}

Geo ball() {
    Geo g = Geo::sphere(1, glm::vec3(0.11f), hex(0xf8f8f8));
    uint32_t face = 0;
    // Darkens faces 0, 4, 8 and so on in visiting order, so the pattern depends on how the sphere
    // lists its faces.
    g.paint([&](glm::vec3, glm::vec3, glm::vec4 old) { return (face++ % 4 == 0) ? hex(0x202020) : old; });
    // Lifting by the radius makes the ball rest on y = 0.
    return g.translate({0, 0.11f, 0});
}

// --- space -----------------------------------------------------------------------------------

Geo planet(uint32_t seed, float radius, glm::vec4 a, glm::vec4 b, bool bands) {
    Geo g = Geo::sphere(3, glm::vec3(radius), a);
    g.paint([&](glm::vec3 c, glm::vec3, glm::vec4) {
        // Dividing by the radius makes the pattern independent of the planet's size.
        const glm::vec3 d = c / radius;
        // For bands, the sine turns height into about three light and dark cycles from pole to
        // pole, and the noise bends their edges. Otherwise the noise alone chooses the mix.
        const float t = bands ? std::sin(d.y * 9.0f + fbm3(d * 2.0f, seed, 3) * 2.5f) * 0.5f + 0.5f : fbm3(d * 2.5f, seed, 4) * 0.5f + 0.5f;
        return mixColor(a, b, std::clamp(t, 0.0f, 1.0f));
    });
    return g.smooth();
}

Geo planetRing(float inner, float outer, glm::vec4 color) {
    Geo g;
    const int n = 48;
    for (int k = 0; k < n; ++k) {
        const float a0 = 2 * kPi * static_cast<float>(k) / n, a1 = 2 * kPi * static_cast<float>(k + 1) / n;
        for (int band = 0; band < 3; ++band) {
            // Splits the width into three equal bands: 6 to 9 gives 6 to 7, 7 to 8 and 8 to 9,
            // each with its own brightness.
            const float r0 = inner + (outer - inner) * static_cast<float>(band) / 3, r1 = inner + (outer - inner) * static_cast<float>(band + 1) / 3;
            const glm::vec4 c = shade(color, band == 1 ? 0.75f : (band == 2 ? 1.15f : 1.0f));
            const glm::vec3 p00(std::sin(a0) * r0, 0, std::cos(a0) * r0), p01(std::sin(a1) * r0, 0, std::cos(a1) * r0);
            const glm::vec3 p10(std::sin(a0) * r1, 0, std::cos(a0) * r1), p11(std::sin(a1) * r1, 0, std::cos(a1) * r1);
            addQuad(g, p10, p00, p01, p11, c);
        }
    }
    return g;
}

Geo asteroid(uint32_t seed, float size) {
    Geo g = Geo::sphere(1, glm::vec3(size, size * 0.7f, size * 0.85f), hex(0x6a625a));
    // Both numbers depend on size, so a small and a large asteroid are equally rugged.
    lumpy(g, seed, 1.5f / size, size * 0.3f);
    return vary(g, seed, 0.15f);
}

Geo spaceStation() {
    const glm::vec4 metal = hex(0xc8ccd2), panel = hex(0x2a3a6a);
    Geo g = Geo::cylinder(12, 1.2f, 1.2f, 6.0f, metal).rotate({90, 0, 0}).translate({0, 0, -3.0f});
    g.append(Geo::torus(6.0f, 0.5f, 24, 6, metal));
    // Each spoke is turned to an angle and moved 3 along that same angle, so it points straight
    // out. It covers 0.2 to 5.8, starting inside the hub and ending inside the ring's tube, which
    // begins at 5.5.
    for (int s = 0; s < 4; ++s) g.append(Geo::box({0.3f, 0.3f, 5.6f}, shade(metal, 0.8f)).rotate({0, 45.0f + 90.0f * static_cast<float>(s), 0}).translate({std::sin(glm::radians(45.0f + 90.0f * static_cast<float>(s))) * 3.0f, 0, std::cos(glm::radians(45.0f + 90.0f * static_cast<float>(s))) * 3.0f}));
    for (float x : {-5.0f, 5.0f}) g.append(Geo::box({6.0f, 0.08f, 2.2f}, panel).translate({x * 1.6f, 0, -2.0f}));
    // Tripling the width gives a boom 13.8 long, reaching 6.9 each way and so into the panels that
    // start at 5. Scaling after the move is harmless here because x is centred and z is unscaled.
    g.append(Geo::box({4.6f, 0.2f, 0.2f}, metal).translate({0, 0, -2.0f}).scale({3.0f, 1.0f, 1.0f}));
    return g;
}

Geo starGlow(float size) { return Geo::sphere(2, glm::vec3(size), hex(0xfff0c0)).smooth(); }

Geo moonSurface(uint32_t seed, float radius) {
    Geo g = groundDisc(radius, hex(0xb8b4ac), hex(0x8a8680), seed, 14, 56);
    g.displace([&](glm::vec3 p) {
        const float craters = cells2(glm::vec2(p.x, p.z) * 0.25f, seed, 0);
        // Turns the cell value into a crater profile: 0 gives a floor about 0.6 deep, 0.35 a rim
        // about 0.45 high, and values near 1 stay flat.
        const float rim = std::exp(-std::pow((craters - 0.35f) * 8.0f, 2.0f)) * 0.5f - std::exp(-craters * craters * 20.0f) * 0.6f;
        // Fades the relief out over the inner 6 units, so the ground at the origin stays level; 3
        // units out it has half its strength.
        return glm::vec3(0, rim * std::min(1.0f, glm::length(glm::vec2(p.x, p.z)) / 6.0f), 0);
    });
    return vary(g, seed, 0.1f);
}

// --- grassland, dinosaurs ---------------------------------------------------------------------

Geo balloon(uint32_t seed, glm::vec4 a, glm::vec4 b) {
    Geo envelope = Geo::lathe({{0.0f, 0.0f}, {0.6f, 0.2f}, {1.6f, 1.2f}, {2.2f, 2.6f}, {2.3f, 3.4f}, {2.0f, 4.3f}, {1.3f, 5.0f}, {0.0f, 5.3f}}, 12, a);
    uint32_t face = 0;
    envelope.paint([&](glm::vec3 c, glm::vec3, glm::vec4) {
        ++face;
        const float angle = std::atan2(c.x, c.z);
        // Cuts the circle into 12 sectors of 30 degrees. An angle of exactly pi gives sector 12,
        // which is even like sector 0, so the colours still match where the circle closes.
        return static_cast<int>(std::floor((angle + kPi) / (2 * kPi) * 12)) % 2 ? a : b;
    });
    // Lifted only after painting, and before the basket and ropes join, so the stripes stay on the
    // envelope. The ropes run from 0.65 to 1.75 and overlap both the basket and the envelope's
    // lower end at 1.6.
    Geo g = envelope.translate({0, 1.6f, 0});
    g.append(Geo::box({0.9f, 0.7f, 0.9f}, hex(0x8a5a30), 0.05f).translate({0, 0.35f, 0}));
    for (int k = 0; k < 4; ++k) {
        const float ang = kPi / 4 + static_cast<float>(k) * kPi / 2;
        g.append(Geo::box({0.03f, 1.1f, 0.03f}, hex(0x3a3a3a)).translate({std::sin(ang) * 0.45f, 1.2f, std::cos(ang) * 0.45f}));
    }
    (void)seed;
    return g;
}

namespace {

// A four-legged animal: body, neck and head, tail; sizes in metres.
Geo beast(uint32_t seed, glm::vec4 skin, glm::vec4 belly, glm::vec3 bodySize, float legLength, float neckLength, float neckPitch,
          float headSize, float tailLength) {
    Geo body = Geo::sphere(1, bodySize * 0.5f, skin);
    lumpy(body, seed, 1.2f / bodySize.x, bodySize.x * 0.04f);
    // The height is compared in the body's own coordinates, so this must run before the body is
    // lifted onto its legs.
    body.paint([&](glm::vec3 c, glm::vec3, glm::vec4 old) { return c.y < -bodySize.y * 0.2f ? belly : old; });
    Geo g = body.translate({0, legLength + bodySize.y * 0.35f, 0});
    for (float x : {-bodySize.x * 0.3f, bodySize.x * 0.3f}) {
        for (float z : {-bodySize.z * 0.3f, bodySize.z * 0.3f}) {
            // Legs reach 0.2 of the body height above legLength, while the body's lowest point is
            // 0.15 below it, so their tops end inside the body.
            g.append(Geo::cylinder(6, bodySize.x * 0.13f, bodySize.x * 0.1f, legLength + bodySize.y * 0.2f, skin).translate({x, 0, z}));
        }
    }
    const glm::vec3 shoulder(0, legLength + bodySize.y * 0.5f, bodySize.z * 0.38f);
    Geo neck = Geo::cylinder(7, bodySize.x * 0.22f, bodySize.x * 0.12f, neckLength, skin);
    neck.rotate({neckPitch, 0, 0}).translate(shoulder);
    g.append(neck);
    // Repeats the neck's rotation by hand: zero pitch points up and 90 points along +z. It must
    // follow any change to that rotation, or the head comes off the neck.
    const glm::vec3 headAt = shoulder + glm::vec3(0, std::cos(glm::radians(neckPitch)), std::sin(glm::radians(neckPitch))) * neckLength;
    Geo head = Geo::box({headSize * 0.6f, headSize * 0.55f, headSize}, skin, headSize * 0.1f);
    g.append(head.translate(headAt + glm::vec3(0, 0, headSize * 0.3f)));
    for (float x : {-headSize * 0.22f, headSize * 0.22f}) g.append(Geo::sphere(0, glm::vec3(headSize * 0.07f), hex(0x141414)).translate(headAt + glm::vec3(x, headSize * 0.15f, headSize * 0.45f)));
    Geo tail = Geo::cylinder(6, bodySize.x * 0.2f, 0.02f, tailLength, skin);
    // Starts inside the rear of the body; -110 degrees points it backwards and a little down, by
    // about a third of its length.
    tail.rotate({-110, 0, 0}).translate({0, legLength + bodySize.y * 0.45f, -bodySize.z * 0.4f});
    g.append(tail);
    return vary(g, seed, 0.06f);
}

}  // namespace

// With these numbers the shoulder is at height 3.6, and a neck of 7 at 50 degrees puts the head's
// base near height 8.1 and 7.3 forward.
Geo sauropod(uint32_t seed) { return beast(seed, hex(0x7a9a5a), hex(0xc8d0a0), {2.6f, 2.4f, 5.0f}, 2.4f, 7.0f, 50.0f, 0.9f, 7.0f); }

Geo tyrannosaur(uint32_t seed) {
    const glm::vec4 skin = hex(0x5a7a3a), belly = hex(0xd8c898);
    Geo body = Geo::sphere(1, {0.9f, 1.0f, 2.0f}, skin);
    // The belly is chosen before the body is tilted, so the light patch turns with it.
    body.paint([&](glm::vec3 c, glm::vec3, glm::vec4 old) { return c.y < -0.3f ? belly : old; });
    Geo g = body.rotate({-20, 0, 0}).translate({0, 2.6f, 0});
    for (float x : {-0.5f, 0.5f}) {
        // The thigh leans forward from the knee into the body, and the shin on the next line leans
        // back from the foot, which bends the leg.
        g.append(Geo::cylinder(6, 0.35f, 0.22f, 1.4f, skin).rotate({20, 0, 0}).translate({x, 1.4f, -0.3f}));
        g.append(Geo::cylinder(6, 0.22f, 0.15f, 1.5f, skin).rotate({-15, 0, 0}).translate({x, 0.0f, -0.1f}));
        g.append(Geo::box({0.4f, 0.15f, 0.7f}, skin).translate({x, 0.07f, 0.1f}));
        g.append(Geo::cylinder(4, 0.07f, 0.04f, 0.6f, skin).rotate({100, 0, 0}).translate({x * 0.6f, 2.5f, 1.5f}));
    }
    g.append(Geo::box({1.0f, 1.1f, 1.8f}, skin, 0.15f).translate({0, 3.8f, 2.1f}));
    g.append(Geo::box({0.9f, 0.3f, 1.5f}, hex(0x5a3a2a)).translate({0, 3.25f, 2.25f}));
    for (float x : {-0.3f, 0.3f}) g.append(Geo::sphere(0, glm::vec3(0.09f), hex(0xe8c020)).translate({x, 4.1f, 2.6f}));
    Geo tail = Geo::cylinder(7, 0.6f, 0.05f, 4.5f, skin);
    g.append(tail.rotate({-100, 0, 0}).translate({0, 2.7f, -1.6f}));
    return vary(g, seed, 0.07f);
}

Geo triceratops(uint32_t seed) {
    Geo g = beast(seed, hex(0xb07a48), hex(0xe0c090), {2.0f, 1.6f, 3.6f}, 1.0f, 0.6f, 70.0f, 1.4f, 2.2f);
    // Set by hand to lie near the centre of the head that beast builds from the arguments above,
    // about 2.0 high and 2.35 forward. Change those arguments and this must be adjusted too, or
    // the frill and horns will float.
    const glm::vec3 head(0, 1.9f, 2.4f);
    g.append(Geo::cylinder(10, 1.3f, 1.2f, 0.15f, hex(0xa8784a)).rotate({80, 0, 0}).translate(head + glm::vec3(0, 0.4f, -0.2f)));
    for (float x : {-0.35f, 0.35f}) g.append(Geo::cylinder(5, 0.1f, 0.0f, 0.9f, hex(0xe8dcc0)).rotate({70, 0, 0}).translate(head + glm::vec3(x, 0.5f, 0.5f)));
    g.append(Geo::cylinder(5, 0.08f, 0.0f, 0.5f, hex(0xe8dcc0)).rotate({60, 0, 0}).translate(head + glm::vec3(0, 0.0f, 1.1f)));
    return g;
}

// --- the picnic table ----------------------------------------------------------------------

std::vector<GltfFile::Part> picnicTable(Kit& kit, glm::vec2 size, float height) {
    const int cloth = kit.texturedMaterial("Tablecloth", checkerTexture(256, 8, {0.85f, 0.18f, 0.16f}, {0.97f, 0.95f, 0.9f}), false, 0.9f);
    Geo top;
    const glm::vec2 h = size * 0.5f;
    const glm::vec4 white(1.0f);
    // The cloth image repeats every 2 units, so a top of 12 by 6 gets 6 by 3 repeats and the
    // checks stay square.
    const float tiles = size.x / 2.0f, tilesZ = size.y / 2.0f;
    addQuad(top, {-h.x, 0, h.y}, {h.x, 0, h.y}, {h.x, 0, -h.y}, {-h.x, 0, -h.y}, white, {0, 0, tiles, tilesZ});
    // The cloth's hem hanging over the edges.
    addQuad(top, {-h.x - 0.05f, -0.5f, h.y + 0.05f}, {h.x + 0.05f, -0.5f, h.y + 0.05f}, {h.x + 0.05f, 0, h.y + 0.05f}, {-h.x - 0.05f, 0, h.y + 0.05f}, white, {0, 0, tiles, 0.12f});
    addQuad(top, {h.x + 0.05f, -0.5f, -h.y - 0.05f}, {-h.x - 0.05f, -0.5f, -h.y - 0.05f}, {-h.x - 0.05f, 0, -h.y - 0.05f}, {h.x + 0.05f, 0, -h.y - 0.05f}, white, {0, 0, tiles, 0.12f});
    addQuad(top, {h.x + 0.05f, -0.5f, h.y + 0.05f}, {h.x + 0.05f, -0.5f, -h.y - 0.05f}, {h.x + 0.05f, 0, -h.y - 0.05f}, {h.x + 0.05f, 0, h.y + 0.05f}, white, {0, 0, tilesZ, 0.12f});
    addQuad(top, {-h.x - 0.05f, -0.5f, -h.y - 0.05f}, {-h.x - 0.05f, -0.5f, h.y + 0.05f}, {-h.x - 0.05f, 0, h.y + 0.05f}, {-h.x - 0.05f, 0, -h.y - 0.05f}, white, {0, 0, tilesZ, 0.12f});
    // The wood's top is at -0.015, just under the cloth, so the two surfaces do not flicker.
    Geo wood = Geo::box({size.x - 0.1f, 0.25f, size.y - 0.1f}, hex(0x8a5a36)).translate({0, -0.14f, 0});
    for (float x : {-h.x + 0.6f, h.x - 0.6f}) {
        for (float z : {-h.y + 0.6f, h.y - 0.6f}) wood.append(Geo::box({0.45f, height, 0.45f}, hex(0x7a4e2e), 0.05f).translate({x, -height / 2, z}));
    }
    return {{top, cloth}, {wood, kit.material(Finish::painted)}};
}

// The profile goes out along the underside and comes back over the top, which gives the plate a
// thickness of 0.03 in the middle.
Geo plate() { return Geo::lathe({{0.0f, 0.0f}, {0.55f, 0.0f}, {0.75f, 0.08f}, {0.7f, 0.09f}, {0.5f, 0.03f}, {0.0f, 0.03f}}, 16, hex(0xf7f5f0)); }

Geo cup(glm::vec4 color) {
    // The outer wall climbs to the lip at 0.6, then the profile turns back down inside to a floor
    // at 0.06, so the cup is hollow.
    Geo g = Geo::lathe({{0.0f, 0.0f}, {0.32f, 0.0f}, {0.38f, 0.6f}, {0.34f, 0.6f}, {0.29f, 0.06f}, {0.0f, 0.06f}}, 12, color);
    g.append(Geo::torus(0.16f, 0.04f, 10, 4, color).rotate({0, 0, 90}).translate({0.42f, 0.32f, 0}));
    return g;
}

Geo teapot() {
    const glm::vec4 c = hex(0x3f7aa8);
    Geo g = Geo::lathe({{0.0f, 0.0f}, {0.5f, 0.02f}, {0.75f, 0.35f}, {0.7f, 0.75f}, {0.35f, 0.95f}, {0.12f, 1.05f}, {0.0f, 1.1f}}, 14, c);
    // Leans towards +x and ends near x 1.12 and height 0.75; the handle sits on the opposite side.
    g.append(Geo::cylinder(6, 0.1f, 0.05f, 0.7f, c).rotate({0, 0, -55}).translate({0.55f, 0.35f, 0}));
    g.append(Geo::torus(0.3f, 0.05f, 10, 4, c).rotate({90, 0, 0}).translate({-0.75f, 0.5f, 0}));
    return g;
}

Geo fruitBowl(uint32_t seed) {
    Geo g = Geo::lathe({{0.0f, 0.0f}, {0.4f, 0.0f}, {0.9f, 0.45f}, {0.85f, 0.47f}, {0.0f, 0.2f}}, 14, hex(0xe8d8b8));
    const glm::vec4 colors[] = {hex(0xd02a20), hex(0xf08a20), hex(0x8ab82a), hex(0xf0d030)};
    for (int f = 0; f < 7; ++f) {
        // The first fruit sits in the middle, raised by 0.2 to top the pile. The other six are
        // spread by steps of 2.4 radians, about 137 degrees, so none stands directly above
        // another.
        const float a = static_cast<float>(f) * 2.4f, d = f == 0 ? 0.0f : 0.45f;
        const float r = hashRange(seed, static_cast<uint32_t>(f), 0.2f, 0.26f);
        g.append(Geo::sphere(1, glm::vec3(r), colors[static_cast<size_t>(f) % 4]).translate({std::sin(a) * d, 0.45f + (f == 0 ? 0.2f : 0.0f), std::cos(a) * d}));
    }
    return g;
}

Geo vase(uint32_t seed) {
    Geo g = Geo::lathe({{0.0f, 0.0f}, {0.25f, 0.0f}, {0.35f, 0.4f}, {0.15f, 0.8f}, {0.2f, 0.95f}, {0.0f, 0.9f}}, 12, hex(0x5a7ab8));
    const glm::vec4 petals[] = {hex(0xf0e040), hex(0xe84a6a), hex(0xf4f4f4)};
    for (int f = 0; f < 5; ++f) {
        // 1.26 radians is about 72 degrees, so five flowers go once round.
        const float a = static_cast<float>(f) * 1.26f;
        const glm::vec3 top(std::sin(a) * 0.25f, 1.4f + 0.1f * static_cast<float>(f % 2), std::cos(a) * 0.25f);
        Geo stem = Geo::cylinder(3, 0.015f, 0.015f, 0.6f, hex(0x3f7a2a), false);
        // The two tilts together lean the stem in direction a, the same way its flower is offset,
        // so the stem's end comes close to the bloom.
        stem.rotate({std::cos(a) * 15.0f, 0, -std::sin(a) * 15.0f}).translate({0, 0.85f, 0});
        g.append(stem);
        g.append(Geo::sphere(0, glm::vec3(0.12f, 0.07f, 0.12f), petals[f % 3]).translate(top));
    }
    (void)seed;
    return g;
}

Geo cake() {
    Geo g = Geo::cylinder(16, 0.7f, 0.7f, 0.5f, hex(0xf4e8d8));
    g.append(Geo::cylinder(16, 0.72f, 0.72f, 0.08f, hex(0xe8608a)).translate({0, 0.5f, 0}));
    for (int k = 0; k < 8; ++k) {
        const float a = static_cast<float>(k) * kPi / 4;
        // The berries' centres are at 0.62 with radius 0.08, so they sink into the icing, whose
        // top is at 0.58.
        g.append(Geo::sphere(0, glm::vec3(0.08f), hex(0xd0202a)).translate({std::sin(a) * 0.5f, 0.62f, std::cos(a) * 0.5f}));
    }
    // Lowered by its own thickness so that the cake stands on it at y = 0; the prop therefore
    // reaches down to -0.05.
    g.append(Geo::lathe({{0.0f, 0.0f}, {0.85f, 0.0f}, {0.9f, 0.05f}, {0.0f, 0.05f}}, 16, hex(0xf7f7f7)).translate({0, -0.05f, 0}));
    return g;
}

// --- flock members -----------------------------------------------------------------------------

Geo bird(glm::vec4 body, glm::vec4 wings, float span) {
    Geo g = Geo::sphere(1, {0.08f * span, 0.07f * span, 0.2f * span}, body);
    g.append(Geo::sphere(0, glm::vec3(0.06f * span), body).translate({0, 0.04f * span, 0.19f * span}));
    g.append(Geo::cylinder(4, 0.02f * span, 0.0f, 0.07f * span, hex(0xe8a020)).rotate({90, 0, 0}).translate({0, 0.035f * span, 0.24f * span}));
    for (int side = -1; side <= 1; side += 2) {
        Geo wing;
        const float s = static_cast<float>(side);
        // Raised a little, swept back: a glide.
        addQuad(wing, {s * 0.05f * span, 0.02f * span, 0.08f * span}, {s * 0.5f * span, 0.12f * span, -0.02f * span},
                {s * 0.5f * span, 0.12f * span, -0.12f * span}, {s * 0.05f * span, 0.02f * span, -0.08f * span}, wings);
        g.append(wing);
    }
    Geo tail;
    addTriangle(tail, {0, 0, -0.15f * span}, {-0.09f * span, 0, -0.32f * span}, {0.09f * span, 0, -0.32f * span}, wings);
    g.append(tail);
    return g;
}

Geo fish(glm::vec4 body, glm::vec4 fins) {
    Geo g = Geo::sphere(1, {0.06f, 0.12f, 0.28f}, body);
    // Lightens the lower faces by scaling the body colour, so any colour passed in gets a matching
    // belly. The fins are added later and keep theirs.
    g.paint([&](glm::vec3 c, glm::vec3, glm::vec4 old) { return c.y < -0.04f ? shade(old, 1.4f) : old; });
    Geo tail;
    addTriangle(tail, {0, 0, -0.24f}, {0, 0.12f, -0.42f}, {0, -0.12f, -0.42f}, fins);
    // Repeats the tail in reverse order so that this flat fin shows from both sides; the dorsal
    // fin is doubled for the same reason.
    addTriangle(tail, {0, 0, -0.24f}, {0, -0.12f, -0.42f}, {0, 0.12f, -0.42f}, fins);
    g.append(tail);
    Geo dorsal;
    addTriangle(dorsal, {0, 0.1f, 0.05f}, {0, 0.2f, -0.08f}, {0, 0.1f, -0.15f}, fins);
    addTriangle(dorsal, {0, 0.1f, 0.05f}, {0, 0.1f, -0.15f}, {0, 0.2f, -0.08f}, fins);
    g.append(dorsal);
    for (float x : {-0.055f, 0.055f}) g.append(Geo::sphere(0, glm::vec3(0.018f), hex(0x101010)).translate({x, 0.03f, 0.18f}));
    return g;
}

Geo pterosaur() {
    const glm::vec4 skin = hex(0x8a5a3a), membrane = hex(0xb07a4a);
    Geo g = Geo::sphere(1, {0.25f, 0.22f, 0.7f}, skin);
    g.append(Geo::cylinder(5, 0.12f, 0.02f, 1.0f, skin).rotate({75, 0, 0}).translate({0, 0.1f, 0.55f}));
    g.append(Geo::cylinder(4, 0.08f, 0.0f, 0.8f, hex(0xc84a2a)).rotate({-110, 0, 0}).translate({0, 0.3f, 1.0f}));
    for (int side = -1; side <= 1; side += 2) {
        const float s = static_cast<float>(side);
        Geo wing;
        addTriangle(wing, {s * 0.15f, 0.05f, 0.35f}, {s * 2.6f, 0.35f, -0.1f}, {s * 0.15f, 0.0f, -0.45f}, membrane);
        // The reversed copy makes the thin membrane visible from the other side too, in a darker
        // tone. With tips at 2.6 on either side, the full span is 5.2.
        addTriangle(wing, {s * 0.15f, 0.05f, 0.35f}, {s * 0.15f, 0.0f, -0.45f}, {s * 2.6f, 0.35f, -0.1f}, shade(membrane, 0.8f));
        g.append(wing);
    }
    return g;
}

}  // namespace worldgen

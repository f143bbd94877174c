// Farm buildings and animals, town buildings, streets and monuments.
#include <cmath>
#include <numbers>

#include "noise.h"
#include "pictures.h"
#include "props.h"

namespace worldgen {
namespace {

// Builds low-poly props from boxes, cylinders, lathed profiles and hand-wound quads: each piece is
// made at the origin, turned and moved into place, then appended to one growing Geo. Transforms
// act on all the geometry a Geo holds at that moment, so pieces are placed, and often painted,
// before they are appended. Beams, roofs and gables come from shared helpers, and the gables must
// be given the same width, wall height and rise as the roof above them. Two of the town buildings
// return two parts instead of one Geo, because their textured walls and painted remainder need
// different materials from the Kit.
constexpr float kPi = std::numbers::pi_v<float>;

// A square bar running from one point to another. The upright box is first lifted by half its
// length so its lower end sits at the origin; the rotation then pivots about that end, and the
// last move carries it to `from`. The two points must differ, since the direction is divided by
// their distance.
Geo beam(glm::vec3 from, glm::vec3 to, float thickness, glm::vec4 color) {
    const glm::vec3 d = to - from;
    const float length = glm::length(d);
    Geo g = Geo::box({thickness, length, thickness}, color);
    g.translate({0, length / 2, 0});
    const glm::vec3 up(0, 1, 0), dir = d / length;
    const glm::vec3 axis = glm::cross(up, dir);
    const float s = glm::length(axis);
    // The length of the cross product is the sine of the tilt and the dot product its cosine, so
    // atan2 gives the angle over the full half turn. A vertical beam leaves no usable axis:
    // pointing up it needs no turn, pointing down it is flipped about x.
    if (s > 1e-6f) g.rotateAbout(glm::angleAxis(std::atan2(s, glm::dot(up, dir)), axis / s));
    else if (dir.y < 0) g.rotate({180, 0, 0});
    return g.translate(from);
}

// A gable or gambrel roof along z over a w-wide, d-deep body whose walls end at y0.
Geo roof(float w, float d, float y0, float rise, glm::vec4 color, bool gambrel) {
    // The points must run from left to right: the quads below take their winding from this order,
    // and reversing it would turn the upper faces downward.
    std::vector<glm::vec2> profile;  // (x, y) across, left to right
    const float o = 0.35f;           // overhang
    if (gambrel) {
        // The outer points drop 0.2 below the wall top so the eaves hang over it. For the barn (w
        // 8, y0 4.2, rise 3.4) the eaves are at x = 4.35, y = 4.0, the knee at x = 2.88, y = 6.24
        // and the ridge at y = 7.6: steep below the knee, shallow above.
        profile = {{-w / 2 - o, y0 - 0.2f}, {-w * 0.36f, y0 + rise * 0.6f}, {0, y0 + rise}, {w * 0.36f, y0 + rise * 0.6f}, {w / 2 + o, y0 - 0.2f}};
    } else {
        profile = {{-w / 2 - o, y0 - 0.25f}, {0, y0 + rise}, {w / 2 + o, y0 - 0.25f}};
    }
    Geo g;
    const float z0 = -d / 2 - o, z1 = d / 2 + o;
    for (size_t i = 0; i + 1 < profile.size(); ++i) {
        const glm::vec2 a = profile[i], b = profile[i + 1];
        // Runs from front to back along z, which with the left-to-right profile makes the face
        // point up. The underside swaps the two z ends to face down.
        addQuad(g, {a.x, a.y, z1}, {b.x, b.y, z1}, {b.x, b.y, z0}, {a.x, a.y, z0}, color);
        // Underside, so the eaves are not see-through from below.
        addQuad(g, {a.x, a.y - 0.08f, z0}, {b.x, b.y - 0.08f, z0}, {b.x, b.y - 0.08f, z1}, {a.x, a.y - 0.08f, z1}, shade(color, 0.6f));
    }
    return g;
}

// The gable end walls filling the roof's triangle at z = +-d/2.
Geo gables(float w, float d, float y0, float rise, glm::vec4 color, bool gambrel) {
    Geo g;
    for (int side = -1; side <= 1; side += 2) {
        const float z = static_cast<float>(side) * d / 2;
        std::vector<glm::vec3> pts;
        // These points lie slightly inside the roof's profile, so the wall stops short of the
        // roof's underside, 0.08 below the top. At the ridge that takes a rise above 2 here and
        // above 1.6 for the plain gable; the barn's 3.4 leaves 0.136 and the farmhouse's 2.2
        // leaves 0.11.
        if (gambrel) pts = {{-w / 2, y0, z}, {w / 2, y0, z}, {w * 0.33f, y0 + rise * 0.58f, z}, {0, y0 + rise * 0.96f, z}, {-w * 0.33f, y0 + rise * 0.58f, z}};
        else pts = {{-w / 2, y0, z}, {w / 2, y0, z}, {0, y0 + rise * 0.95f, z}};
        // A fan from the first corner: three triangles for the gambrel's five points, one for the
        // plain gable.
        for (size_t i = 1; i + 1 < pts.size(); ++i) {
            // The points run counter-clockwise seen from +z. The back wall swaps two corners so
            // that it faces -z.
            if (side > 0) addTriangle(g, pts[0], pts[i], pts[i + 1], color);
            else addTriangle(g, pts[0], pts[i + 1], pts[i], color);
        }
    }
    return g;
}

}  // namespace

// --- farm ------------------------------------------------------------------------------------

Geo barn() {
    const float w = 8, d = 10, h = 4.2f;
    const glm::vec4 red = hex(0xa8322a), white = hex(0xf1ece2);
    Geo g = Geo::box({w, h, d}, red, 0.05f).translate({0, h / 2, 0});
    g.append(gables(w, d, h, 3.4f, red, true));
    g.append(roof(w, d, h, 3.4f, hex(0x4a4f57), true));
    // Trim on the corners and the big doors on the front (+z) with their white X.
    for (float x : {-w / 2, w / 2}) {
        for (float z : {-d / 2, d / 2}) g.append(Geo::box({0.25f, h, 0.25f}, white).translate({x, h / 2, z}));
    }
    // The centre plane of a door 0.1 thick, whose back then lies exactly on the front wall at z =
    // 5. The white trim is thicker and set 0.02 further out, so it stands 0.04 proud of the door.
    const float z = d / 2 + 0.05f;
    g.append(Geo::box({3.6f, 3.2f, 0.1f}, shade(red, 0.8f)).translate({0, 1.6f, z}));
    g.append(Geo::box({3.8f, 0.22f, 0.14f}, white).translate({0, 3.25f, z + 0.02f}));
    for (float x : {-1.85f, 0.0f, 1.85f}) g.append(Geo::box({0.2f, 3.2f, 0.14f}, white).translate({x, 1.6f, z + 0.02f}));
    for (float x : {-0.92f, 0.92f}) {
        // Each pair of beams crosses within one door leaf: around x = 0.92 they run from 0.07 to
        // 1.77, between the uprights at 0 and 1.85.
        g.append(beam({x - 0.85f, 0.1f, z + 0.05f}, {x + 0.85f, 3.1f, z + 0.05f}, 0.16f, white));
        g.append(beam({x + 0.85f, 0.1f, z + 0.05f}, {x - 0.85f, 3.1f, z + 0.05f}, 0.16f, white));
    }
    // A dark loft hatch in the gable, from y = 4.75 to 5.85, above the walls' end at 4.2.
    g.append(Geo::box({1.4f, 1.1f, 0.12f}, hex(0x2a2a2e)).translate({0, 5.3f, z}));
    g.append(Geo::box({1.6f, 0.15f, 0.16f}, white).translate({0, 4.7f, z + 0.02f}));
    return g;
}

Geo silo() {
    Geo g = Geo::cylinder(14, 1.8f, 1.8f, 8.0f, hex(0xc9ced4), false);
    uint32_t face = 0;
    g.paint([&](glm::vec3 c, glm::vec3, glm::vec4 old) {
        ++face;
        return static_cast<int>(c.y / 1.0f) % 2 ? shade(old, 0.92f) : old;
    });
    // The dome starts at radius 1.9, a lip of 0.1 over the 1.8 wall, and its profile ends on the
    // axis, which closes the top.
    Geo dome = Geo::lathe({{1.9f, 0}, {1.75f, 0.7f}, {1.3f, 1.3f}, {0.6f, 1.7f}, {0.0f, 1.8f}}, 14, hex(0x8a939c));
    g.append(dome.translate({0, 8.0f, 0}));
    g.append(Geo::box({0.3f, 8.0f, 0.1f}, hex(0x6a6f75)).translate({0, 4.0f, 1.82f}));
    return g;
}

Geo fence(float length) {
    const glm::vec4 wood = hex(0x9a7550);
    Geo g;
    // Posts stand at both ends and are spread evenly between them, so the gap stretches to fit: a
    // length of 6 gives five posts 1.5 apart, a length of 4 gives three posts 2 apart. The minimum
    // of two also keeps the division by `posts - 1` valid for short fences.
    const int posts = std::max(2, static_cast<int>(length / 1.5f) + 1);
    for (int p = 0; p < posts; ++p) {
        const float x = -length / 2 + length * static_cast<float>(p) / static_cast<float>(posts - 1);
        g.append(Geo::box({0.12f, 1.1f, 0.12f}, shade(wood, 0.9f), 0.02f).translate({x, 0.55f, 0}));
    }
    for (float y : {0.45f, 0.85f}) g.append(Geo::box({length, 0.1f, 0.05f}, wood).translate({0, y, 0.07f}));
    return vary(g, 7, 0.1f);
}

Geo hayBale() {
    Geo g = Geo::cylinder(10, 0.65f, 0.65f, 1.2f, hex(0xd9b95a));
    // The upright cylinder spans 0 to 1.2 in y; the turn about z lays it along x from -1.2 to 0.
    // Moving it by half its length centres it, and by its radius rests it on the ground.
    g.rotate({0, 0, 90}).translate({0.6f, 0.65f, 0});
    // Painting comes after the turn because the test relies on the flat ends facing along x. The
    // round side gets stripes from a sine of the height.
    g.paint([](glm::vec3 c, glm::vec3 n, glm::vec4 old) {
        return std::abs(n.x) > 0.9f ? hex(0xc8a548) : shade(old, 0.92f + 0.1f * std::sin(c.y * 30.0f));
    });
    return g;
}

Geo tractor() {
    const glm::vec4 green = hex(0x3a8a3a), black = hex(0x222222), yellow = hex(0xe0b42a);
    Geo g = Geo::box({1.3f, 0.9f, 2.4f}, green, 0.06f).translate({0, 1.05f, 0.3f});
    g.append(Geo::box({1.1f, 0.7f, 1.2f}, green, 0.05f).translate({0, 1.2f, 1.4f}));
    // Cabin: frame and roof.
    for (float x : {-0.6f, 0.6f}) {
        for (float z : {-0.8f, 0.2f}) g.append(Geo::box({0.07f, 1.2f, 0.07f}, black).translate({x, 2.1f, z}));
    }
    g.append(Geo::box({1.4f, 0.1f, 1.2f}, green).translate({0, 2.75f, -0.3f}));
    g.append(Geo::box({1.2f, 0.9f, 1.0f}, hex(0x9fc6d8)).translate({0, 2.0f, -0.3f}));
    g.append(Geo::cylinder(6, 0.06f, 0.06f, 0.9f, black).translate({0.35f, 1.5f, 1.4f}));
    for (float x : {-0.85f, 0.85f}) {
        // A wheel turned onto its side spans [-width, 0] in x: shift it by half its width.
        g.append(Geo::cylinder(12, 0.8f, 0.8f, 0.45f, black).rotate({0, 0, 90}).translate({x + 0.225f, 0.8f, -0.5f}));
        // The hub is 0.02 wider than the tyre and shifted by half its own width, so it stands out
        // 0.01 on both sides instead of sharing a plane with the tyre's ends.
        g.append(Geo::cylinder(8, 0.42f, 0.42f, 0.47f, yellow).rotate({0, 0, 90}).translate({x + 0.235f, 0.8f, -0.5f}));
        // The front wheels sit further in, at x = 0.68 either way. Their centre height equals
        // their radius, as with the rear ones, so all four touch the ground.
        g.append(Geo::cylinder(10, 0.45f, 0.45f, 0.3f, black).rotate({0, 0, 90}).translate({x * 0.8f + 0.15f, 0.45f, 1.5f}));
    }
    return g;
}

Geo cow(uint32_t seed) {
    const glm::vec4 white = hex(0xf2efe8), black = hex(0x1f1f1f), pink = hex(0xe8a6a0);
    Geo body = Geo::box({0.9f, 0.8f, 1.8f}, white, 0.15f).translate({0, 1.15f, 0});
    // The patches are painted while the Geo holds the body alone, so the head, legs and tail keep
    // their plain colours. Noise is sampled at each face's position, so neighbouring faces tend to
    // fall in the same patch.
    body.paint([&](glm::vec3 c, glm::vec3, glm::vec4 old) { return noise3(c * 2.2f, seed) > 0.12f ? black : old; });
    Geo g = body;
    g.append(Geo::box({0.5f, 0.5f, 0.65f}, white, 0.08f).translate({0, 1.45f, 1.15f}));
    g.append(Geo::box({0.42f, 0.3f, 0.2f}, pink, 0.05f).translate({0, 1.3f, 1.5f}));
    // The horns are made upright and tilted 60 degrees outward; a negative angle about z leans
    // toward +x, hence the sign test.
    for (float x : {-0.2f, 0.2f}) g.append(Geo::cylinder(4, 0.05f, 0.01f, 0.22f, hex(0xe6dcc0)).rotate({0, 0, x > 0 ? -60.0f : 60.0f}).translate({x, 1.7f, 1.05f}));
    for (float x : {-0.3f, 0.3f}) {
        for (float z : {-0.65f, 0.65f}) g.append(Geo::box({0.18f, 0.8f, 0.18f}, white).translate({x, 0.4f, z}));
    }
    g.append(Geo::box({0.06f, 0.7f, 0.06f}, black).translate({0, 1.1f, -0.93f}));
    return g;
}

Geo sheep(uint32_t seed) {
    Geo wool = Geo::sphere(1, {0.45f, 0.4f, 0.65f}, hex(0xf1eee6));
    // The wool is displaced before anything is appended, which keeps the head and legs
    // straight-edged.
    lumpy(wool, seed, 4.0f, 0.06f);
    Geo g = wool.translate({0, 0.75f, 0});
    g.append(Geo::box({0.28f, 0.3f, 0.35f}, hex(0x2a2522), 0.05f).translate({0, 0.9f, 0.68f}));
    for (float x : {-0.18f, 0.18f}) {
        for (float z : {-0.35f, 0.35f}) g.append(Geo::box({0.09f, 0.5f, 0.09f}, hex(0x2a2522)).translate({x, 0.25f, z}));
    }
    return vary(g, seed, 0.05f);
}

Geo chicken(uint32_t seed) {
    Geo g = Geo::sphere(1, {0.16f, 0.17f, 0.22f}, hex(0xf4f1ea)).translate({0, 0.32f, 0});
    g.append(Geo::sphere(0, glm::vec3(0.1f), hex(0xf4f1ea)).translate({0, 0.5f, 0.16f}));
    g.append(Geo::box({0.03f, 0.08f, 0.09f}, hex(0xd4282a)).translate({0, 0.62f, 0.16f}));
    // The cone tapers along +y; a quarter turn about x points its tip forward along +z.
    g.append(Geo::cylinder(4, 0.03f, 0.0f, 0.08f, hex(0xf0a020)).rotate({90, 0, 0}).translate({0, 0.5f, 0.25f}));
    for (float x : {-0.05f, 0.05f}) g.append(Geo::box({0.02f, 0.18f, 0.02f}, hex(0xf0a020)).translate({x, 0.09f, 0}));
    return vary(g, seed, 0.04f);
}

Geo cropField(uint32_t seed, glm::vec2 size, glm::vec4 crop) {
    Geo g = Geo::box({size.x, 0.06f, size.y}, hex(0x6b4a30)).translate({0, 0.03f, 0});
    // The rows are spread over the full width, so their spacing is a little over 0.9 when it does
    // not divide evenly: a width of 10 gives 11 rows 0.909 apart. A width under 0.9 gives bare
    // soil, and the loop's division by `rows` is never reached.
    const int rows = static_cast<int>(size.x / 0.9f);
    for (int r = 0; r < rows; ++r) {
        const float x = -size.x / 2 + (static_cast<float>(r) + 0.5f) * size.x / static_cast<float>(rows);
        Geo row = Geo::box({0.45f, 0.35f, size.y * 0.96f}, shade(crop, 0.85f + 0.3f * hashUnit(seed, static_cast<uint32_t>(r))), 0.12f);
        g.append(row.translate({x, 0.2f, 0}));
    }
    return g;
}

Geo windPump() {
    const glm::vec4 metal = hex(0x8a8f96), red = hex(0xb0302a);
    Geo g;
    const float h = 7.0f;
    for (int l = 0; l < 4; ++l) {
        const float a = kPi / 4 + static_cast<float>(l) * kPi / 2;
        g.append(beam({std::sin(a) * 1.2f, 0, std::cos(a) * 1.2f}, {std::sin(a) * 0.25f, h, std::cos(a) * 0.25f}, 0.09f, metal));
    }
    for (float y : {1.5f, 3.2f, 4.9f}) {
        // The legs lean in linearly from 1.2 at the ground to 0.25 at the top, and this is their
        // distance from the axis at height y, so the braces meet them. At y = 3.2 it is about
        // 0.77.
        const float r = 1.2f - (1.2f - 0.25f) * y / h;
        for (int l = 0; l < 4; ++l) {
            const float a0 = kPi / 4 + static_cast<float>(l) * kPi / 2, a1 = a0 + kPi / 2;
            g.append(beam({std::sin(a0) * r, y, std::cos(a0) * r}, {std::sin(a1) * r, y, std::cos(a1) * r}, 0.05f, metal));
        }
    }
    // The wheel of blades facing +z, and its tail vane.
    const glm::vec3 hub(0, h + 0.3f, 0.45f);
    for (int b = 0; b < 16; ++b) {
        Geo blade = Geo::box({0.3f, 1.4f, 0.03f}, b % 2 ? red : hex(0xe8e2d6));
        // The order matters: the blade is first pushed out so it spans 0.3 to 1.7 from the origin,
        // then swung about z in steps of 22.5 degrees, and only then moved to the hub.
        blade.translate({0, 1.0f, 0}).rotate({0, 0, 360.0f * static_cast<float>(b) / 16}).translate(hub);
        g.append(blade);
    }
    g.append(Geo::box({0.06f, 1.0f, 1.6f}, red).translate({0, h + 0.3f, -1.0f}));
    g.append(Geo::box({0.2f, 0.2f, 1.6f}, metal).translate({0, h + 0.3f, -0.3f}));
    return g;
}

Geo farmhouse() {
    const glm::vec4 wall = hex(0xf0e6d0), roofC = hex(0x7a3a2a), wood = hex(0x6a4a30);
    Geo g = Geo::box({6, 3.2f, 5}, wall, 0.04f).translate({0, 1.6f, 0});
    g.append(gables(6, 5, 3.2f, 2.2f, wall, false)).append(roof(6, 5, 3.2f, 2.2f, roofC, false));
    g.append(Geo::box({0.9f, 1.9f, 0.08f}, wood).translate({0, 0.95f, 2.52f}));
    for (float x : {-1.9f, 1.9f}) {
        g.append(Geo::box({1.0f, 1.0f, 0.06f}, hex(0x39485a)).translate({x, 1.8f, 2.52f}));
        g.append(Geo::box({1.15f, 0.12f, 0.12f}, hex(0xffffff)).translate({x, 1.25f, 2.55f}));
    }
    g.append(Geo::box({0.6f, 1.6f, 0.6f}, hex(0x8a4a3a)).translate({1.6f, 5.0f, 0}));
    return g;
}

// --- town ----------------------------------------------------------------------------------

std::vector<GltfFile::Part> tower(Kit& kit, uint32_t seed, glm::vec3 size, glm::vec3 wall, bool flatTop) {
    const int style = static_cast<int>(hash32(seed) % 3);
    // One colour for each value of `style`; the same index names the material, so the modulo above
    // must match the number of entries.
    const glm::vec3 glass[] = {{0.45f, 0.6f, 0.72f}, {0.32f, 0.42f, 0.55f}, {0.55f, 0.65f, 0.7f}};
    const std::string name = "Facade" + std::to_string(style);
    const int facade = kit.texturedMaterial(name, facadeTexture(256, wall, glass[style], 4, 6, seed), true, 0.5f);
    // Faces with texture coordinates scaled to the size: one window per 2.5 m across, 3 m up.
    Geo walls;
    const glm::vec3 h = size * 0.5f;
    // The texture holds 4 windows across and 6 up, so one repeat covers 10 m by 18 m. A tower 20
    // wide and 36 high gets u = 2 and v = 2, that is 8 windows by 12. Coordinates above 1 need the
    // texture to repeat, and the side walls use the depth instead of the width.
    const float u = size.x / 10.0f, uz = size.z / 10.0f, v = size.y / 18.0f;
    const glm::vec4 white(1.0f);
    addQuad(walls, {-h.x, 0, h.z}, {h.x, 0, h.z}, {h.x, size.y, h.z}, {-h.x, size.y, h.z}, white, {0, 0, u, v});
    addQuad(walls, {h.x, 0, -h.z}, {-h.x, 0, -h.z}, {-h.x, size.y, -h.z}, {h.x, size.y, -h.z}, white, {0, 0, u, v});
    addQuad(walls, {h.x, 0, h.z}, {h.x, 0, -h.z}, {h.x, size.y, -h.z}, {h.x, size.y, h.z}, white, {0, 0, uz, v});
    addQuad(walls, {-h.x, 0, -h.z}, {-h.x, 0, h.z}, {-h.x, size.y, h.z}, {-h.x, size.y, -h.z}, white, {0, 0, uz, v});
    // The four walls have no top of their own; this slab closes them and overhangs by 0.15 on each
    // side. The optional roof block and mast are stacked on it, from 0.4 below the block's middle
    // level upward.
    Geo top = Geo::box({size.x + 0.3f, 0.4f, size.z + 0.3f}, hex(0x5a5f66)).translate({0, size.y + 0.2f, 0});
    if (!flatTop) {
        top.append(Geo::box({size.x * 0.5f, 2.0f, size.z * 0.5f}, hex(0x6a6f76)).translate({0, size.y + 1.2f, 0}));
        top.append(Geo::cylinder(4, 0.08f, 0.04f, 4.0f, hex(0x9a9a9a)).translate({0, size.y + 2.2f, 0}));
    }
    top.append(Geo::box({size.x + 0.1f, 0.6f, size.z + 0.1f}, shade(glm::vec4(wall, 1.0f), 0.6f)).translate({0, 0.3f, 0}));
    return {{walls, facade}, {top, kit.material(Finish::painted)}};
}

std::vector<GltfFile::Part> house(Kit& kit, uint32_t seed, glm::vec3 wall, glm::vec4 roofColor) {
    const int facade = kit.texturedMaterial("HouseFacade" + std::to_string(seed % 4),
                                            facadeTexture(128, wall, {0.35f, 0.45f, 0.55f}, 2, 2, seed), true, 0.8f);
    Geo walls;
    // The gables and roof below use these same sizes, so their lower edges meet the walls' upper
    // edges at y = 5.
    const float w = 5, d = 5, hgt = 5;
    const glm::vec4 white(1.0f);
    addQuad(walls, {-w / 2, 0, d / 2}, {w / 2, 0, d / 2}, {w / 2, hgt, d / 2}, {-w / 2, hgt, d / 2}, white);
    addQuad(walls, {w / 2, 0, -d / 2}, {-w / 2, 0, -d / 2}, {-w / 2, hgt, -d / 2}, {w / 2, hgt, -d / 2}, white);
    addQuad(walls, {w / 2, 0, d / 2}, {w / 2, 0, -d / 2}, {w / 2, hgt, -d / 2}, {w / 2, hgt, d / 2}, white);
    addQuad(walls, {-w / 2, 0, -d / 2}, {-w / 2, 0, d / 2}, {-w / 2, hgt, d / 2}, {-w / 2, hgt, -d / 2}, white);
    Geo rest = gables(w, d, hgt, 2.2f, glm::vec4(glm::vec3(srgb(wall.r, wall.g, wall.b)), 1.0f), false);
    rest.append(roof(w, d, hgt, 2.2f, roofColor, false));
    rest.append(Geo::box({1.0f, 2.0f, 0.08f}, hex(0x5a3a26)).translate({0, 1.0f, d / 2 + 0.04f}));
    return {{walls, facade}, {rest, kit.material(Finish::painted)}};
}

Geo road(float length, float width) {
    Geo g = Geo::box({width, 0.04f, length}, hex(0x2e2f33)).translate({0, 0.02f, 0});
    // Dashes 2 long with gaps of 2, resting on the asphalt at y = 0.04. For a length of 12 their
    // centres are -4.5, -0.5 and 3.5, and the next road's first dash follows 4 further on. A
    // length that is a multiple of 4 keeps this rhythm across joined pieces.
    for (float z = -length / 2 + 1.5f; z < length / 2; z += 4.0f) g.append(Geo::box({0.15f, 0.01f, 2.0f}, hex(0xf0f0e8)).translate({0, 0.045f, z}));
    for (float x : {-width / 2 + 0.25f, width / 2 - 0.25f}) g.append(Geo::box({0.12f, 0.01f, length}, hex(0xe8e8e0)).translate({x, 0.045f, 0}));
    return g;
}

Geo crossing(float size) {
    Geo g = Geo::box({size, 0.04f, size}, hex(0x2e2f33)).translate({0, 0.02f, 0});
    // The stripes lie outside the square, from 0.2 to 2.4 beyond its -z edge, at the height of a
    // road's surface markings. Their count and spacing are fixed, covering 0.65 to 5.65 from the
    // left edge, which is centred for a size of 6.3.
    for (int k = 0; k < 6; ++k) g.append(Geo::box({0.5f, 0.01f, 2.2f}, hex(0xf0f0e8)).translate({-size / 2 + 0.9f + 0.9f * static_cast<float>(k), 0.045f, -size / 2 - 1.3f}));
    return g;
}

Geo sidewalk(float length, float width) {
    Geo g;
    // Whole slabs only, laid from the -z end: a length of 7 gives three slabs and leaves the last
    // metre bare, and a length under 2 gives an empty Geo. Each slab is 0.05 shorter than its 2 m
    // step, which forms the joint.
    const int slabs = static_cast<int>(length / 2.0f);
    for (int s = 0; s < slabs; ++s) {
        const float z = -length / 2 + 1.0f + 2.0f * static_cast<float>(s);
        g.append(Geo::box({width, 0.15f, 1.95f}, shade(hex(0xb8b4aa), 0.95f + 0.1f * hashUnit(static_cast<uint32_t>(s), 3))).translate({0, 0.075f, z}));
    }
    return g;
}

Geo streetLamp() {
    const glm::vec4 dark = hex(0x2f3438);
    Geo g = Geo::cylinder(8, 0.12f, 0.08f, 4.2f, dark);
    g.append(Geo::box({0.1f, 0.1f, 1.0f}, dark).translate({0, 4.2f, 0.45f}));
    g.append(Geo::box({0.35f, 0.12f, 0.55f}, dark, 0.03f).translate({0, 4.1f, 0.95f}));
    // The lit panel reaches 0.03 below the lamp head, so it can be seen from underneath.
    g.append(Geo::box({0.28f, 0.04f, 0.45f}, hex(0xfff3c8)).translate({0, 4.03f, 0.95f}));
    return g;
}

Geo car(uint32_t seed, glm::vec4 paint) {
    const glm::vec4 black = hex(0x1c1c1e), glassC = hex(0x2a3440), light = hex(0xfff2c0);
    Geo g = Geo::box({1.8f, 0.7f, 4.2f}, paint, 0.12f).translate({0, 0.65f, 0});
    Geo cabin = Geo::box({1.6f, 0.6f, 2.2f}, paint, 0.1f).translate({0, 1.25f, -0.2f});
    // Upright faces above y = 1.1 become windows, while the roof keeps the paint because its
    // normal points up. The cabin is painted before it is appended, so the car's body is not
    // affected.
    cabin.paint([&](glm::vec3 c, glm::vec3 n, glm::vec4 old) { return (std::abs(n.y) < 0.7f && c.y > 1.1f) ? glassC : old; });
    g.append(cabin);
    for (float x : {-0.85f, 0.85f}) {
        for (float z : {-1.3f, 1.3f}) g.append(Geo::cylinder(10, 0.34f, 0.34f, 0.25f, black).rotate({0, 0, 90}).translate({x + 0.125f, 0.34f, z}));
    }
    for (float x : {-0.6f, 0.6f}) {
        g.append(Geo::box({0.35f, 0.14f, 0.05f}, light).translate({x, 0.75f, 2.11f}));
        g.append(Geo::box({0.35f, 0.14f, 0.05f}, hex(0xc02020)).translate({x, 0.75f, -2.11f}));
    }
    (void)seed;
    return g;
}

Geo trafficLight() {
    const glm::vec4 dark = hex(0x2a2d30);
    Geo g = Geo::cylinder(6, 0.08f, 0.08f, 3.0f, dark);
    g.append(Geo::box({0.35f, 1.0f, 0.3f}, dark, 0.03f).translate({0, 3.3f, 0}));
    // Listed from top to bottom: the red lamp is bright and the other two are dark, so the light
    // shows stop.
    const glm::vec4 colors[] = {hex(0xe03020), hex(0x402a10), hex(0x104020)};
    for (int k = 0; k < 3; ++k) g.append(Geo::cylinder(8, 0.1f, 0.1f, 0.05f, colors[k]).rotate({90, 0, 0}).translate({0, 3.62f - 0.3f * static_cast<float>(k), 0.17f}));
    return g;
}

Geo bench() {
    const glm::vec4 wood = hex(0x8a5a36), iron = hex(0x2a2a2a);
    Geo g;
    for (int s = 0; s < 3; ++s) g.append(Geo::box({1.8f, 0.05f, 0.12f}, wood).translate({0, 0.45f, -0.15f + 0.14f * static_cast<float>(s)}));
    for (int s = 0; s < 2; ++s) g.append(Geo::box({1.8f, 0.1f, 0.04f}, wood).translate({0, 0.65f + 0.16f * static_cast<float>(s), -0.24f}));
    for (float x : {-0.8f, 0.8f}) {
        g.append(Geo::box({0.06f, 0.45f, 0.45f}, iron).translate({x, 0.225f, 0}));
        g.append(Geo::box({0.06f, 0.5f, 0.05f}, iron).translate({x, 0.7f, -0.25f}));
    }
    return g;
}

Geo fountain() {
    const glm::vec4 stone = hex(0xcfc8ba), water = hex(0x4f8fb0);
    // The profile climbs the outer wall, crosses the rim, goes down the inner wall and follows the
    // basin floor to the axis. That leaves a wall 0.3 thick and a floor at y = 0.3, with the water
    // surface 0.2 above it and 0.1 below the rim.
    Geo g = Geo::lathe({{3.0f, 0}, {3.0f, 0.6f}, {2.7f, 0.6f}, {2.7f, 0.3f}, {0.0f, 0.3f}}, 16, stone);
    g.append(Geo::cylinder(16, 2.7f, 2.7f, 0.02f, water, false).translate({0, 0.48f, 0}));
    g.append(Geo::disc(2.7f, 16, water).translate({0, 0.5f, 0}));
    g.append(Geo::lathe({{0.35f, 0}, {0.25f, 1.4f}, {1.2f, 1.5f}, {1.2f, 1.7f}, {0.25f, 1.75f}, {0.15f, 2.4f}, {0.3f, 2.6f}, {0.0f, 2.9f}}, 12, stone).translate({0, 0.3f, 0}));
    return g;
}

Geo latticeTower() {
    const glm::vec4 iron = hex(0x6a5a4a);
    Geo g;
    const float h = 42.0f;
    // Distance of a leg from the axis at height y, falling quickly at first to give the flared
    // foot: 8 at the ground, about 3 at half height and 0.5 at the top. y must not exceed h, since
    // a negative base with this exponent gives no number.
    auto radius = [&](float y) { return 7.5f * std::pow(1.0f - y / h, 1.6f) + 0.5f; };
    const int levels = 14;
    for (int l = 0; l < levels; ++l) {
        const float y0 = h * static_cast<float>(l) / levels, y1 = h * static_cast<float>(l + 1) / levels;
        // Each pass builds one corner's leg and the crossed braces on the side toward the next
        // corner. The next corner's leg is left to its own pass, so no leg is doubled; the fourth
        // side closes the ring because the angle wraps past a full turn.
        for (int c = 0; c < 4; ++c) {
            const float a0 = kPi / 4 + static_cast<float>(c) * kPi / 2, a1 = a0 + kPi / 2;
            const glm::vec3 p0(std::sin(a0) * radius(y0), y0, std::cos(a0) * radius(y0)), p1(std::sin(a0) * radius(y1), y1, std::cos(a0) * radius(y1));
            const glm::vec3 q0(std::sin(a1) * radius(y0), y0, std::cos(a1) * radius(y0)), q1(std::sin(a1) * radius(y1), y1, std::cos(a1) * radius(y1));
            // The iron thins with height, from 0.45 in the lowest level to 0.125 in the highest.
            const float t = 0.35f * (1.0f - y0 / h) + 0.1f;
            g.append(beam(p0, p1, t * 1.5f, iron));
            g.append(beam(p0, q1, t * 0.6f, iron));
            g.append(beam(q0, p1, t * 0.6f, iron));
            // These two levels start at y = 9 and y = 21, the heights of the platforms added
            // further down; change both places together.
            if (l == 3 || l == 7) g.append(beam(p0, q0, 0.8f, shade(iron, 0.8f)));
        }
    }
    // Arches between the legs at the base, platforms, and the top.
    for (int c = 0; c < 4; ++c) {
        const float a = kPi / 4 + static_cast<float>(c) * kPi / 2;
        for (int k = 0; k < 6; ++k) {
            const float t0 = static_cast<float>(k) / 6, t1 = static_cast<float>(k + 1) / 6;
            // A point on the arch for t from 0 to 1. In plan it follows a quarter circle from one
            // leg to the next, while the sine lifts it from y = 3 at the legs to 5.2 in the
            // middle.
            auto arch = [&](float t) {
                const float a2 = a + kPi / 2 * t;
                const float r = radius(5.0f) * 0.95f;
                return glm::vec3(std::sin(a2) * r, 3.0f + 2.2f * std::sin(t * kPi), std::cos(a2) * r);
            };
            g.append(beam(arch(t0), arch(t1), 0.3f, iron));
        }
    }
    for (float y : {h * 3 / levels, h * 7 / levels}) {
        const float r = radius(y) + 0.4f;
        // The legs stand at the corners of a square whose side is about 1.414 times their distance
        // from the axis, so 1.45 makes the platform just cover them.
        g.append(Geo::box({r * 1.45f, 0.5f, r * 1.45f}, shade(iron, 0.9f)).translate({0, y, 0}));
    }
    g.append(Geo::cylinder(6, 0.5f, 0.1f, 5.0f, iron).translate({0, h, 0}));
    return g;
}

Geo obelisk() {
    const glm::vec4 stone = hex(0xd8cdb5);
    Geo g = Geo::box({3.0f, 1.0f, 3.0f}, shade(stone, 0.9f), 0.08f).translate({0, 0.5f, 0});
    g.append(Geo::cylinder(4, 1.0f, 0.7f, 14.0f, stone).rotate({0, 45, 0}).translate({0, 1.0f, 0}));
    // The cap starts at the height and radius where the shaft ends, y = 15 and 0.7, and gets the
    // same turn, so the two meet without a step.
    g.append(Geo::cylinder(4, 0.7f, 0.0f, 1.2f, hex(0xd8b050)).rotate({0, 45, 0}).translate({0, 15.0f, 0}));
    return g;
}

Geo archMonument() {
    const glm::vec4 stone = hex(0xe2d8c4);
    Geo g;
    // The inner faces of the piers are at x = 2.25 either way, which is also the half width of the
    // arch below. The outer faces, at 5.75, line up with the block on top.
    for (float x : {-4.0f, 4.0f}) g.append(Geo::box({3.5f, 12.0f, 4.0f}, stone, 0.05f).translate({x, 6.0f, 0}));
    g.append(Geo::box({11.5f, 4.0f, 4.0f}, stone, 0.05f).translate({0, 14.0f, 0}));
    g.append(Geo::box({12.2f, 0.6f, 4.6f}, shade(stone, 0.9f)).translate({0, 16.3f, 0}));
    for (int k = 0; k < 8; ++k) {
        const float a0 = kPi * static_cast<float>(k) / 8, a1 = kPi * static_cast<float>(k + 1) / 8;
        // The minus sign makes the arch run from left to right, so the angle of each piece stays
        // between -90 and 90 degrees: the first rises at about 80 and the last falls at about 80.
        const glm::vec3 p0(-std::cos(a0) * 2.25f, 9.0f + std::sin(a0) * 2.6f, 0), p1(-std::cos(a1) * 2.25f, 9.0f + std::sin(a1) * 2.6f, 0);
        // A box as long as the chord, with 0.05 extra to cover the joints. It is turned at the
        // origin, moved to the chord's middle and raised by half its thickness, so that it sits
        // above the curve.
        g.append(Geo::box({glm::length(p1 - p0) + 0.05f, 0.9f, 4.0f}, shade(stone, 0.95f))
                     .rotate({0, 0, glm::degrees(std::atan2(p1.y - p0.y, p1.x - p0.x))})
                     .translate((p0 + p1) * 0.5f + glm::vec3(0, 0.45f, 0)));
    }
    g.append(Geo::box({4.5f, 3.0f, 4.0f}, stone).translate({0, 11.0f, 0}));
    return g;
}

Geo plaza(float size) {
    Geo g = Geo::box({size, 0.06f, size}, hex(0x8a857c)).translate({0, 0.03f, 0});
    // An odd count: a slab, not a joint, lies under the middle.
    const int n = 11;
    const float cell = size / n;
    for (int z = 0; z < n; ++z) {
        for (int x = 0; x < n; ++x) {
            // The tone depends on the slab's grid position alone, so plazas of every size share
            // the same pattern.
            const float tone = 0.9f + 0.15f * hashUnit(static_cast<uint32_t>(x), static_cast<uint32_t>(z), 5);
            // The slabs are 3% smaller than their cell and rise 0.03 above the base, which shows
            // through as the joints: a size of 22 gives cells of 2 with gaps of 0.06.
            g.append(Geo::box({cell * 0.97f, 0.08f, cell * 0.97f}, shade((x + z) % 2 ? hex(0xc9bfae) : hex(0xb5aa98), tone))
                         .translate({-size / 2 + cell * (static_cast<float>(x) + 0.5f), 0.05f, -size / 2 + cell * (static_cast<float>(z) + 0.5f)}));
        }
    }
    return g;
}

}  // namespace worldgen
